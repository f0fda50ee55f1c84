/*
 * Turns stored session values into the plain structs that the window's parts start from, giving
 * each reader its own fallbacks and ranges. readStartSettings calls the section readers one after
 * another and returns their results by value, so nothing is cached here between calls. Reading can
 * also write: the save folder may be created or reset to the clips folder, and the desktop level
 * is silenced once and the session marked. The small store functions write a choice back only when
 * it differs from what is stored.
 */
#include "main/start-settings.h"

#include "app/folders.h"
#include "app/settings-store.h"

// Lets a reader tell a missing key from a stored false or 0. A session that is not an object
// counts as having no keys. The session object is loaded anew on each call.
bool sessionHasKey (const juce::String& key)
{
    const auto session = loadSessionObject();
    auto* object = session.getDynamicObject();
    return object != nullptr && object->hasProperty (juce::Identifier (key));
}

juce::String loadVideoFormat()
{
    return sessionGetString ("videoFormat");
}

void storeVideoFormat (const juce::String& text)
{
    if (sessionGetString ("videoFormat") != text)
        sessionSetVar ("videoFormat", text);
}

// Any text other than exactly "direct" counts as the web mode, so a missing or unknown value needs
// no handling of its own.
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
    if (sessionGetString ("takeMode") == mode && sessionGetString ("takeKind") == kind)
        return;
    // Mode and kind are set inside one modification, so the pair is changed together and not as
    // two separate session updates.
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

namespace
{
// Gives an empty string for blank or relative text, so callers need only one isNotEmpty test. A
// relative path is turned down because juce::File expects an absolute one. Whether the path exists
// is left to the caller.
juce::String loadPath (const juce::String& key)
{
    const auto text = sessionGetString (key).trim();
    if (text.isEmpty() || !juce::File::isAbsolutePath (text))
        return {};
    return juce::File (text).getFullPathName();
}
} // namespace

juce::String loadWorkFilePath()
{
    return loadPath ("workFile");
}

juce::String loadSaveFolderPath()
{
    return loadPath ("saveFolder");
}

juce::File getWebViewDataFolder()
{
    auto folder = getLibraryFolder().getChildFile ("WebView2");
    folder.createDirectory();
    return folder;
}

// Keeps what fits the pattern of up to three digits, a point and one digit, and drops other
// characters without ending the scan. "1234.56" becomes "123.5": the 4 is skipped, the point and
// the 5 are kept, and the length limit of 5 then stops the loop. In ".5" the point is dropped
// because nothing stands before it, which leaves "5".
juce::String filterTempoText (const juce::String& text)
{
    juce::String result;
    int digitsBefore = 0, digitsAfter = 0;
    bool point = false;
    for (auto c : text)
    {
        if (result.length() >= 5)
            break;
        if (c >= '0' && c <= '9')
        {
            if (!point && digitsBefore < 3)
            {
                result += c;
                ++digitsBefore;
            }
            else if (point && digitsAfter < 1)
            {
                result += c;
                ++digitsAfter;
            }
        }
        else if (c == '.' && !point && result.isNotEmpty())
        {
            result += c;
            point = true;
        }
    }
    return result;
}

juce::File chooseSaveFolderAtStart()
{
    const auto clips = getClipsFolder();
    auto saveFolder = clips;
    const auto path = loadSaveFolderPath();
    if (path.isNotEmpty())
    {
        const juce::File p (path);
        // Either the folder or its direct parent must exist already. A path whose parent is
        // missing too, such as one on a drive that is not there, is passed over and not built up
        // from nothing.
        if (p.isDirectory() || p.getParentDirectory().isDirectory())
        {
            const bool created = p.createDirectory().wasOk();
            // The data folder itself is turned down as a save folder, even when it exists. The
            // comparison ignores case, so a different spelling of the same path is caught.
            const bool isData = p.getFullPathName().equalsIgnoreCase (getDataFolder().getFullPathName());
            if (!isData && created && p.isDirectory())
                saveFolder = p;
        }
    }
    // Reached when no stored path passed the tests, and also when the stored one is the clips
    // folder itself. The clips path then becomes the setting, so it agrees with the folder
    // returned.
    if (saveFolder == clips)
        setSaveFolder (clips.getFullPathName());
    return saveFolder;
}

