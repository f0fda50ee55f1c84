#pragma once

#include <juce_core/juce_core.h>

// The inputs' and outputs' settings in session.json that the transport, the recorder and the
// MIDI input read when they are built. Each read clamps what it finds. Message thread.

bool loadTakeModeIsDirect();
bool loadTakeKindIsVideo();
void storeTakeChoice (bool direct, bool video);
double loadPreviewVolume();
juce::String loadInputDeviceName();

struct MidiStart
{
    int tapNote = -1;
    int drumBaseNote = 36;
    bool notesToDrums = true;
    bool notesToKeys = true;
    int keysTarget = 0; // 0 the synth, 1 the Sampler
    bool rollRecordsArp = true;
};
MidiStart readMidiStart();

struct SourceLevelsStart
{
    double previewVolume = 1.0, inputVolume = 0.0, desktopVolume = 0.0;
    bool previewMuted = false, inputMuted = false, desktopMuted = false;
    double lastPreview = 1.0, lastInput = 0.0, lastDesktop = 1.0;
    float inputGain = 0.0f, desktopGain = 0.0f; // published to the output stage
};
// The first start also stores the desktop source silent, once.
SourceLevelsStart readSourceLevels();
float publishedGain (double volume, bool muted);
