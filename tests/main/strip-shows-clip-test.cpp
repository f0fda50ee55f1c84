#include "main/main-window-test.h"
#include "window/audio/audio-controls.h"

#include "rig/message-loop.h"
#include "rig/work-clip.h"
#include "ui/volume-dial.h"

namespace
{
struct Stored
{
    const char* id;
    bool mono, loop;
    int cropStart, cropEnd, fadeIn, fadeOut;
    float pan, width;
    const char* startText;
    const char* endText;
};

// Two clips that differ in every value the strip and the transport row show.
const Stored stored[] = {{"c-mono", true, true, 4800, 43200, 2400, 4800, -0.5f, 1.0f, "0.10", "0.90"},
                         {"c-wide", false, false, 9600, 38400, 0, 1200, 0.25f, 1.6f, "0.20", "0.80"}};

class StripShowsClipTest : public MainWindowTest
{
protected:
    void restart()
    {
        main.reset();
        engine.reset();
        engine = std::make_unique<Engine>();
        main = std::make_unique<MainComponent> (*engine);
        ASSERT_TRUE (waitForClipList (*main));
    }

    // Selects each row as a click does and reads back every control.
    void expectEveryControlShowsTheSelectedClip (const char* phase)
    {
        for (const int row : {0, 1, 0})
        {
            const auto& want = stored[row];
            SCOPED_TRACE (juce::String (phase) + ", " + want.id);
            main->getClipControls().getTable().selectRow (row);
            rig::runMessagesUntil ([] { return false; }, 50);
            auto& strip = main->getStripControls().getStrip();
            auto& audio = main->getAudioControls();
            EXPECT_EQ (strip.getMonoToggle().getToggleState(), want.mono);
            EXPECT_TRUE (strip.getMonoToggle().isEnabled());
            EXPECT_EQ (strip.getLoopToggle().getToggleState(), want.loop);
            EXPECT_EQ (strip.isLoopOn(), want.loop);
            EXPECT_EQ (strip.getCropStart(), want.cropStart);
            EXPECT_EQ (strip.getCropEnd(), want.cropEnd);
            EXPECT_EQ (strip.getFadeIn(), want.fadeIn);
            EXPECT_EQ (strip.getFadeOut(), want.fadeOut);
            EXPECT_EQ (audio.getStartField().getText(), juce::String (want.startText));
            EXPECT_EQ (audio.getEndField().getText(), juce::String (want.endText));
            EXPECT_FLOAT_EQ (audio.getPanBar().getValue(), want.pan);
            if (!want.mono)
                EXPECT_FLOAT_EQ (audio.getWidthBar().getValue(), want.width);
        }
    }
};
} // namespace

// The strip's boxes and the row's fields and bars show the stored values of the clip selected, at
// each selection and after a restart has read them back from the stored list.
TEST_F (StripShowsClipTest, EveryStripControlShowsTheSelectedClip)
{
    for (const auto& s : stored)
    {
        auto clip = rig::workClip (s.id, s.id, 48000);
        clip.mono = s.mono;
        clip.loop = s.loop;
        clip.cropStart = s.cropStart;
        clip.cropEnd = s.cropEnd;
        clip.fadeIn = s.fadeIn;
        clip.fadeOut = s.fadeOut;
        clip.editPan = s.pan;
        clip.editWidth = s.width;
        main->getClipList().editRecords().push_back (clip);
    }
    main->getClipList().changed (true);
    expectEveryControlShowsTheSelectedClip ("as made");
    ASSERT_TRUE (main->getClipControls().saveClipListNow());

    restart();
    ASSERT_EQ (main->getClipList().size(), 2);
    expectEveryControlShowsTheSelectedClip ("after a restart");
}
