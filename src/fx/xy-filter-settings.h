#pragma once

// The XY filter's settings ("xyFilter" text); plain value, copied per block.
struct XyFilterSettings
{
    bool on = false;
    int type = 0;         // 0 low pass, 1 high pass, 2 band pass, 3 notch
    int poles = 2;        // 1..4
    float cutoff = 0.75f; // 20 * 1000^cutoff Hz
    float resonance = 0.2f;
    float drive = 0.0f;
    float mix = 1.0f;
    int target = 0; // 0..8
    int colour = 0; // 0 Clean, 1 Analog, 2 Tape, 3 Tube, 4 Digital
    float lfoRate = 0.45f;
    float lfoDepth = 0.0f;
    int lfoShape = 0; // 0 sine, 1 triangle, 2 square, 3 random steps
    bool lfoSync = false;
    bool lfoOn = false;
    double tempo = 120.0; // BPM
};