// Builds script statements that set three window variables. Muting sets only the gain to 0 and
// leaves the level as it was: level 0.5 while muted gives gain 0 and level 0.5, so the earlier
// level is still known when the mute ends.
juce::String buildPageVolumePrefix (double level, bool muted)
{
    const double gain = muted ? 0.0 : level;
    return "window.__jxPageGain=" + juce::String (gain, 4) + ";window.__jxPageLevel=" + juce::String (level, 4) +
           ";window.__jxPageMuted=" + (muted ? "true" : "false") + ";";
}

PageVolumeStart readPageVolume()
{
    PageVolumeStart page;
    page.level = sessionGetLevel ("pageVolume", 1.0);
    page.muted = sessionGetBool ("pageMuted");
    // A level of 0.0005 or less counts as silent and gives no level to return to, so 1.0 stands
    // in. A level of 0.3 is kept as 0.3, while 0.0003 gives 1.0.
    page.lastAudible = page.level > 0.0005 ? page.level : 1.0;
    page.prefix = buildPageVolumePrefix (page.level, page.muted);
    return page;
}

// The position of a name is the bus index in the insert and send tables, and its text is part of
// the session keys, as in "insDrum0" or "stDrumEqMix". Changing the text loses stored values, and
// changing the order breaks the fixed indices in readBusSends.
const std::array<const char*, liveBusCount>& busKeyNames()
{
    static const std::array<const char*, liveBusCount> names{"Drum", "Seq", "Synth", "Piano", "Sampler", "Beat", "Voc"};
    return names;
}

BusSendsStart readBusSends()
{
    BusSendsStart s;
    const auto& names = busKeyNames();
    bool insertFound = false;
    for (int b = 0; b < liveBusCount; ++b)
        for (int n = 0; n < 3; ++n)
        {
            // The fallback -1 marks a slot that was never stored. A stored 0 still counts as
            // found, so a table the user emptied is not refilled from the routes below.
            const int v = sessionGetIntInRange ("ins" + juce::String (names[(size_t)b]) + juce::String (n), -1, -1, 5);
            if (v >= 0)
            {
                s.insertTable[(size_t)b][(size_t)n] = v;
                insertFound = true;
            }
        }

    s.driveRoute = sessionGetIntInRange ("driveRoute", 0, 0, 4);
    s.glitchRoute = sessionGetIntInRange ("glitchRoute", 0, 0, 4);
    s.dynamicsRoute = sessionGetIntInRange ("dynamicsRoute", 0, 0, 4);

    if (!insertFound)
    {
        // A route names a bus: 1 Synth, 2 Sampler, 3 Seq, 4 Piano roll.
        const auto place = [&s] (int kind, int route)
        {
            // Maps a route to an index in busKeyNames: route 1 gives 2 (Synth), 2 gives 4
            // (Sampler), 3 gives 1 (Seq) and 4 gives 3 (Piano). Route 0 gives -1 and places
            // nothing.
            static const int busOfRoute[5] = {-1, 2, 4, 1, 3};
            const int bus = busOfRoute[juce::jlimit (0, 4, route)];
            if (bus < 0)
                return;
            for (auto& slot : s.insertTable[(size_t)bus])
                if (slot == 0)
                {
                    slot = kind;
                    return;
                }
        };
        // The order of these calls decides the slot order when routes share a bus, since each
        // takes the first empty slot. With all three routes at 1, an empty Synth row becomes 4, 3,
        // 5.
        place (4, s.driveRoute);
        place (3, s.dynamicsRoute);
        place (5, s.glitchRoute);
    }

    bool sendFound = false;
    static const char* sends[3] = {"Eq", "Fx", "Dyn"};
    for (int b = 0; b < liveBusCount; ++b)
        for (int k = 0; k < 3; ++k)
        {
            const auto base = "st" + juce::String (names[(size_t)b]) + sends[k];
            // As with the inserts, -1 means not stored, and a stored 0 is a send deliberately off.
            // One flag found anywhere stops the fallback below for all buses.
            const int flag = sessionGetIntInRange (base, -1, -1, 1);
            if (flag >= 0)
            {
                s.sendFlags[(size_t)b][(size_t)k] = flag != 0;
                sendFound = true;
            }
            s.sendMixes[(size_t)b][(size_t)k] = sessionGetNumberInRange (base + "Mix", 1.0, 0.0, 1.0);
        }

    // With no send flag stored, the sends follow the inserts: kinds 1, 2 and 3 match Eq, Fx and
    // Dyn at index kind - 1. A dynamics route of 1 puts kind 3 on bus 2 and so sets
    // sendFlags[2][2]. Kinds 4 and 5 have no send and are passed over.
    if (!sendFound)
        for (int b = 0; b < liveBusCount; ++b)
            for (int kind : s.insertTable[(size_t)b])
                if (kind >= 1 && kind <= 3)
                    s.sendFlags[(size_t)b][(size_t)(kind - 1)] = true;

    // The insert table served only to derive the send flags, so it is returned empty. Clearing it
    // any earlier would lose the fallback above.
    for (auto& bus : s.insertTable)
        bus.fill (0);
    return s;
}

