#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The chosen input: what Record records and what the listening parts hear. Empty is the web
// page. Kept by the main component, stored under "inputDevice".
namespace InputChoice
{
inline const juce::String settingKey{"inputDevice"};
inline const juce::String desktopSwitchKey{"recordDesktopAudio"};
inline const juce::String chooseText{"Choose an input"};
constexpr int desktopId = 1000, resampleId = 1002, browserId = 1003;

// "Choose an input", "Web page" and "Desktop audio" mean the page, as does the empty text.
bool meansPage (const juce::String& name);
// Not the page, "Desktop Audio", "Browser", "Resample" or a loopback name.
bool isRealInput (const juce::String& name);
// The combo text without a trailing " + Desktop", the page words as empty.
juce::String normalise (const juce::String& text);

juce::String displayText (const juce::String& name, bool forChosen, bool desktopSwitch);

struct Item
{
    int id = 0;
    juce::String text;
};

struct Items
{
    std::vector<Item> items;
    int selectedId = 1;
};

// The combo items for a device type that lists its input devices.
Items buildItems (const juce::StringArray& deviceInputs, const juce::String& chosen, bool desktopSwitch);

// The popup: " + Desktop" removed, ids of 1 or less read "Choose an input".
std::vector<Item> popupItems (const std::vector<Item>& items);

// The status after choosing an input.
juce::String statusFor (const juce::String& name, bool desktopSwitch);

// The Desktop audio switch, as asked for with a chosen input.
struct SwitchChange
{
    bool switchOn = false;
    juce::String newInput;     // the input afterwards
    bool inputChanged = false; // the input must be selected again (selectInput)
    juce::String status;
};
SwitchChange setDesktopSwitch (bool on, const juce::String& chosen, bool currentSwitch);

// One capture entry of ALSA's device list: its name ("hw:CARD=PCH,DEV=0") and description.
struct CaptureHint
{
    juce::String id, description;
};

// An input a user can record from: the label the list shows, the device name to open, and the
// ALSA PCM behind it (the device name when the list gives none).
struct RecordableInput
{
    juce::String label, deviceName, pcmId;
};

// The ALSA type's input names reduced to what can be recorded from: the default device, the
// sound server and the sound cards, each by its card or server name. Plugin entries (rate
// converters, channel mixers, null and the like) are left out. Names without a hint (the type's
// own additions) stay as they are.
std::vector<RecordableInput> recordableAlsaInputs (const juce::StringArray& deviceNames,
                                                   const std::vector<CaptureHint>& hints);

// Stores "inputDevice" only when it differs from the stored value.
void storeInputSetting (const juce::String& name);
} // namespace InputChoice
