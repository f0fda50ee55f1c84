#pragma once

#include "fx/device-settings.h"
#include "ui/clip-chip.h"
#include "window/devices/drive-wave-menu.h"
#include "window/devices/panel-knob.h"

#include <functional>

// The drive and colour devices of one target in five tabs: Drive (saturator in a chosen wave,
// then a filter) and the colour parts Amp, Tape, Exciter and Crush. It keeps a working copy and
// reports edits through the callbacks; a load never reports. Message thread.
class DrivePanel : public juce::Component
{
public:
    DrivePanel();

    std::function<void()> onEditBegin, onEditChanged, onEditEnd;
    std::function<void (const juce::String&)> onClipDropped, onTargetChosen;

    void setDriveValues (float amount, float filter, float mix, int mode, int wave, bool enabled, bool on);
    void setColorValues (const ColorSettings& color);
    void showSection (int section);
    void switchAllOff();

    bool isDriveOn() const { return driveOn.getToggleState(); }
    float getAmount() const { return driveKnobs[0].getValue(); }
    float getFilter() const { return driveKnobs[1].getValue(); }
    float getMix() const { return driveKnobs[2].getValue(); }
    int getMode() const noexcept { return mode; }
    int getWave() const noexcept { return wave; }
    const ColorSettings& getColor() const noexcept { return color; }
    DriveColorSettings getSettings() const;
    bool isPanelEnabled() const noexcept { return enabled; }
    int getSection() const noexcept { return section; }

    ClipChip& getChip() noexcept { return chip; }
    juce::TextButton& getDriveOnButton() noexcept { return driveOn; }
    juce::TextButton& getColorOnButton() noexcept { return colorOn; }
    juce::TextButton& getTab (int i) { return tabs[juce::jlimit (0, 4, i)]; }
    juce::ComboBox& getFilterBox() noexcept { return filterBox; }
    juce::ComboBox& getCabinetBox() noexcept { return cabinetBox; }
    juce::ComboBox& getCrushStyleBox() noexcept { return crushStyleBox; }
    DriveWaveMenu& getWaveMenu() noexcept { return waveMenu; }
    PanelKnob& getDriveKnob (int i) { return driveKnobs[juce::jlimit (0, 2, i)]; }
    PanelKnob& getColorKnob (int i) { return colorKnobs[juce::jlimit (0, 5, i)]; }
    int colorKnobCount() const noexcept { return knobCount; }

    // The value texts of the colour knobs.
    static juce::String percentText (float v);
    static juce::String toneDbText (float v);
    static juce::String levelDbText (float v);
    static juce::String kiloHertzText (float v);
    static juce::String bitsText (float v);
    static juce::String rateText (float v);
    static juce::String toneFrequencyText (float v);

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void refreshSections();
    // A whole edit from a click or a choice: begun, the change made, told, ended.
    void oneEdit (const std::function<void()>& change);
    // A knob's gesture is one edit: the press begins it and the release ends it.
    void editOnPressAndRelease (PanelKnob& knob);
    void colorEdited();
    float* colorField (int section, int knob);

    juce::TextButton driveOn{"Off"};
    juce::Label filterLabel, waveLabel;
    juce::ComboBox filterBox;
    DriveWaveMenu waveMenu;
    PanelKnob driveKnobs[3];
    ClipChip chip;
    int mode = 0, wave = 0;
    bool loading = false, enabled = true;

    juce::TextButton tabs[5];
    int section = 0;
    ColorSettings color;
    juce::TextButton colorOn{"Off"};
    juce::ComboBox cabinetBox, crushStyleBox, crushFilterBox;
    PanelKnob colorKnobs[6];
    int knobCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DrivePanel)
};
