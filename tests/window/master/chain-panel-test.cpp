/*
 * Checks the chain, loudness, scope and tab panels by calling them, sending them mouse events and
 * running sine tones through a real MasterChain. Edits made in a panel come back through its
 * onChange callback, which the tests either record or pass on to the chain. Loudness takes the
 * other way: rendering fills the chain's meter, and the panel shows a new value once pollMeter has
 * been called. The fixtures set up the display, the atoms, JUCE and the theme in that order, and
 * the panels depend on all of it being there first.
 */
#include "master/chain-knobs.h"
#include "platform/x11-atoms.h"
#include "rig/private-display.h"
#include "rig/test-environment.h"
#include "ui/theme.h"
#include "window/master/chain-panel.h"
#include "window/master/lufs-panel.h"
#include "window/master/master-panel.h"
#include "window/master/scope-panel.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// A type of its own, so that its place among the members of Panels decides when the atoms are
// interned: after the display is set up and before JUCE starts.
struct Atoms
{
    Atoms()
    {
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty())
            platform::internWindowManagerAtoms();
    }
};

// Members are built in the order written and destroyed in reverse, so JUCE is shut down before the
// display goes away. Moving a member changes that order.
struct Panels : ::testing::Test
{
    // The save button's test moves the display's own pointer: it cannot share a screen with
    // other test processes that move it too. First, before anything opens the display.
    rig::PrivateDisplay display;
    Atoms atoms;
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    TundrelTheme theme;
    Panels() { juce::LookAndFeel::setDefaultLookAndFeel (&theme); }
    // This body runs before the theme member is destroyed, so JUCE is not left with a default look
    // that points to a dead object. The panel of a derived fixture is already gone by then.
    ~Panels() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }
};

// A chain panel whose saved presets live in memory; it counts its reports.
struct ChainPanelTest : Panels
{
    ChainPanel panel;
    std::vector<SavedChainPreset> store;
    int reports = 0;
    MasterSettings last;

    void SetUp() override
    {
        // Loading hands out a copy of the store and saving replaces the whole list, so a test can
        // read or change the store without touching the panel. Both refer to this fixture, which
        // outlives the calls.
        panel.loadPresets = [this] { return store; };
        panel.savePresets = [this] (const std::vector<SavedChainPreset>& p) { store = p; };
        panel.onChange = [this] (const MasterSettings& s)
        {
            ++reports;
            last = s;
        };
        panel.setSize (900, 200);
    }

    // Builds an event as the panel would get it from JUCE, with itself as the component. The press
    // position goes in separately from the current one, since the panel can measure a drag by the
    // distance between them.
    juce::MouseEvent event (juce::Point<int> at, juce::Point<int> down, juce::ModifierKeys mods)
    {
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(), mods, 0.0f, 0.0f,
                                 0.0f, 0.0f, 0.0f, &panel, &panel, juce::Time::getCurrentTime(), down.toFloat(),
                                 juce::Time::getCurrentTime(), 1, false);
    }
    // One press, one move and one release, with no steps between. The release carries no button,
    // as the button is already up by then.
    void drag (juce::Point<int> from, juce::Point<int> to)
    {
        const auto left = juce::ModifierKeys::leftButtonModifier;
        panel.mouseDown (event (from, from, left));
        panel.mouseDrag (event (to, from, left));
        panel.mouseUp (event (to, from, juce::ModifierKeys()));
    }
    // Writes the chain as one digit per used slot, in order, so that a single comparison checks
    // both the blocks and their order. An EQ is 0, a Limiter 4 and a Delay 5.
    juce::String kinds() const
    {
        juce::String s;
        for (int i = 0; i < panel.getSettings().slotCount; ++i)
            s << panel.getSettings().slots[i].kind;
        return s;
    }
};
} // namespace

