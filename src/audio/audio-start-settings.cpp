/*
 * Turns the stored session keys into the values the audio side starts from, with a default
 * wherever a key is absent. Reading leaves the store as it is, except in readSourceLevels, which
 * silences the desktop source once; storeTakeChoice is the plain writer. Gains come from volume
 * and mute together through publishedGain.
 */
#include "audio/audio-start-settings.h"

#include "app/settings-store.h"

bool loadTakeModeIsDirect()
{
    return sessionGetString ("takeMode") == "direct";
}

bool loadTakeKindIsVideo()
{
    return sessionGetString ("takeKind") == "video";
}

void storeTakeChoice (bool direct, bool video)
{
    const juce::String mode = direct ? "direct" : "web";
    const juce::String kind = video ? "video" : "audio";
    // An unchanged choice leaves here, so the store is not modified for nothing.
    if (sessionGetString ("takeMode") == mode && sessionGetString ("takeKind") == kind)
        return;
    sessionModify (
        [&] (juce::DynamicObject& object)
        {
            object.setProperty ("takeMode", mode);
            object.setProperty ("takeKind", kind);
            return true;
        });
}

double loadPreviewVolume()
{
    if (!sessionHasKey ("previewVolume"))
        return 1.0;
    return sessionGetLevel ("previewVolume", 1.0);
}

juce::String loadInputDeviceName()
{
    return sessionGetString ("inputDevice");
}

MidiStart readMidiStart()
{
    MidiStart m;
    // -1 lies outside the MIDI notes 0 to 127, so it cannot be mistaken for one.
    m.tapNote = sessionGetIntInRange ("midiTap", -1, -1, 127);
    m.drumBaseNote = sessionGetIntInRange ("midiDrum", 36, 0, 127);
    // Without the key the struct's default of true stands.
    if (sessionHasKey ("midiDrums"))
        m.notesToDrums = sessionGetBool ("midiDrums");
    if (sessionHasKey ("midiKeys"))
        m.notesToKeys = sessionGetBool ("midiKeys");
    // Stored by the keys-target choice as 0 (synth) or 1 (Sampler).
    m.keysTarget = sessionGetIntInRange ("midiKeysTarget", 0, 0, 1);
    m.rollRecordsArp = sessionHasKey ("rollRecordsArp") ? sessionGetBool ("rollRecordsArp") : true;
    return m;
}

float publishedGain (double volume, bool muted)
{
    // 0.0004 gives exactly 0, 0.3 stays 0.3 and 1.2 becomes 1.
    return muted || volume <= 0.0005 ? 0.0f : (float)juce::jlimit (0.0, 1.0, volume);
}

SourceLevelsStart readSourceLevels()
{
    SourceLevelsStart s;
    s.previewVolume = loadPreviewVolume();
    s.previewMuted = sessionGetBool ("previewMuted");
    // A preview stored at zero gets 1.0 as its last level, while the input below keeps its zero.
    s.lastPreview = s.previewVolume > 0.0005 ? s.previewVolume : 1.0;

    s.inputVolume = sessionGetLevel ("inputVolume", 0.0);
    s.inputMuted = sessionGetBool ("inputMuted");
    s.lastInput = s.inputVolume;

    s.desktopVolume = sessionGetLevel ("desktopVolume", 0.0);
    if (!sessionGetBool ("desktopStartsSilent"))
    {
        // The whole desktop's sound is never taken on a first start.
        s.desktopVolume = 0.0;
        // With this flag stored, later starts keep the saved level. The mute is read after this
        // block so that it sees the value written here.
        sessionSetBool ("desktopStartsSilent", true);
        sessionSetLevelAndMuted ("desktopVolume", 0.0, "desktopMuted", false);
    }
    s.desktopMuted = sessionGetBool ("desktopMuted");
    s.lastDesktop = s.desktopVolume > 0.0005 ? s.desktopVolume : 1.0;

    s.inputGain = publishedGain (s.inputVolume, s.inputMuted);
    s.desktopGain = publishedGain (s.desktopVolume, s.desktopMuted);
    return s;
}
