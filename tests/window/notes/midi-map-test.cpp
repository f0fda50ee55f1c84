/*
 * Tests how MIDI messages get linked to on-screen controls and then move them. A message is
 * offered to the model with takeMidi, which answers whether it was taken and queues it; the
 * overlay's drainNow later applies the queue on the message thread, making a link if a control was
 * picked and moving the linked control otherwise. Most tests call drainNow themselves to avoid
 * waiting for the overlay's tick. Links are kept as text, with an id and a path of class names and
 * sibling numbers, so they can be stored and loaded again.
 */
#include "window/notes/midi-map-overlay.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace
{
// Counts begins and ends without pairing them, so a test sees a gesture that was opened twice or
// left open.
class Knob : public juce::Component, public MidiMappable
{
public:
    float getMidiValue() override { return value; }
    void beginMidiChange() override { ++begins; }
    void setMidiValue (float v) override { value = juce::jlimit (0.0f, 1.0f, v); }
    void endMidiChange() override { ++ends; }
    float value = 0.0f;
    int begins = 0, ends = 0;
};

class Panel : public juce::Component
{
};

// Builds components without starting JUCE itself, so the GUI runtime must already be up when a
// test begins.
struct MapTest : ::testing::Test
{
    juce::Component root;
    Panel panel;
    Knob first, second;
    juce::Label between;
    juce::Slider slider;
    MidiMap model;
    std::unique_ptr<MidiMapOverlay> map;
    juce::StringArray statuses;
    juce::String stored;

    void SetUp() override
    {
        root.setSize (400, 300);
        root.addAndMakeVisible (panel);
        panel.setBounds (0, 0, 400, 300);
        panel.addAndMakeVisible (first);
        panel.addAndMakeVisible (between);
        panel.addAndMakeVisible (second);
        panel.addAndMakeVisible (slider);
        first.setBounds (10, 10, 40, 40);
        second.setBounds (60, 10, 40, 40);
        slider.setBounds (10, 100, 200, 20);
        slider.setRange (0.0, 10.0);
        map = std::make_unique<MidiMapOverlay> (root, model);
        // Added without being made visible, as the map stays hidden until map mode is switched on.
        root.addChildComponent (*map);
        map->setBounds (root.getLocalBounds());
        map->onStatus = [this] (const juce::String& s, StatusKind) { statuses.add (s); };
        model.onLinksChanged = [this] (const juce::String& s) { stored = s; };
    }
    // The map goes first, while the root, the model and the strings its callback writes to still
    // exist.
    void TearDown() override { map.reset(); }
};
} // namespace

TEST (MidiMapIds, IdsAndLabels)
{
    // A controller's id is the channel modulo 16, times 256, plus its number: channel 1 with CC 7
    // gives 256 + 7 = 263, and channel 16 wraps to 0 and gives 7. Notes add 4096, so note 60 on
    // channel 1 is 4096 + 256 + 60 = 4412. Labels leave out channel 1.
    EXPECT_EQ (midiMapIdForController (1, 7), 263);
    EXPECT_EQ (midiMapIdForNote (1, 60), 4412);
    EXPECT_EQ (midiMapIdForController (16, 7), 7);
    EXPECT_EQ (midiLinkLabel (7), "CC 7 ch16");
    EXPECT_EQ (midiLinkLabel (263), "CC 7");
    EXPECT_EQ (midiLinkLabel (midiMapIdForController (2, 7)), "CC 7 ch2");
    EXPECT_EQ (midiLinkLabel (midiMapIdForNote (16, 60)), "C3 ch16");
    EXPECT_EQ (midiLinkLabel (midiMapIdForNote (1, 61)), "C#3");
}

TEST_F (MapTest, PathsCountSameClassSiblingsAndFindTheControl)
{
    const auto a = map->getControlPath (&first), b = map->getControlPath (&second);
    // The label between the two knobs does not count, because the number runs over siblings of one
    // class. Neither a space nor the bar that separates stored links may appear in a path.
    EXPECT_TRUE (a.endsWith ("Knob:0")) << a;
    EXPECT_TRUE (b.endsWith ("Knob:1")) << b;
    EXPECT_FALSE (a.containsAnyOf (" |"));
    EXPECT_EQ (map->findControl (a), &first);
    EXPECT_EQ (map->findControl (b), &second);
    // A path can be made for the label, but it is no control that MIDI can move, so the search
    // finds nothing.
    EXPECT_EQ (map->findControl (map->getControlPath (&between)), nullptr);
    EXPECT_EQ (map->getControlPath (&root), "");
}

TEST_F (MapTest, LoadKeepsGoodEntriesIncludingIdZero)
{
    // Dropped are the entry without an equals sign, the path without a number, the missing id and
    // 9000, which is above the highest note id, 4096 + 15 * 256 + 127 = 8063. The missing id must
    // not be read as 0, since 0 is a real id. Spaces around a path are trimmed.
    model.loadLinks ("263=A:0/B:1|x|0=A:0|7=nopath|9000=A:0|=A:1|12=  C:2 ");
    ASSERT_EQ (model.getLinks().size(), 3u);
    EXPECT_EQ (model.getLinksText(), "263=A:0/B:1|0=A:0|12=C:2");
    EXPECT_EQ (model.getLinkSummary(), "3 controls are linked to MIDI.");
    model.loadLinks ("");
    EXPECT_EQ (model.getLinkSummary(), "No MIDI links yet.");
}