TEST_F (ChainPanelTest, AddMoveRemoveAndDragReportTheWholeChain)
{
    panel.addBlock (1); // EQ
    EXPECT_TRUE (last.on) << "adding a block switches the chain on";
    panel.addBlock (14); // Limiter
    panel.addBlock (21); // Delay
    panel.addBlock (99); // nothing
    EXPECT_EQ (kinds(), "045");
    // Four calls but three reports: an id that matches no block changes nothing and stays silent.
    EXPECT_EQ (reports, 3);
    EXPECT_EQ (panel.getSelected(), 2);
    EXPECT_FLOAT_EQ (panel.getSettings().slots[2].values[10], 1.0f) << "a new Delay follows the tempo";
    EXPECT_EQ (writeMasterChain (last), writeMasterChain (panel.getSettings()));

    // A press and a 5 pixel move is no drag; a longer one moves the first block last.
    const auto first = panel.blockBounds (0).getCentre();
    drag (first, first.translated (5, 0));
    EXPECT_EQ (kinds(), "045");
    // The drop point lies 40 pixels right of the third block, past the end of the row, so the EQ
    // goes behind both others and 045 becomes 450.
    drag (first, {panel.blockBounds (2).getRight() + 40, first.y});
    EXPECT_EQ (kinds(), "450");
    // The Delay was selected before the press and now stands at index 1. Index 2 is the EQ, so the
    // selection has gone to the dragged block.
    EXPECT_EQ (panel.getSelected(), 2);

    // The status dot switches a block without selecting it.
    panel.mouseDown (event (panel.blockBounds (0).getPosition().translated (10, 10),
                            panel.blockBounds (0).getPosition().translated (10, 10),
                            juce::ModifierKeys::leftButtonModifier));
    EXPECT_FALSE (panel.getSettings().slots[0].on);
    EXPECT_EQ (panel.getSelected(), 2);

    panel.applyBlockMenu (0, 3); // move later
    EXPECT_EQ (kinds(), "540");
    // The moved Limiter went from index 0 to 1, and the selection is on it, not on the EQ that was
    // selected before.
    EXPECT_EQ (panel.getSelected(), 1);
    panel.applyBlockMenu (2, 4); // remove the last: the new last is selected
    EXPECT_EQ (kinds(), "54");
    EXPECT_EQ (panel.getSelected(), 1);
    panel.applyBlockMenu (7, 4); // out of range
    EXPECT_EQ (kinds(), "54");
    panel.applyBlockMenu (0, 4);
    panel.applyBlockMenu (0, 4);
    // With no block left the selection is -1, and the removal of the last block is reported like
    // any other change.
    EXPECT_EQ (panel.getSelected(), -1);
    EXPECT_EQ (last.slotCount, 0);
}

TEST_F (ChainPanelTest, EditorShowsTheSelectedBlocksKnobsAndWritesThem)
{
    panel.addBlock (14);
    EXPECT_TRUE (panel.getKnob (0).isVisible());
    EXPECT_TRUE (panel.getKnob (1).isVisible());
    EXPECT_FALSE (panel.getKnob (2).isVisible());
    EXPECT_FALSE (panel.getMeterBounds().isEmpty()) << "a Limiter shows the gain reduction meter";
    // The second argument asks for the notification; the new value travels from the knob into the
    // selected block's values and out through onChange.
    panel.getKnob (1).setValue (-2.0f, true);
    EXPECT_FLOAT_EQ (last.slots[0].values[1], -2.0f);

    panel.addBlock (1);
    for (int i = 0; i < 7; ++i)
        EXPECT_TRUE (panel.getKnob (i).isVisible());
    EXPECT_TRUE (panel.getMeterBounds().isEmpty());
    EXPECT_FALSE (panel.getDynamicsBox().isVisible());

    // A Reverb switched to Delay turns the note flag on; the type box follows the mode.
    panel.addBlock (20);
    panel.getFxModeBox().setSelectedId (2, juce::sendNotificationSync);
    // The mode is itself one of the block's values: index 0 holds 1 for a Delay. Index 10 is the
    // note flag that the first test finds set on a new Delay.
    EXPECT_FLOAT_EQ (last.slots[2].values[0], 1.0f);
    EXPECT_FLOAT_EQ (last.slots[2].values[10], 1.0f);
    EXPECT_EQ (panel.getFxTypeBox().getItemText (0), "Stereo");
    EXPECT_TRUE (panel.getNoteToggle().isVisible());
    EXPECT_EQ (panel.getKnob (1).getCaption(), "Time");
    // A knob's position is not its value index: in this mode knob 1 edits values[3]. Code that
    // writes a knob's value must go through this mapping.
    EXPECT_EQ (panel.getKnobValueIndex (1), 3);

    // Filling the controls reports nothing.
    const int before = reports;
    panel.selectBlock (0);
    panel.selectBlock (2);
    EXPECT_EQ (reports, before);
    // An index past the last block clears the selection and hides the editor's knobs; it is not
    // pulled back to the nearest block.
    panel.selectBlock (9);
    EXPECT_EQ (panel.getSelected(), -1);
    EXPECT_FALSE (panel.getKnob (0).isVisible());
}

