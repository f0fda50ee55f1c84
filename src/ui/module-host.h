#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The 35 movable parts of the main window. The index is a module's identity
// in settings keys, arrays and menus; the zone index counts a 3 x 3 grid row
// by row, 4 being the usual place.
constexpr int moduleCount = 35;
constexpr int zoneCount = 9;
constexpr int middleZone = 4;

namespace Module
{
enum : int
{
    tempo = 0,
    tuner = 1,
    spectrum = 2,
    eq = 3,
    fx = 4,
    glitch = 5,
    vocoder = 6,
    color = 9,
    midi = 10,
    looper = 11,
    arrange = 12,
    mixer = 13,
    drums = 14,
    edit = 15,
    seq = 16,
    synth = 17,
    piano = 18,
    dynamics = 19,
    sampler = 20,
    filter = 21,
    browser = 22,
    clips = 23,
    wave = 24,
    io = 26,
    transport = 28,
    master = 30,
    exportRow = 31
};
}

// What a controls class built apart from the main window asks of the window: a module's place
// for its panel, the status line's hint for a control, and the component its own windows open
// over (whose look they take). The main component implements it. Message thread.
class ModuleHost
{
public:
    virtual ~ModuleHost() = default;

    // Puts the panel in the module's place; the layout sizes it.
    virtual void installModulePanel (int module, std::unique_ptr<juce::Component> panel) = 0;
    // The status line shows the hint while the mouse is over the target.
    virtual void hintOnHover (juce::Component& target, const juce::String& hint) = 0;
    virtual juce::Component& getWindowComponent() = 0;
};