MidiStart readMidiStart()
{
    MidiStart m;
    m.tapNote = sessionGetIntInRange ("midiTap", -1, -1, 127);
    m.drumBaseNote = sessionGetIntInRange ("midiDrum", 36, 0, 127);
    // The member is assigned only when the key exists, so otherwise the default set by MidiStart
    // stands.
    if (sessionHasKey ("midiDrums"))
        m.notesToDrums = sessionGetBool ("midiDrums");
    if (sessionHasKey ("midiKeys"))
        m.notesToKeys = sessionGetBool ("midiKeys");
    // Stored by the keys-target choice as 0 (synth) or 1 (Sampler).
    m.keysTarget = sessionGetIntInRange ("midiKeysTarget", 0, 0, 1);
    m.rollRecordsArp = sessionHasKey ("rollRecordsArp") ? sessionGetBool ("rollRecordsArp") : true;
    return m;
}

LooperStart readLooperStart()
{
    LooperStart l;
    l.bars = sessionGetIntInRange ("looperBars", 4, 4, 32);
    // The range check lets through values such as 7 or 20; only 4, 8, 16 and 32 are valid lengths,
    // and the rest become 4.
    if (l.bars != 4 && l.bars != 8 && l.bars != 16 && l.bars != 32)
        l.bars = 4;
    l.source = sessionGetIntInRange ("looperSource", 0, 0, 2);
    l.waitForSound = sessionHasKey ("looperWait") ? sessionGetBool ("looperWait") : true;
    return l;
}

// Gives exactly 0 when muted or at 0.0005 and below, and otherwise the volume limited to 1.0.
float publishedGain (double volume, bool muted)
{
    return muted || volume <= 0.0005 ? 0.0f : (float)juce::jlimit (0.0, 1.0, volume);
}

SourceLevelsStart readSourceLevels()
{
    SourceLevelsStart s;
    s.previewVolume = loadPreviewVolume();
    s.previewMuted = sessionGetBool ("previewMuted");
    s.lastPreview = s.previewVolume > 0.0005 ? s.previewVolume : 1.0;

    s.inputVolume = sessionGetLevel ("inputVolume", 0.0);
    s.inputMuted = sessionGetBool ("inputMuted");
    s.lastInput = s.inputVolume;

    s.desktopVolume = sessionGetLevel ("desktopVolume", 0.0);
    // Runs until the marker is stored: the level is zeroed in the result and in the session, and
    // the marker then lets later starts keep the stored level.
    if (!sessionGetBool ("desktopStartsSilent"))
    {
        // The whole desktop's sound is never taken on a first start.
        s.desktopVolume = 0.0;
        sessionSetBool ("desktopStartsSilent", true);
        sessionSetLevelAndMuted ("desktopVolume", 0.0, "desktopMuted", false);
    }
    // Read after the reset above, so that it sees the mute state just stored.
    s.desktopMuted = sessionGetBool ("desktopMuted");
    s.lastDesktop = s.desktopVolume > 0.0005 ? s.desktopVolume : 1.0;

    s.inputGain = publishedGain (s.inputVolume, s.inputMuted);
    s.desktopGain = publishedGain (s.desktopVolume, s.desktopMuted);
    return s;
}

ArpStart readArpStart()
{
    ArpStart a;
    a.on = sessionGetBool ("arpOn");
    // This key is stored as an "off" switch, unlike the synth and sampler keys, so samples take
    // part unless it is set. All three targets stay false while the arpeggiator is off.
    a.samples = a.on && !sessionGetBool ("arpSampleOff");
    a.synth = a.on && sessionGetBool ("arpSynth");
    a.sampler = a.on && sessionGetBool ("arpSampler");
    a.pattern = sessionGetIntInRange ("arpPattern", 0, 0, 7);
    a.custom = sessionGetString ("arpCustom");
    a.slots = sessionGetString ("arpSlots");
    a.rate = sessionGetIntInRange ("arpRate", 2, 0, 5);
    a.octaves = sessionGetIntInRange ("arpOctaves", 2, 1, 4);
    a.gate = sessionGetNumberInRange ("arpGate", 0.7, 0.15, 1.0);
    return a;
}

