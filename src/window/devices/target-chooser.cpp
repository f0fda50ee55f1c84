/*
 * Builds the list a target chip offers along with its current entry, copies both into the chip,
 * and routes the chip's drops and picks to a panel's callbacks.
 */
#include "window/devices/target-chooser.h"

#include "fx/tool-texts.h"

TargetChoices makeTargetChoices (int bus, const juce::String& selectedClipName)
{
    TargetChoices choices;
    choices.values.add ("follow");
    choices.labels.add (selectedClipName.isEmpty() ? juce::String ("Selected clip")
                                                   : "Selected clip: " + selectedClipName);
    // The separator goes into both lists, since a key and its label share an index.
    choices.values.add ("|");
    choices.labels.add ("|");
    for (const int offered : {0, 1, 3, 4, 5, 6})
    {
        choices.values.add ("bus:" + juce::String (offered));
        choices.labels.add (busName (offered));
    }

    if (bus >= 0)
    {
        const int shownBus = juce::jlimit (0, 6, bus);
        // The key keeps the bus as given while the name uses the clamped one: bus 9 gives "bus:9"
        // with the name of bus 6.
        choices.current = "bus:" + juce::String (bus);
        choices.shown = busName (shownBus);
        choices.pinned = true;
    }
    else
    {
        choices.current = "follow";
        choices.shown = selectedClipName.isEmpty() ? juce::String ("Clip") : selectedClipName;
        choices.pinned = false;
    }
    return choices;
}

void applyTargetChoices (ClipChip& chip, const TargetChoices& choices)
{
    chip.keys = choices.values;
    chip.labels = choices.labels;
    chip.currentKey = choices.current;
    chip.text = choices.shown;
    chip.repaint();
    if (chip.lit != choices.pinned)
    {
        chip.lit = choices.pinned;
        chip.repaint();
    }
}

void forwardChipChoices (ClipChip& chip, std::function<void (const juce::String&)>& onClipDropped,
                         std::function<void (const juce::String&)>& onTargetChosen)
{
    // Holds a reference to the panel's function, not a copy, so a callback set later is still
    // found. That function must outlive the chip's use of this lambda.
    chip.onClipDropped = [&onClipDropped] (const juce::String& id)
    {
        if (onClipDropped)
            onClipDropped (id);
    };
    chip.onPick = [&onTargetChosen] (const juce::String& key)
    {
        if (onTargetChosen)
            onTargetChosen (key);
    };
}
