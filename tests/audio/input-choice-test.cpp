/*
 * Pins how the recording input, held as plain text, maps to combo rows, status lines and the
 * desktop audio switch. An empty text stands for the web page choice, and fixed names such as
 * Resample sit beside the real device names. The last test cuts an ALSA device list down to the
 * inputs worth offering, using the hints that pair each ALSA name with its description.
 */
#include "audio/input-choice.h"

#include <gtest/gtest.h>

TEST (InputChoice, ComboItemsAndSelection)
{
    const juce::StringArray devices{"Mic A", "Line B"};
    auto page = InputChoice::buildItems (devices, "", true);
    // One leading row, the two devices, then desktop, browser and resample make six. The closing
    // three are found by their own id constants, while the rows before them count up from 1.
    ASSERT_EQ (page.items.size(), 6u);
    EXPECT_EQ (page.items[0].text, "Desktop audio");
    EXPECT_EQ (page.selectedId, 1);
    EXPECT_EQ (page.items[3].id, InputChoice::desktopId);
    EXPECT_EQ (page.items[4].id, InputChoice::browserId);
    EXPECT_EQ (page.items[5].id, InputChoice::resampleId);

    auto mic = InputChoice::buildItems (devices, "Line B", true);
    EXPECT_EQ (mic.items[0].text, "Choose an input");
    EXPECT_EQ (mic.items[2].text, "Line B + Desktop");
    // Line B is the second device after the leading row, so it sits at index 2 and has id 3.
    EXPECT_EQ (mic.selectedId, 3);
    const auto popup = InputChoice::popupItems (mic.items);
    EXPECT_EQ (popup[2].text, "Line B") << "the popup never shows + Desktop";

    auto gone = InputChoice::buildItems (devices, "USB Mic", false);
    EXPECT_EQ (gone.items[3].text, "USB Mic") << "an unplugged choice is kept after the list";
    // The missing device takes the next id after the listed ones: leading row 1, Mic A 2, Line B
    // 3, USB Mic 4. The selection therefore still points at the saved name.
    EXPECT_EQ (gone.selectedId, 4);
    EXPECT_EQ (InputChoice::buildItems (devices, "Resample", false).selectedId, InputChoice::resampleId);
}

TEST (InputChoice, NamesStatusesAndTheDesktopSwitch)
{
    EXPECT_EQ (InputChoice::normalise ("Mic A + Desktop"), "Mic A");
    // The page's label comes back as the empty text that buildItems takes for that choice.
    EXPECT_EQ (InputChoice::normalise ("Web page"), "");
    EXPECT_FALSE (InputChoice::isRealInput ("Speakers LOOPBACK"));
    EXPECT_TRUE (InputChoice::isRealInput ("Mic A"));
    EXPECT_EQ (InputChoice::statusFor ("Mic A", true), "Record will capture Mic A and Desktop Audio.");
    EXPECT_EQ (InputChoice::statusFor ("Desktop Audio", true), "Record will capture Desktop Audio.");
    EXPECT_EQ (InputChoice::statusFor ("Resample", false), "Record will capture what Tundrel is playing.");

    // With no real input to mix into, turning the switch on makes desktop audio the input itself
    // and leaves the switch off.
    auto onWithPage = InputChoice::setDesktopSwitch (true, "", false);
    EXPECT_FALSE (onWithPage.switchOn);
    EXPECT_EQ (onWithPage.newInput, "Desktop Audio");
    // Resample refuses the switch too, but explains why in the status.
    auto resample = InputChoice::setDesktopSwitch (true, "Resample", false);
    EXPECT_FALSE (resample.switchOn);
    EXPECT_EQ (resample.status, "Resample records Tundrel. Desktop audio is not added.");
    auto mic = InputChoice::setDesktopSwitch (true, "Mic A", false);
    EXPECT_TRUE (mic.switchOn);
    EXPECT_EQ (mic.status, "Desktop Audio will record with Mic A.");
    EXPECT_TRUE (InputChoice::setDesktopSwitch (false, "x loopback", true).switchOn)
        << "a loopback input keeps the switch";
}

// The entries this kind of machine lists: plugins beside the server and two cards.
TEST (InputChoice, RecordableAlsaInputsAreTheCardsAndTheServer)
{
    const std::vector<InputChoice::CaptureHint> hints{
        {"lavrate", "Rate Converter Plugin Using Libav/FFmpeg Library"},
        {"samplerate", "Rate Converter Plugin Using Samplerate Library"},
        {"jack", "JACK Audio Connection Kit"},
        {"pulse", "PulseAudio Sound Server"},
        {"upmix", "Plugin for channel upmix (4,6,8)"},
        {"vdownmix", "Plugin for channel downmix (stereo) with a simple spacialization"},
        {"hw:CARD=PCH,DEV=0", "HDA Intel PCH, ALC892 Analog\nDirect hardware device without any conversions"},
        {"dsnoop:CARD=PCH,DEV=0", "HDA Intel PCH, ALC892 Analog\nDirect sample snooping device"},
        {"hw:CARD=Mic,DEV=0", "USB Mic, USB Audio\nDirect hardware device without any conversions"},
    };
    // As the device type lists them: "default" first (its own addition), descriptions joined by "; ".
    const juce::StringArray listed{"Default ALSA Input",
                                   "PulseAudio Sound Server",
                                   "Rate Converter Plugin Using Libav/FFmpeg Library",
                                   "Rate Converter Plugin Using Samplerate Library",
                                   "JACK Audio Connection Kit",
                                   "Plugin for channel upmix (4,6,8)",
                                   "Plugin for channel downmix (stereo) with a simple spacialization",
                                   "HDA Intel PCH, ALC892 Analog; Direct hardware device without any conversions",
                                   "HDA Intel PCH, ALC892 Analog; Direct sample snooping device",
                                   "USB Mic, USB Audio; Direct hardware device without any conversions"};

    // Ten listed names shrink to four. The default entry stays although no hint describes it, and
    // pulse is the one hint without a card that stays; the converters, the mixers and JACK go. Of
    // the two PCH entries only the hw one is kept, so a card shows once.
    const auto inputs = InputChoice::recordableAlsaInputs (listed, hints);
    ASSERT_EQ (inputs.size(), 4u);
    EXPECT_EQ (inputs[0].label, "Default ALSA Input");
    EXPECT_EQ (inputs[1].label, "PulseAudio Sound Server");
    EXPECT_EQ (inputs[2].label, "HDA Intel PCH, ALC892 Analog");
    // The label drops the text after the semicolon, but deviceName must keep the full listed
    // string: both PCH entries start alike, and only that tail tells hw from dsnoop.
    EXPECT_EQ (inputs[2].deviceName, listed[7]);
    EXPECT_EQ (inputs[3].label, "USB Mic, USB Audio");
    EXPECT_EQ (inputs[3].deviceName, listed[9]);
}