TEST_F (ChainPanelTest, PushLimiterAndPresets)
{
    // The chain is empty, so the push has to add a Limiter itself. It also switches the chain on,
    // without which the gain would not be heard.
    EXPECT_TRUE (panel.pushLimiter (4.0f));
    EXPECT_EQ (kinds(), "4");
    EXPECT_FLOAT_EQ (last.slots[0].values[0], 4.0f);
    EXPECT_FLOAT_EQ (last.slots[0].values[1], -1.0f);
    EXPECT_TRUE (last.on);
    panel.pushLimiter (20.0f);
    // The gain stays between 0 and 18: a push of 20 stops at the upper end, and the one of -30
    // below stops at 0.
    EXPECT_FLOAT_EQ (last.slots[0].values[0], 18.0f);
    panel.pushLimiter (-30.0f);
    EXPECT_FLOAT_EQ (last.slots[0].values[0], 0.0f);

    MasterSettings full;
    // Eight slots is a full chain. Their default kind is 0, an EQ, so there is neither a Limiter
    // to push nor a slot to add one in, and the call returns false with the chain unchanged.
    full.slotCount = 8;
    panel.setSettings (full);
    EXPECT_FALSE (panel.pushLimiter (3.0f));
    EXPECT_EQ (kinds(), "00000000");

    // A preset keeps the imager, and the box shows "Presets" again.
    MasterSettings wide;
    wide.imager.on = true;
    wide.imager.width = 1.7f;
    panel.setSettings (wide);
    // The synchronous notification runs the box's handler inside this call, so the results can be
    // checked on the next line.
    panel.getPresetBox().setSelectedId (4, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (last.lufsTarget, -9.0f);
    EXPECT_TRUE (last.imager.on);
    EXPECT_FLOAT_EQ (last.imager.width, 1.7f);
    EXPECT_EQ (panel.getSelected(), 0);
    EXPECT_EQ (panel.getPresetBox().getSelectedId(), 0);

    // Saving twice under one name keeps one entry; other letter case adds one.
    panel.savePreset ("  Mine\t");
    panel.addBlock (1);
    panel.savePreset ("Mine");
    panel.savePreset ("mine");
    panel.savePreset (" \n ");
    ASSERT_EQ (store.size(), 2u);
    EXPECT_EQ (store[0].name, "Mine");
    // The second save replaced the first: the preset brought three blocks and the EQ added in
    // between makes four.
    EXPECT_EQ (parseMasterSettings (store[0].text).slotCount, 4);
    // Saved presets have ids from 1000 up, by their index in the store: the second of two is 1001.
    EXPECT_EQ (panel.getPresetBox().getItemId (panel.getPresetBox().getNumItems() - 1), 1001);

    panel.applySavedPresetsMenu (112); // preset 1 moves up
    EXPECT_EQ (store[0].name, "mine");
    panel.renamePreset (0, "Other");
    EXPECT_EQ (store[0].name, "Other");
    panel.applySavedPresetsMenu (104); // delete preset 0
    ASSERT_EQ (store.size(), 1u);
    EXPECT_EQ (store[0].name, "Mine");

    store.push_back ({"Broken", "not a chain"});
    // The entry was put into the store behind the panel's back, so the box has to be filled again
    // before 1001 stands for it.
    panel.refreshPresetBox();
    panel.getPresetBox().setSelectedId (1001, juce::sendNotificationSync);
    // Text that cannot be parsed gives an empty chain that is switched off, and replaces the four
    // blocks that were there.
    EXPECT_EQ (last.slotCount, 0);
    EXPECT_FALSE (last.on);
}

TEST_F (Panels, MasterPanelTabsShowOnePanelEach)
{
    // Declared before the MasterPanel, so they are destroyed after it.
    juce::Component a, b, c;
    MasterPanel master (a, b, c);
    master.setSize (400, 200);
    EXPECT_TRUE (a.isVisible());
    EXPECT_FALSE (b.isVisible());
    master.getTabButton (2).triggerClick();
    // triggerClick only posts the click; the button acts on it once the message loop runs.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (master.getTab(), 2);
    EXPECT_TRUE (c.isVisible());
    EXPECT_FALSE (a.isVisible());
    EXPECT_TRUE (master.getTabButton (2).getToggleState());
    // Hidden panels are laid out too, so switching tabs needs no new layout. The tabs take the top
    // 32 pixels, which leaves 168 of 200.
    EXPECT_EQ (b.getBounds(), juce::Rectangle<int> (0, 32, 400, 168));
    master.setSize (10, 5);
    // At 10 by 5 there is less room than the tab strip needs; sizes stop at 0 and do not go
    // negative.
    EXPECT_EQ (master.getTabButton (0).getWidth(), 0);
    EXPECT_EQ (master.getTabButton (0).getHeight(), 0);
}

TEST_F (Panels, ScopePanelCorrelationAndDirections)
{
    LoudnessMeter meter;
    meter.prepare (48000.0);
    ScopePanel scope;
    scope.setMeter (&meter);
    int changes = 0;
    ImagerSettings got;
    scope.onChange = [&] (const ImagerSettings& s)
    {
        ++changes;
        got = s;
    };

    std::vector<float> l (48000), r (48000);
    // Feeds one second of a 440 Hz tone to the meter and lets the scope read it. With a sign of 1
    // both sides are equal and correlate at +1; with -1 they are opposite and correlate at -1.
    const auto run = [&] (float rightSign)
    {
        for (size_t i = 0; i < l.size(); ++i)
        {
            l[i] = 0.5f * std::sin (2.0f * juce::MathConstants<float>::pi * 440.0f * (float)i / 48000.0f);
            r[i] = rightSign * l[i];
        }
        meter.addBlock (l.data(), r.data(), (int)l.size());
        scope.tick();
    };
    run (1.0f);
    EXPECT_NEAR (scope.getCorrelation(), 1.0f, 0.01f);
    const auto& polar = scope.getPolarLevels();
    EXPECT_EQ (std::max_element (polar.begin(), polar.end()) - polar.begin(), 36) << "a mono mix points up";
    // Without the reset, the in-phase second would still count in the next reading.
    meter.reset();
    run (-1.0f);
    EXPECT_NEAR (scope.getCorrelation(), -1.0f, 0.01f);

    scope.getKnob (0).setValue (0.5f, true);
    EXPECT_EQ (changes, 1);
    EXPECT_TRUE (got.on) << "turning a knob switches the imager on";
    EXPECT_FLOAT_EQ (got.width, 0.5f);
    // Turns the switch off on both sides, in the record and in the panel, so that the mode click
    // below would show if it turned it on again.
    got.on = false;
    scope.setSettings (got);
    scope.getModeButton (1).triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (got.mode, 1);
    EXPECT_FALSE (got.on) << "a mode choice leaves the switch alone";
}

namespace
{
// A stereo sine of the given peak level in dBFS.
juce::AudioBuffer<float> sine (double hz, float dbfs, double seconds, double rate)
{
    juce::AudioBuffer<float> b (2, (int)(seconds * rate));
    const float a = juce::Decibels::decibelsToGain (dbfs);
    for (int i = 0; i < b.getNumSamples(); ++i)
    {
        const float v = a * (float)std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate);
        b.setSample (0, i, v);
        b.setSample (1, i, v);
    }
    return b;
}

// ffmpeg's ebur128 filter's integrated loudness of a WAV file, or NaN.
double ffmpegIntegrated (const juce::File& wav)
{
    juce::ChildProcess p;
    if (!p.start (juce::StringArray{"ffmpeg", "-hide_banner", "-nostats", "-i", wav.getFullPathName(), "-af", "ebur128",
                                    "-f", "null", "-"},
                  juce::ChildProcess::wantStdErr | juce::ChildProcess::wantStdOut))
        return std::nan ("");
    const auto out = p.readAllProcessOutput();
    const auto summary = out.fromLastOccurrenceOf ("Integrated loudness:", false, false);
    const auto line = summary.fromFirstOccurrenceOf ("I:", false, false).upToFirstOccurrenceOf ("LUFS", false, false);
    return line.trim().isEmpty() ? std::nan ("") : line.trim().getDoubleValue();
}

// Runs the source through the chain in blocks of 512, the size the callers pass to
// allocateScratch. The last block may be shorter: 882000 samples leave 336 for it. Processing
// happens in a copy, so the source stays as it was and can be rendered again. A given out buffer
// must have two channels and be at least as long as the source.
void render (MasterChain& chain, const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>* out = nullptr)
{
    juce::AudioBuffer<float> block (2, 512);
    for (int start = 0; start < source.getNumSamples(); start += 512)
    {
        const int n = std::min (512, source.getNumSamples() - start);
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, source, c, start, n);
        chain.process (block, 0, n, 120.0);
        if (out != nullptr)
            for (int c = 0; c < 2; ++c)
                out->copyFrom (c, start, block, c, 0, n);
    }
}
} // namespace

