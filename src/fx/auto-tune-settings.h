#pragma once

// The pitch corrector's settings ("autoTune" text); plain value, copied per block.
struct AutoTuneSettings
{
    bool on = false;
    int key = 0;         // 0 = C .. 11 = B
    int scale = 12;      // scale table index, 12 "Chromatic", 13 custom
    int noteMask = 4095; // twelve bits, kept with the settings
    bool useMidiScale = false;
    float speed = 0.1f;  // 0 snaps at once
    float amount = 1.0f; // tuned voice against the dry voice
    float humanize = 0.2f;
    int pitch = 0;        // semitones, -12..12
    float inputDb = 0.0f; // -12..24
    float referenceHz = 440.0f;
};