// Links stored while the drum rack's panels were classes nested in the rack still find them.
TEST_F (MapTest, LinksStoredUnderTheDrumPanelsFormerNamesFindThemStill)
{
    // Names are replaced only when the whole class name matches. DrumRackPadButtons keeps its name
    // although it begins with the former DrumRackPadButton, and a DrumRackPanel is left as it is.
    model.loadLinks ("263=MainComponent:0/DrumRackEditPanel:0/Knob:2|264=DrumRackSeqPanel:0/DrumRackRackPanel:1/"
                     "DrumRackPadButton:3|265=DrumRackPanel:0/DrumRackPadButtons:0");
    EXPECT_EQ (model.getLinksText(), "263=MainComponent:0/DrumEditPanel:0/Knob:2|264=DrumSeqPanel:0/DrumRackPanel:1/"
                                     "DrumPadButton:3|265=DrumRackPanel:0/DrumRackPadButtons:0");
}

TEST_F (MapTest, OfferTakesOnlyLinkedOrPickedMessages)
{
    // Nothing linked, no pick: control changes and notes pass on to the router.
    EXPECT_FALSE (model.takeMidi (juce::MidiMessage::controllerEvent (1, 64, 127)));
    EXPECT_FALSE (model.takeMidi (juce::MidiMessage::controllerEvent (1, 1, 30)));
    EXPECT_FALSE (model.takeMidi (juce::MidiMessage::noteOn (1, 60, (juce::uint8)100)));
    EXPECT_FALSE (model.takeMidi (juce::MidiMessage::noteOff (1, 60)));
    EXPECT_FALSE (model.takeMidi (juce::MidiMessage::pitchWheel (1, 100)));

    // A pick: the next control change links, the following ones of the burst already move it.
    map->setMapMode (true);
    map->pickControl (&first);
    // Channel 16 with CC 0 has the id 0, so 0 cannot be used to mean that there is no link.
    EXPECT_TRUE (model.takeMidi (juce::MidiMessage::controllerEvent (16, 0, 10)));
    EXPECT_TRUE (model.takeMidi (juce::MidiMessage::controllerEvent (16, 0, 127)));
    map->drainNow();
    ASSERT_EQ (model.getLinks().size(), 1u);
    EXPECT_EQ (model.getLinks()[0].mapId, 0);
    EXPECT_FLOAT_EQ (first.value, 1.0f);
    EXPECT_TRUE (
        statuses.contains ("Linked CC 0 ch16. Click another lit control to link more, or click Map to finish."));
    EXPECT_EQ (stored, model.getLinksText());

    // The link to id 0 survives a reload.
    const auto text = model.getLinksText();
    model.loadLinks (text);
    ASSERT_EQ (model.getLinks().size(), 1u);
    // Taken without a new pick, so loading also renews what takeMidi checks messages against.
    EXPECT_TRUE (model.takeMidi (juce::MidiMessage::controllerEvent (16, 0, 0)));
    map->drainNow();
    EXPECT_FLOAT_EQ (first.value, 0.0f);
}

TEST_F (MapTest, KeyFlipsTheControlAndGesturesEndAfterAPause)
{
    map->setMapMode (true);
    map->pickControl (&second);
    EXPECT_TRUE (model.takeMidi (juce::MidiMessage::noteOn (1, 60, (juce::uint8)90)));
    map->drainNow();
    ASSERT_EQ (model.getLinks().size(), 1u);
    EXPECT_EQ (model.getLinks()[0].mapId, 4412);
    map->setMapMode (false);

    // The press that made the link did not flip the knob, so this one takes it from 0 to 1. The
    // note-off, and the note-on with velocity 0 that MIDI treats as one, are taken but flip
    // nothing.
    EXPECT_TRUE (model.takeMidi (juce::MidiMessage::noteOn (1, 60, (juce::uint8)90)));
    EXPECT_TRUE (model.takeMidi (juce::MidiMessage::noteOff (1, 60)));
    EXPECT_TRUE (model.takeMidi (juce::MidiMessage::noteOn (1, 60, (juce::uint8)0)));
    map->drainNow();
    EXPECT_FLOAT_EQ (second.value, 1.0f);
    EXPECT_EQ (second.begins, 1);
    EXPECT_EQ (second.ends, 0);
    EXPECT_TRUE (model.takeMidi (juce::MidiMessage::noteOn (1, 60, (juce::uint8)90)));
    map->drainNow();
    EXPECT_FLOAT_EQ (second.value, 0.0f);
    EXPECT_EQ (second.begins, 1);
    // The gesture is closed by a drain that comes after a long enough pause, and 400 ms is past
    // that limit.
    juce::Thread::sleep (400);
    map->drainNow();
    EXPECT_EQ (second.ends, 1);
    // Another key is not taken.
    EXPECT_FALSE (model.takeMidi (juce::MidiMessage::noteOn (1, 62, (juce::uint8)90)));
}

