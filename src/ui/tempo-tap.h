#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// Tap tempo: taps closer than 150 ms to the last one are ignored, a gap of
// more than 2000 ms starts a new series, and the mean interval of the last
// six taps gives the tempo. Times are milliseconds of one steady counter.
class TapTempo
{
public:
    struct Result
    {
        bool counted = false;  // false for an ignored tap
        bool hasTempo = false; // two or more taps
        double tempo = 0.0;    // clampTempo of the tapped tempo
        juce::String status;   // "Tempo 120." or "Tap again to set the tempo."
    };

    Result tap (double nowMs);
    void stop() { taps.clear(); }
    int getTapCount() const { return (int)taps.size(); }

private:
    std::vector<double> taps;
};

// The vertical drag of the tempo field: up raises 0.1 per pixel, nothing
// moves until the pointer is 3 px away, and the release commits.
class TempoDrag
{
public:
    // fieldText: the field's text at the press; fieldTempo: the tempo it stands for.
    void press (const juce::String& fieldText, double fieldTempo);
    // The tempo to report (without commit) for a pointer dy pixels below the
    // press, or a negative value while the drag has not started.
    double drag (int dy);
    bool isDragging() const { return dragging; }
    // True when the release ends a drag, which then commits the tempo.
    bool release();

private:
    bool dragging = false;
    double dragStartTempo = 120.0;
};
