#pragma once

#include <juce_core/juce_core.h>

#include <deque>

// When the status line says that the sound server did not keep up with the output's block: a few
// gaps close together, and then not again for a while, so that a loaded moment is told once and a
// stream that keeps breaking is told now and then. The block stays what the user chose: only
// they make it larger. Message thread.
class OutputGapNotice
{
public:
    static constexpr int gapsToTell = 3; // within windowMs
    static constexpr double windowMs = 10000.0;
    static constexpr double quietMs = 60000.0; // after telling, before telling again

    // The device's underruns so far, heard at nowMs (ms on any steady clock) while it plays
    // blockFrames a block: the sentence for the status line, or empty.
    juce::String heard (int underrunsSoFar, double nowMs, int blockFrames);

private:
    std::deque<double> gaps; // when each of the recent ones was heard
    int seen = 0;
    double toldAtMs = 0.0;
    bool told = false;
};
