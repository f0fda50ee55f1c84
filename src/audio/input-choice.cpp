/*
 * Holds the rules of the recording input picker: which names stand for a device, how they are
 * shown, what the desktop switch does to them and which ALSA devices are offered. An empty name
 * means that no input is chosen, and meansPage maps the placeholder texts to it. The " + Desktop"
 * ending belongs to the shown text only: displayText adds it, while normalise and popupItems take
 * it off again. isRealInput decides where the switch can add desktop sound to an input. Only
 * storeInputSetting writes a setting; the other functions hand their result back to the caller.
 */
#include "audio/input-choice.h"

#include "app/settings-store.h"

namespace InputChoice
{
bool meansPage (const juce::String& name)
{
    // Case matters here: "Desktop audio" is the text shown for no input with the switch on, while
    // "Desktop Audio" is a selectable source of its own and must not be taken for empty.
    return name.isEmpty() || name == chooseText || name == "Web page" || name == "Desktop audio";
}

bool isRealInput (const juce::String& name)
{
    return !meansPage (name) && name != "Desktop Audio" && name != "Browser" && name != "Resample" &&
           !name.containsIgnoreCase ("loopback");
}

juce::String normalise (const juce::String& text)
{
    // The ending is 10 characters long, so "Mic + Desktop" becomes "Mic". It goes first, so that a
    // placeholder left after it still turns into an empty name.
    auto name = text.endsWith (" + Desktop") ? text.dropLastCharacters (10) : text;
    return meansPage (name) ? juce::String() : name;
}

juce::String displayText (const juce::String& name, bool forChosen, bool desktopSwitch)
{
    if (forChosen && name.isEmpty())
        return desktopSwitch ? "Desktop audio" : chooseText;
    if (forChosen && desktopSwitch && isRealInput (name))
        return name + " + Desktop";
    return name.isEmpty() ? chooseText : name;
}

Items buildItems (const juce::StringArray& deviceInputs, const juce::String& chosenText, bool desktopSwitch)
{
    // Expects a name without the " + Desktop" ending, as normalise returns it; with the ending it
    // would match no device row.
    const auto chosen = meansPage (chosenText) ? juce::String() : chosenText;
    Items result;
    result.items.push_back ({1, displayText ({}, chosen.isEmpty(), desktopSwitch)});
    int matched = -1;
    for (int k = 0; k < deviceInputs.size(); ++k)
    {
        const auto isChosen = deviceInputs[k] == chosen;
        // Id 1 is the row for no input, so device k gets k + 2. The fixed ids below must stay
        // clear of 1 to deviceInputs.size() + 2.
        result.items.push_back ({k + 2, displayText (deviceInputs[k], isChosen, desktopSwitch)});
        if (isChosen && matched < 0)
            matched = k + 2;
    }
    // A chosen device that is not in the list keeps a row of its own, so the choice stays visible
    // and selected. With three devices (ids 2 to 4) it gets id 5.
    if (matched < 0 && isRealInput (chosen))
    {
        matched = deviceInputs.size() + 2;
        result.items.push_back ({matched, displayText (chosen, true, desktopSwitch)});
    }
    result.items.push_back ({desktopId, "Desktop Audio"});
    result.items.push_back ({browserId, "Browser"});
    result.items.push_back ({resampleId, "Resample"});

    // The fixed sources are tested before the device match, so they win over a device of the same
    // name. With no match at all the selection falls back to row 1.
    if (chosen == "Resample")
        result.selectedId = resampleId;
    else if (chosen == "Browser")
        result.selectedId = browserId;
    else if (chosen == "Desktop Audio")
        result.selectedId = desktopId;
    else
        result.selectedId = matched > 0 ? matched : 1;
    return result;
}

std::vector<Item> popupItems (const std::vector<Item>& items)
{
    std::vector<Item> popup;
    // Each item is copied, so the caller's list keeps its texts. The open list shows plain names,
    // and row 1 reads as the prompt even where the closed box says "Desktop audio".
    for (auto item : items)
    {
        if (item.text.endsWith (" + Desktop"))
            item.text = item.text.dropLastCharacters (10);
        if (item.id <= 1)
            item.text = chooseText;
        popup.push_back (item);
    }
    return popup;
}

juce::String statusFor (const juce::String& name, bool desktopSwitch)
{
    if (name.isEmpty())
        return "Play a sound on the page and it is captured. Record uses the input you pick here.";
    if (name == "Resample")
        return "Record will capture what Tundrel is playing.";
    if (name == "Browser")
        return "Record will capture only the browser, not other apps or Tundrel's own sound.";
    // A loopback input is no real input, so it gets the plain sentence below even with the switch
    // on.
    if (desktopSwitch && isRealInput (name))
        return "Record will capture " + name + " and Desktop Audio.";
    return "Record will capture " + name + ".";
}

SwitchChange setDesktopSwitch (bool on, const juce::String& chosen, bool currentSwitch)
{
    // Starts from "nothing changes"; a loopback input returns it as it is, whichever way the
    // switch was moved.
    SwitchChange change{currentSwitch, chosen, false, {}};
    if (chosen.containsIgnoreCase ("loopback"))
        return change;
    // These sources force the switch off even when on is true. Desktop Audio and Browser also
    // clear the input, while Resample stays chosen.
    if (chosen == "Desktop Audio" || chosen == "Browser" || chosen == "Resample")
    {
        change.switchOn = false;
        if (chosen != "Resample")
        {
            change.newInput = {};
            change.inputChanged = true;
        }
        change.status = chosen == "Resample" ? "Resample records Tundrel. Desktop audio is not added."
                                             : "Desktop Audio is not added to the input.";
        return change;
    }
    // With no input to add desktop sound to, switching on picks Desktop Audio as the input itself
    // and leaves the switch off. Past this point, on implies a chosen name.
    if (on && chosen.isEmpty())
    {
        change.switchOn = false;
        change.newInput = "Desktop Audio";
        change.inputChanged = true;
        return change;
    }
    change.switchOn = on;
    change.status = on ? "Desktop Audio will record with " + chosen + "." : "Desktop Audio is not added to the input.";
    return change;
}

std::vector<RecordableInput> recordableAlsaInputs (const juce::StringArray& deviceNames,
                                                   const std::vector<CaptureHint>& hints)
{
    // The device type names an entry by its description, its lines joined with "; ".
    const auto listedName = [] (const CaptureHint& hint)
    { return hint.description.isEmpty() ? hint.id : hint.description.replace ("\n", "; "); };
    const auto isCard = [] (const juce::String& id)
    {
        // The prefix test drops output-side and variant entries of a card: "hw:CARD=X" passes,
        // "front:CARD=X" does not.
        if (!id.contains ("CARD="))
            return false;
        for (const auto* output : {"dmix", "surround", "iec958", "hdmi", "front"})
            if (id.startsWith (output))
                return false;
        return true;
    };

    std::vector<RecordableInput> inputs;
    juce::StringArray labels;
    for (const auto& name : deviceNames)
    {
        const CaptureHint* hint = nullptr;
        for (const auto& h : hints)
            if (listedName (h) == name)
            {
                hint = &h;
                break;
            }
        // A name without a hint is kept and serves as label, name and id alike.
        juce::String label = name;
        if (hint != nullptr)
        {
            const auto& id = hint->id;
            if (id != "default" && id != "pulse" && !id.startsWith ("sysdefault") && !isCard (id))
                continue;
            // Only the description's first line is shown, while the full listed name is stored
            // beside it. Entries of one card that share this line collapse into one, and the first
            // in deviceNames wins.
            label = hint->description.upToFirstOccurrenceOf ("\n", false, false).trim();
            if (label.isEmpty())
                label = id;
        }
        if (labels.contains (label))
            continue; // the same card through another access mode
        labels.add (label);
        inputs.push_back ({label, name, hint != nullptr ? hint->id : name});
    }
    return inputs;
}

void storeInputSetting (const juce::String& name)
{
    // An unchanged name is not set again.
    if (sessionGetString (settingKey) != name)
        sessionSetVar (settingKey, name);
}
} // namespace InputChoice