TEST_F (Panels, IntegratedLoudnessAgreesWithFfmpeg)
{
    if (!rig::hasProgram ("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    rig::TempFolder folder;
    for (double rate : {44100.0, 48000.0})
    {
        MasterChain chain;
        chain.prepare (rate);
        chain.allocateScratch (512);
        LufsPanel panel;
        panel.storeOff = nullptr;
        panel.setMeter (&chain.meter);

        // Under 0.4 s nothing reads yet.
        render (chain, sine (997.0, -23.0f, 0.35, rate));
        panel.pollMeter();
        EXPECT_EQ (panel.readoutTexts()[0], "-");
        EXPECT_EQ (panel.readoutTexts()[1], "-");

        // Requested before the long tone is rendered, so that the short one does not count in its
        // result.
        chain.meter.resetRequested.store (1);
        const auto tone = sine (997.0, -23.0f, 20.0, rate);
        render (chain, tone);
        panel.pollMeter();

        const auto file = folder / ("sine-" + juce::String ((int)rate) + ".wav");
        {
            // The writer takes over the stream. The inner block ends its life before ffmpeg opens
            // the file, which completes the WAV header and flushes the data.
            std::unique_ptr<juce::AudioFormatWriter> writer (
                juce::WavAudioFormat().createWriterFor (new juce::FileOutputStream (file), rate, 2, 32, {}, 0));
            ASSERT_NE (writer, nullptr);
            writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
        }
        const double reference = ffmpegIntegrated (file);
        ASSERT_FALSE (std::isnan (reference));
        EXPECT_NEAR (panel.getIntegrated(), reference, 0.1) << rate;
        // The expected value also follows from the tone: a sine's mean square is 3 dB below its
        // peak, two equal channels add 3 dB again, and near 1 kHz the weighting cancels the
        // formula's constant. So -23 dBFS reads as -23 LUFS.
        EXPECT_NEAR (panel.getIntegrated(), -23.0, 0.1) << rate;
    }
}

// Closes the whole loop: match reports the missing dB, the chain panel puts it into a Limiter,
// onChange hands the settings to the chain, and the next render shows in the meter. For -14 the
// push is about 16 dB, within the Limiter's 18.
TEST_F (Panels, MatchPushesTheLimiterToTheTarget)
{
    MasterChain chain;
    chain.prepare (48000.0);
    chain.allocateScratch (512);
    ChainPanel chainPanel;
    chainPanel.loadPresets = [] { return std::vector<SavedChainPreset>(); };
    chainPanel.onChange = [&] (const MasterSettings& s) { chain.setSettings (s); };
    LufsPanel lufs;
    lufs.storeOff = nullptr;
    lufs.setMeter (&chain.meter);
    lufs.onMatch = [&] (float db) { chainPanel.pushLimiter (db); };

    for (float target : {-14.0f, -16.0f, -23.0f})
    {
        // Both the panel and the chain start empty for each target; otherwise the Limiter of the
        // round before would still add its gain.
        MasterSettings start;
        chainPanel.setSettings (start);
        chain.setSettings (start);
        lufs.setTarget (target);
        chain.meter.resetRequested.store (1);
        const auto quiet = sine (440.0, -30.0f, 6.0, 48000.0);
        render (chain, quiet);
        lufs.pollMeter();
        ASSERT_NEAR (lufs.getIntegrated(), -30.0f, 1.0f); // K-weighting at 440 Hz
        lufs.match();
        render (chain, quiet);
        lufs.pollMeter();
        // The quiet pass must not count here. Averaged with it, the -23 round would read about
        // -25.2, far outside the tolerance.
        EXPECT_NEAR (lufs.getIntegrated(), target, 0.2f) << target;
        EXPECT_TRUE (chainPanel.getSettings().on);
    }
}

// On the desktop, through its peer: the menu of a right press takes that press's release, and the
// next left click on the save button still opens the save dialog. The button draws the save icon
// grey, and light under the pointer.
TEST_F (ChainPanelTest, TheSaveButtonOpensItsDialogOnTheLeftClickAfterARightClick)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no display (run under xvfb-run)";
    auto pump = [] (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); };
    panel.addBlock (1);
    ASSERT_EQ (panel.getSettings().slotCount, 1);
    panel.addToDesktop (0);
    panel.setVisible (true);
    pump (100);
    auto* peer = panel.getPeer();
    ASSERT_NE (peer, nullptr);
    auto& save = panel.getSaveButton();
    // The peer belongs to the panel, so it expects positions in the panel's coordinates, not in
    // the button's.
    const auto at = panel.getLocalPoint (&save, save.getLocalBounds().getCentre()).toFloat();
    auto mouse = [&] (juce::ModifierKeys mods)
    {
        // The display's own pointer stands there too: a crossing event from the closing menu would
        // otherwise move the button's mouse away between the press and the release.
        juce::Desktop::setMousePosition (panel.localPointToGlobal (at).roundToInt());
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, mods,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                juce::Time::currentTimeMillis());
        pump (30);
    };
    auto modals = [] { return juce::ModalComponentManager::getInstance()->getNumModalComponents(); };

    // Brings the pointer over the button with no key held, so the right press that follows lands
    // on a button that already knows it is hovered.
    mouse ({});
    mouse (juce::ModifierKeys::rightButtonModifier);
    mouse ({});
    // The menu opens on a later turn of the loop, which a loaded machine may bring late.
    for (int i = 0; i < 100 && modals() == 0; ++i)
        pump (20);
    EXPECT_EQ (modals(), 1) << "the saved-presets menu is open";
    juce::PopupMenu::dismissAllActiveMenus();
    // The menu closes over later turns of the loop. It must be gone before the left click, or the
    // count of modal components below would include it.
    pump (400);
    ASSERT_EQ (modals(), 0);

    mouse (juce::ModifierKeys::leftButtonModifier);
    mouse ({});
    pump (50);
    ASSERT_EQ (modals(), 1) << "the left click opens the save dialog";
    auto* dialog = dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Save preset");
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    pump (100);

    // Draws the icon on a transparent image and returns its most opaque pixel, the first one found
    // on a tie. Edge pixels are partly transparent and would give a less exact colour. The inner
    // block ends the Graphics object before the pixels are read.
    auto colourOf = [] (const juce::Drawable* d)
    {
        juce::Image image (juce::Image::ARGB, 48, 48, true);
        {
            juce::Graphics g (image);
            d->drawWithin (g, {0.0f, 0.0f, 48.0f, 48.0f}, juce::RectanglePlacement::centred, 1.0f);
        }
        juce::Colour best;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 48; ++x)
                if (image.getPixelAt (x, y).getAlpha() > best.getAlpha())
                    best = image.getPixelAt (x, y);
        return best;
    };
    // Allows 2 steps per channel for rounding while drawing, and leaves alpha out of the
    // comparison.
    auto near = [] (juce::Colour a, juce::uint32 b)
    {
        const juce::Colour c (b);
        return std::abs (a.getRed() - c.getRed()) <= 2 && std::abs (a.getGreen() - c.getGreen()) <= 2 &&
               std::abs (a.getBlue() - c.getBlue()) <= 2;
    };
    ASSERT_NE (save.iconFor (false, false), nullptr);
    EXPECT_TRUE (near (colourOf (save.iconFor (false, false)), 0xff9197a1));
    // Only the second argument differs from the line above, and it selects the light icon.
    EXPECT_TRUE (near (colourOf (save.iconFor (false, true)), 0xffe7e9ea));
    panel.removeFromDesktop();
}
