#include "desktop-window-test.h"
#include "main/main-component-controls.h"
#include "main/module-table.h"

#include "app/shared-audio.h"
#include "master/beat-panel.h"

#include <cmath>

namespace
{
ClipRecord sineClip (const juce::String& id, double seconds, double hz = 220.0)
{
    ClipRecord clip;
    clip.id = id;
    clip.name = "Sine " + id;
    clip.state = ClipState::ready;
    clip.sampleRate = 48000.0;
    clip.channels = 2;
    const int frames = (int)std::lround (seconds * clip.sampleRate);
    clip.audio = makeSharedBuffer (2, frames);
    for (int i = 0; i < frames; ++i)
    {
        const auto v = (float)(0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / clip.sampleRate));
        clip.audio->setSample (0, i, v);
        clip.audio->setSample (1, i, v);
    }
    clip.cropEnd = frames;
    clip.lengthSeconds = seconds;
    return clip;
}

class InstrumentWindowTest : public DesktopWindowTest
{
protected:
    void addClip (ClipRecord clip)
    {
        main->getClipList().editRecords().push_back (std::move (clip));
        main->getClipList().changed (false);
        pump (30);
    }

    juce::Button& moduleButton (int module)
    {
        auto* button = main->getModuleButton (module);
        EXPECT_NE (button, nullptr);
        return *button;
    }

    // A module's button, scrolled into view in the tool column and clicked with the mouse.
    void clickModuleButton (int module)
    {
        auto& button = moduleButton (module);
        if (auto* viewport = button.findParentComponentOfClass<juce::Viewport>())
            viewport->setViewPosition (0, juce::jmax (0, button.getY() - 10));
        pump (20);
        ASSERT_TRUE (button.isShowing()) << main->getModuleTitle (module);
        click (button);
    }
};
} // namespace

// With the beat playing the Looper button stays lit while its section is closed; a click on it
// then opens the section (it used to close it for good), and transport Stop stops the beat.
TEST_F (InstrumentWindowTest, TheLooperButtonReopensItsSectionAndStopEndsTheBeat)
{
    addClip (sineClip ("beat", 2.0));
    auto& looper = main->getLooperControls();
    clickModuleButton (Module::looper);
    ASSERT_TRUE (main->isModuleOpen (Module::looper));
    looper.setBeatFromClip ("beat");
    pump (50);
    click (looper.getBeatPanel().getPlayButton());
    ASSERT_TRUE (main->getOutputStage().getBeatPlayer().isPlaying()) << main->getStatusText();

    clickModuleButton (Module::looper);
    EXPECT_FALSE (main->isModuleOpen (Module::looper));
    pump (250); // the beat panel's tick
    EXPECT_TRUE (moduleButton (Module::looper).getToggleState()) << "lit while the beat plays";

    clickModuleButton (Module::looper);
    EXPECT_TRUE (main->isModuleOpen (Module::looper)) << "a click on the lit button opens the section";
    clickModuleButton (Module::looper);
    EXPECT_FALSE (main->isModuleOpen (Module::looper));

    click (main->getAudioControls().getTransportButton (MainComponent::AudioControls::stopButton));
    EXPECT_FALSE (main->getOutputStage().getBeatPlayer().isPlaying()) << "transport Stop stops the beat";
    EXPECT_EQ (main->getStatusText(), "Stopped");
    pump (250);
    EXPECT_FALSE (moduleButton (Module::looper).getToggleState());
}