TEST_F (MapTest, RelinkingMovesLinksAndSlidersFollow)
{
    map->setMapMode (true);
    map->pickControl (&slider);
    model.takeMidi (juce::MidiMessage::controllerEvent (1, 7, 0));
    map->drainNow();
    // CC 7 already belongs to the slider. Linking it to the knob moves the link, so one entry
    // remains and not two.
    map->pickControl (&first);
    model.takeMidi (juce::MidiMessage::controllerEvent (1, 7, 0));
    map->drainNow();
    ASSERT_EQ (model.getLinks().size(), 1u);
    EXPECT_EQ (map->findControl (model.getLinks()[0].controlPath), &first);
    map->pickControl (&slider);
    model.takeMidi (juce::MidiMessage::controllerEvent (1, 1, 0));
    map->drainNow();
    map->setMapMode (false);
    for (int v : {0, 64, 127})
    {
        model.takeMidi (juce::MidiMessage::controllerEvent (1, 1, v));
        map->drainNow();
        // The slider has no MIDI methods of its own and is set across its range: 64 gives 10 * 64
        // / 127, about 5.04.
        EXPECT_NEAR (slider.getValue(), 10.0 * v / 127.0, 1e-6);
    }
    map->clearLinks();
    EXPECT_EQ (stored, "");
    EXPECT_EQ (statuses[statuses.size() - 1], "Every MIDI link is gone.");
}

TEST_F (MapTest, CoversTheRootAfterAResize)
{
    root.setSize (640, 480);
    EXPECT_EQ (map->getBounds(), root.getLocalBounds());
}

TEST_F (MapTest, TheQueueHolds511Events)
{
    map->setMapMode (true);
    map->pickControl (&first);
    // Each call answers true, even for the messages that no longer fit. A full queue drops them
    // and does not pass them on to the instruments.
    for (int i = 0; i < 520; ++i)
        EXPECT_TRUE (model.takeMidi (juce::MidiMessage::controllerEvent (1, 20, i % 128)));
    first.begins = 0;
    int applied = 0;
    first.value = 0.0f;
    map->drainNow();
    juce::ignoreUnused (applied);
    // The first event linked; 510 more moved the knob; the rest were dropped.
    EXPECT_EQ (first.begins, 1);
    // 510 is 3 * 128 + 126, so the knob rests at 126/127. Had the newest events pushed out older
    // ones, it would rest at 519 % 128 = 7.
    EXPECT_NEAR (first.value, (510 % 128) / 127.0f, 1e-6);
}

TEST_F (MapTest, LitControlsSkipHiddenDisabledAndTiny)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display (run under xvfb-run)";
    root.setVisible (true);
    // A JUCE component counts as showing only when its top-level parent is on the desktop, which
    // is why this test needs a display.
    root.addToDesktop (0);
    map->setMapMode (true);
    EXPECT_EQ (map->findLitControls().size(), 3u);
    second.setEnabled (false);
    // 4 pixels is too narrow to be lit, so with the second knob disabled only the first is left.
    slider.setBounds (10, 100, 4, 20);
    EXPECT_EQ (map->findLitControls().size(), 1u);
    // A child of a disabled component counts as disabled too, so this takes out the last one.
    panel.setEnabled (false);
    EXPECT_EQ (map->findLitControls().size(), 0u);
    root.removeFromDesktop();
}

// Hidden with no gesture open the map does not tick: a linked control's MIDI, from the MIDI
// thread, wakes the message thread for it, the tick runs while the gesture is open and stops
// once the gesture has ended.
TEST_F (MapTest, TicksOnlyWhileShownOrAGestureIsOpen)
{
    const auto pump = [] (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); };
    EXPECT_FALSE (map->isTicking());
    map->setMapMode (true);
    EXPECT_TRUE (map->isTicking());
    map->pickControl (&first);
    model.takeMidi (juce::MidiMessage::controllerEvent (1, 7, 0));
    map->drainNow();
    ASSERT_EQ (model.getLinks().size(), 1u);
    map->setMapMode (false);
    pump (50);
    EXPECT_FALSE (map->isTicking());

    // Linking may already have opened gestures, so the checks below compare with these counts and
    // not with 0.
    const int begun = first.begins, ended = first.ends;
    std::thread midi ([this] { model.takeMidi (juce::MidiMessage::controllerEvent (1, 7, 127)); });
    midi.join();
    // No drainNow here: the knob may only move through the wake sent from the other thread. The
    // loop stops early on success and gives up after about half a second.
    for (int i = 0; i < 50 && first.value < 1.0f; ++i)
        pump (10);
    EXPECT_FLOAT_EQ (first.value, 1.0f);
    EXPECT_EQ (first.begins, begun + 1);
    EXPECT_TRUE (map->isTicking());
    for (int i = 0; i < 100 && map->isTicking(); ++i)
        pump (10);
    EXPECT_EQ (first.ends, ended + 1);
    EXPECT_FALSE (map->isTicking());
}