VolumesStart readVolumesStart()
{
    VolumesStart v;
    constexpr float maxV = VolumesStart::maxVolume;
    v.matchPageVolume = sessionGetBool ("matchPageVolume");
    v.matchTrim = sessionGetNumberInRange ("matchTrim", 1.0, 0.0, 64.0);
    v.focusWidth = sessionGetIntInRange ("focusWidth", 0, 0, 8000);
    v.master = sessionGetDoubleInRange ("masterVolume", 1.0f, maxV);
    v.drum = sessionGetDoubleInRange ("drumVolume", 1.0f, maxV);
    v.sequence = sessionGetDoubleInRange ("sequenceVolume", 1.0f, maxV);
    v.sampler = sessionGetDoubleInRange ("samplerVolume", 1.0f, maxV);
    for (int t = 0; t < 8; ++t)
        v.tracks[(size_t)t] = sessionGetDoubleInRange ("trackVolume" + juce::String (t), 1.0f, maxV);
    v.vocoderLevel = sessionGetDoubleInRange ("vocoderLevel", 1.0f, maxV);
    v.arrangeLoop = sessionHasKey ("arrangeLoop") ? sessionGetBool ("arrangeLoop") : true;
    return v;
}

VocoderStart readVocoderStart()
{
    VocoderStart v;
    v.on = sessionGetBool ("vocoderOn");
    const auto route = sessionGetString ("vocoderRoute");
    // Without a route, or with "sample", the vocoder starts off whatever vocoderOn says. The route
    // number still becomes 1, as for any text other than "roll" and "seq".
    if (route == "sample" || route.isEmpty())
        v.on = false;
    v.route = route == "roll" ? 3 : (route == "seq" ? 4 : 1);
    v.carrier = 1;
    v.mix = sessionGetDoubleInRange ("vocoderMix", 0.8f, 1.0f);
    v.sharp = sessionGetDoubleInRange ("vocoderSharp", 0.35f, 1.0f);
    v.sustain = sessionGetDoubleInRange ("vocoderSustain", 0.8f, 1.0f);
    v.fill = sessionGetDoubleInRange ("vocoderFill", 0.25f, 1.0f);
    // Stretches the stored 0 to 1 onto -1 to 1: 0.5 gives 0, and 0.75 gives 0.5.
    v.formant = 2.0f * sessionGetDoubleInRange ("vocoderFormant", 0.5f, 1.0f) - 1.0f;
    return v;
}

// The strings are passed on as stored, with no parsing or checks, so whoever uses them must cope
// with empty or malformed text.
KeptStartSettings readKeptStartSettings()
{
    KeptStartSettings k;
    k.masterChain = sessionGetString ("masterChain");
    k.midiPadNotes = sessionGetString ("midiPadNotes");
    k.midiFx = sessionGetString ("midiFx");
    k.midiLinks = sessionGetString ("midiLinks");
    k.autoTune = sessionGetString ("autoTune");
    k.tunerOff = sessionGetBool ("tunerOff");
    k.spectrumOff = sessionGetBool ("spectrumOff");
    k.looperOff = sessionGetBool ("looperOff");
    k.xyFilter = sessionGetString ("xyFilter");
    k.midiDevice = sessionGetString ("midiDevice");
    return k;
}

StartSettings readStartSettings()
{
    StartSettings s;
    s.saveFolder = chooseSaveFolderAtStart();
    s.page = readPageVolume();
    s.sends = readBusSends();
    s.mixerStrip = sessionGetIntInRange ("mixerStrip", 0, 0, 6);
    s.concertA = sessionGetIntInRange ("concertA", 440, 432, 448);
    s.kept = readKeptStartSettings();
    s.midi = readMidiStart();
    s.looper = readLooperStart();
    s.levels = readSourceLevels();
    s.arp = readArpStart();
    s.volumes = readVolumesStart();
    s.vocoder = readVocoderStart();
    return s;
}
