#pragma once

#include "fx/midi-fx-settings.h"
#include "ui/display-tick.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <functional>

// The tabbed panel of the MIDI tools: Arp (a hosted pattern panel), Chord, Scale (with Learn),
// Note Grabber (a hosted panel) and Map. It owns a copy of the settings and reports every edit
// through onChange. Message thread, except the learn flag and words (any note path).
class MidiToolsPanel : public juce::Component, private DisplayTimer
{
public:
    MidiToolsPanel();
    ~MidiToolsPanel() override;

    void setSettings (const MidiFxSettings& newSettings);
    const MidiFxSettings& getSettings() const noexcept { return settings; }
    void setKeysTarget (int target);
    void setRecordArpNotes (bool on);
    void setArpPanel (juce::Component* panel);
    void setNoteGrabberPanel (juce::Component* panel);
    void selectTab (int index);
    int getTab() const noexcept { return tab; }
    void setMapLabelText (const juce::String& text);
    void setMapButtonState (bool on);
    bool isLearnOn() const noexcept { return learnOn; }

    // Any thread: a note played while Learn is on (0..127).
    void learnNote (int note) noexcept;
    std::atomic<bool> learnFlag{false};
    std::array<std::atomic<std::uint32_t>, 4> learnNotes{};

    std::function<void (const MidiFxSettings&)> onChange;
    std::function<void (bool)> onMapMode;
    std::function<void()> onUnmapAll;
    std::function<void (int)> onKeysTarget;
    std::function<void (bool)> onRecordArpNotes;
    std::function<void()> onTabChanged;

    void paint (juce::Graphics&) override;
    void resized() override;

    // For tests and the window: the controls by what they show.
    juce::TextButton& getTabButton (int i) { return tabButtons[(size_t)i]; }
    juce::TextButton& getNoteButton (int i) { return noteButtons[(size_t)i]; }
    juce::TextButton& getChordOnButton() { return chordOnButton; }
    juce::TextButton& getScaleOnButton() { return scaleOnButton; }
    juce::TextButton& getLearnButton() { return learnButton; }
    juce::TextButton& getMapButton() { return mapButton; }
    juce::ComboBox& getChordBox() { return chordBox; }
    juce::ComboBox& getOctaveBox() { return octaveBox; }
    juce::ComboBox& getKeyBox() { return keyBox; }
    juce::ComboBox& getScaleBox() { return scaleBox; }

    // Takes the learned notes (the timer does this every 50 ms while Learn is on).
    void takeLearnedNotes();

private:
    void timerCallback() override { takeLearnedNotes(); }
    void syncControls();
    void changed();
    void setLearn (bool on);
    int shownMask() const noexcept;

    MidiFxSettings settings;
    bool updating = false;
    bool learnOn = false;
    int learnMask = 0;
    int tab = 0;
    juce::Component* arpPanel = nullptr;
    juce::Component* noteGrabberPanel = nullptr;

    std::array<juce::TextButton, 5> tabButtons;
    juce::ComboBox keysTargetBox;
    juce::TextButton chordOnButton, scaleOnButton;
    juce::ComboBox chordBox, inversionBox, octaveBox, voicingBox, keyBox, scaleBox, outOfScaleBox;
    std::array<juce::TextButton, 12> noteButtons;
    juce::TextButton learnButton{"Learn"}, mapButton{"Map"}, unmapButton{"Unmap all"},
        recordArpButton{"Record arp notes"};
    juce::Label mapLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiToolsPanel)
};
