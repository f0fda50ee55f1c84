/*
 * Puts one synthetic, ready clip into the list of the program's window and then works the window
 * by clicks, mostly on the table row, the transport buttons and the strip's popup menu. Outcomes
 * are read back from the clip list, the preview controls and the status text. Both tests click the
 * clip's row first, so that the buttons have a current clip to act on. Work that finishes later,
 * such as the menu opening or the bounce, is waited for before the next step relies on it.
 */
#include "desktop-window-test.h"
#include "main/main-component-controls.h"

#include "app/shared-audio.h"
#include "engine/preview-controls.h"
#include "rig/menu-items.h"
#include "window/clips/strip-controls.h"

#include <cmath>

// The transport row and the waveform strip in the program's window, pressed with the mouse as a
// user presses them.
namespace
{
ClipRecord sineClip (const juce::String& id, const juce::String& name, double seconds)
{
    ClipRecord clip;
    clip.id = id;
    clip.name = name;
    clip.state = ClipState::ready;
    clip.sampleRate = 48000.0;
    clip.channels = 2;
    // Rounded rather than cut, so a product just short of a whole number loses no frame: 1.96 s at
    // 48000 Hz gives 94080.
    const int frames = (int)std::lround (seconds * clip.sampleRate);
    clip.audio = makeSharedBuffer (2, frames);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c)
            clip.audio->setSample (c, i, (float)(0.4 * std::sin (0.06 * i)));
    clip.cropEnd = frames;
    clip.lengthSeconds = seconds;
    return clip;
}

class TransportWindowTest : public DesktopWindowTest
{
protected:
    void SetUp() override
    {
        DesktopWindowTest::SetUp();
        // A skip in the base set-up returns only from that function, so it is tested again here
        // before main is used.
        if (IsSkipped())
            return;
        main->getClipList().editRecords().push_back (sineClip ("c-x", "x", 1.96));
        main->getClipList().changed (false);
        pump (50);
    }

    juce::TableListBox& table() { return main->getClipControls().getTable(); }
    juce::Button& transport (int button) { return main->getAudioControls().getTransportButton (button); }
    PreviewControls& preview() { return main->getPreviewControls(); }

    // The row of the clip, clicked on its name.
    void clickRow (const juce::String& id)
    {
        // The list index doubles as the table row, so this relies on the table showing clips in
        // list order.
        const int row = main->getClipList().indexOf (id);
        const auto cell = table().getCellPosition (1, row, true);
        click (at (table(), cell.getCentre().toFloat()));
    }
};
} // namespace

// Loop on, Loop off, Play: the clip plays once, and the list keeps it unlooped.
TEST_F (TransportWindowTest, LoopOnThenOffPlaysTheClipOnce)
{
    using AC = MainComponent::AudioControls;
    clickRow ("c-x");
    ASSERT_EQ (main->getClipList().getCurrentId(), "c-x");
    click (transport (AC::loopButton));
    EXPECT_TRUE (transport (AC::loopButton).getToggleState());
    EXPECT_TRUE (main->getClipList().find ("c-x")->loop);
    click (transport (AC::loopButton));
    EXPECT_FALSE (transport (AC::loopButton).getToggleState());
    EXPECT_FALSE (main->getClipList().find ("c-x")->loop);

    click (transport (AC::playButton));
    EXPECT_EQ (preview().getPreviewClipId(), "c-x");
    EXPECT_FALSE (preview().getPlayer().isLooping());
    EXPECT_EQ (main->getStatusText(), "Playing: x");
}

// Crop the clip, Bounce to clip from the strip's menu, Play: the new, highlighted clip plays.
TEST_F (TransportWindowTest, PlayAfterBounceToClipPlaysTheNewClip)
{
    clickRow ("c-x");
    // Keeps frames 4800 to 48000, which is 0.9 s of the 1.96 s clip.
    main->getStripControls().setCropRange (4800, 48000);
    main->getStripControls().finishCropDrag();
    auto& strip = main->getStripControls().getStrip();
    click (centreOf (strip), juce::ModifierKeys::rightButtonModifier);
    ASSERT_TRUE (waitFor ([] { return rig::findMenuItem ("Bounce to clip") != nullptr; }));
    rig::findMenuItem ("Bounce to clip")->getActions().invoke (juce::AccessibilityActionType::press);
    auto& list = main->getClipList();
    ASSERT_TRUE (waitFor ([&] { return list.size() == 2; }));
    // The new entry appears in the list before its audio has to be complete, so the test waits for
    // the crop jobs and then for the ready state.
    ASSERT_TRUE (waitFor ([this] { return main->getEngine().getCropJobs().getRunning() == 0; }));
    // The bounced clip is expected directly below its source, and its id is read only once the
    // list holds two clips.
    const auto copy = list.idAt (list.indexOf ("c-x") + 1);
    ASSERT_TRUE (waitFor ([&] { return list.find (copy)->state == ClipState::ready; }));
    EXPECT_TRUE (table().isRowSelected (list.indexOf (copy)));

    click (transport (MainComponent::AudioControls::playButton));
    EXPECT_EQ (preview().getPreviewClipId(), copy);
    EXPECT_EQ (main->getStatusText(), "Playing: " + list.find (copy)->name);
}
