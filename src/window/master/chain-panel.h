#pragma once

#include "fx/master-chain.h"
#include "master/chain-presets.h"
#include "ui/display-tick.h"
#include "ui/icon-text-button.h"
#include "ui/tool-knob.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

// The "Chain" tab of the master section: the chain as a strip of numbered blocks, the editor of
// the selected block, the presets box and the save button. It owns the settings it edits and
// reports the whole value through onChange after every change. Message thread.
class ChainPanel : public juce::Component, private DisplayTimer
{
public:
    ChainPanel();
    ~ChainPanel() override;

    std::function<void (const MasterSettings&)> onChange;
    // The saved presets' store; session.json unless a test replaces it.
    std::function<std::vector<SavedChainPreset>()> loadPresets = [] { return loadChainPresets(); };
    std::function<void (const std::vector<SavedChainPreset>&)> savePresets = [] (const std::vector<SavedChainPreset>& p)
    { saveChainPresets (p); };

    void setChain (MasterChain* chainToRead) noexcept { chain = chainToRead; }
    void setSettings (const MasterSettings& settings);
    const MasterSettings& getSettings() const noexcept { return settings; }
    int getSelected() const noexcept { return selected; }

    void settingsChanged();
    void updateEditor();
    void selectBlock (int index);
    void setLufsTarget (float target);
    void setImagerSettings (const ImagerSettings& imager);
    // Adds db to the push of the last Limiter (appending one when there is room); false when full.
    bool pushLimiter (float db);
    void turnOff();

    void showBlockMenu (int index);
    void showAddMenu();
    void addBlock (int choice);
    void applyBlockMenu (int index, int id);
    void applyPreset();
    void refreshPresetBox();
    void showSaveDialog();
    void savePreset (const juce::String& name);
    void showSavedPresetsMenu();
    void applySavedPresetsMenu (int id);
    void renamePreset (int index, const juce::String& name);

    juce::Rectangle<int> blockBounds (int index) const;
    int blockAt (juce::Point<int> point) const;
    int dropIndexAt (int x) const;

    // The controls, for the layout of tests.
    juce::TextButton& getOnButton() noexcept { return onButton; }
    juce::TextButton& getAddButton() noexcept { return addButton; }
    IconTextButton& getSaveButton() noexcept { return saveButton; }
    juce::ComboBox& getPresetBox() noexcept { return presetBox; }
    ToolKnob& getKnob (int i) noexcept { return knobs[(size_t)i]; }
    int getKnobValueIndex (int i) const noexcept { return knobValueIndex[(size_t)i]; }
    juce::ComboBox& getDynamicsBox() noexcept { return dynamicsBox; }
    juce::ComboBox& getColorBox() noexcept { return colorBox; }
    juce::ComboBox& getFxModeBox() noexcept { return fxModeBox; }
    juce::ComboBox& getFxTypeBox() noexcept { return fxTypeBox; }
    juce::TextButton& getNoteToggle() noexcept { return noteToggle; }
    juce::TextButton& getMonoBassToggle() noexcept { return monoBass; }
    juce::Rectangle<int> getMeterBounds() const noexcept { return meterBounds; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void visibilityChanged() override;

private:
    void timerCallback() override;
    void buildEditorControls();
    void knobChanged (int knob, float value);
    ChainSlot* selectedSlot() noexcept;
    template <typename Change> void editSelected (Change change, bool refreshEditor);

    MasterChain* chain = nullptr;
    MasterSettings settings;
    int selected = -1, dragSource = -1, dropTarget = -1;
    bool dragging = false, updating = false, saveClickEaten = false;
    juce::Rectangle<int> stripBounds, hintBounds, meterBounds;
    float shownReduction = 0.0f;
    std::array<int, 7> knobValueIndex{};

    juce::TextButton onButton{"Off"}, addButton{"+ Add"}, monoBass{"Mono bass"}, noteToggle{"Note"};
    juce::ComboBox presetBox, colorBox, cabinetBox, fxModeBox, fxTypeBox, crushTypeBox, crushFilterBox, dynamicsBox;
    IconTextButton saveButton;
    std::array<ToolKnob, 7> knobs;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ChainPanel)
    JUCE_DECLARE_NON_COPYABLE (ChainPanel)
};
