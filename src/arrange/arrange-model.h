#pragma once

#include "fx/device-chain.h"

#include <juce_core/juce_core.h>

#include <array>
#include <optional>
#include <vector>

// One clip of the clip list placed on a track of the arrangement.
struct ArrangeRegion
{
    juce::String id;   // "arr-" and 32 hexadecimal digits
    juce::String clip; // the clip's id
    juce::String name; // the clip's name when the region was made
    int track = 0;     // 0..7
    double beat = 0.0; // start, in quarter-note beats, at least 0
};

// The tools of a track, in the order of its buttons.
constexpr std::array<ChainDevice, chainDeviceCount> trackToolOrder{
    ChainDevice::eq,      ChainDevice::fx,    ChainDevice::glitch, ChainDevice::dynamics,
    ChainDevice::limiter, ChainDevice::drive, ChainDevice::arp};

// The tool names of status texts and of the editor's title: "EQ", "FX", "Glitch", "Comp", "Limit",
// "Drive", "Arp".
juce::String trackToolName (ChainDevice tool);

// The whole state of the eight-track arrangement, kept on the message thread.
struct ArrangeModel
{
    static constexpr int numTracks = 8;
    static constexpr int maxRegionsPerTrack = 16;

    std::vector<ArrangeRegion> arrangeRegions;
    std::array<bool, numTracks> trackMute{}, trackSolo{}, trackMono{}, trackArm{};
    std::array<DeviceSettings, numTracks> trackTools;
    double loopFrom = 0.0, loopTo = 0.0;
    bool arrangeLoop = true;
    std::array<float, numTracks> trackVolumes{1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};

    // Not muted, and no track soloed or this one soloed.
    bool trackPlays (int track) const;
    bool loopRangeCounts() const { return loopTo > loopFrom + 0.25; }
    int regionCount (int track) const;
    int findRegion (const juce::String& id) const;
};

// The track tool editor's own state, kept by the window and never stored: the open tool (none
// when closed) of which track, the EQ band and FX slot its knobs edit.
struct ArrangeToolEditor
{
    int openToolTrack = 0;
    std::optional<ChainDevice> openTool;
    int chosenEqBand = 3;
    int chosenFxSlot = 0;

    bool isOpen() const
    {
        return openTool.has_value() && isChainDevice ((int)*openTool) && openToolTrack >= 0 &&
               openToolTrack < ArrangeModel::numTracks;
    }
};

// "arr-" followed by the 32 lower-case hexadecimal digits of a new random UUID.
juce::String newArrangeRegionId();

// The "arrange" text: the JSON of one object (CR LF line ends).
juce::String arrangeToText (const ArrangeModel& model);
// Reads the "arrange" text into the model: regions are replaced, everything else keeps its
// value unless the text names it. Every number is checked finite and kept in its range.
void readArrangeText (const juce::String& text, ArrangeModel& model);

// The codec pieces, for tests and other readers.
void readArrangeRegions (const juce::var& array, std::vector<ArrangeRegion>& regions);
void readTrackFlags (const juce::var& array, std::array<bool, ArrangeModel::numTracks>& flags);
juce::var fxSlotToVar (const FxSlotSettings& slot);
void fxSlotFromVar (const juce::var& value, FxSlotSettings& slot);

// Tool commands of the model and its editor. Each returns what changed so that the caller saves,
// publishes and refreshes the view.
// Switches a tool; returns the status text ("Track 3 Drive on."), empty when nothing happened.
juce::String setTrackToolOn (ArrangeModel& model, ArrangeToolEditor& editor, int track, ChainDevice tool, bool on);
// The tool button: switches on, off, or only opens. True when the tool was switched (the model
// must be saved), false when it was only opened or nothing happened. status gets the text.
enum class ToolClick
{
    nothing,
    switched,
    opened
};
ToolClick clickTrackTool (ArrangeModel& model, ArrangeToolEditor& editor, int track, ChainDevice tool,
                          juce::String& status);
// Knob param (0..4) of the open tool; false when no track is open.
bool setTrackToolValue (ArrangeModel& model, const ArrangeToolEditor& editor, int param, float value);

// Editor buttons (each returns true when the model changed).
bool clickEqTypeButton (ArrangeModel& model, const ArrangeToolEditor& editor);
bool clickToolModeButton (ArrangeModel& model, ArrangeToolEditor& editor, int index);

// Values of the editor.
double eqNormToHz (double position);
double eqHzToNorm (double hz);
juce::String formatEqFrequency (double position);
juce::String formatTwoDecimals (double value);
juce::String formatMillisecondsText (double ms);
