/*
 * Draws the eight-track arrangement and turns clicks, drags and dropped clips into edits of it.
 * Edits go through the host to the engine, and painting reads the result back from the model, so a
 * region's place is not kept here. geometry() gives the lanes' place for painting and for the
 * mouse, while resized() repeats its numbers in whole pixels for the buttons. A timer brings the
 * buttons and the tool editor in line with the model, which also shows changes made elsewhere. A
 * drag runs from mouseDown through mouseDrag to mouseUp, which passes on the final place.
 */
#include "window/arrange/arrange-view.h"

#include "arrange/arrange-render.h"
#include "ui/clip-drag.h"
#include "window/app/main-helpers.h"

#include <algorithm>
#include <cmath>

namespace
{
const juce::Colour dimText (0xff9197a1);
const juce::Colour toolLit (0xff3a4048);
const juce::Colour recLit (0xff8f2d2d);

// Texts and tips share the index k with trackToolOrder, which decides what a click opens. The
// three must keep the same order, or a button would open another tool than it names.
const char* const toolTexts[7] = {"EQ", "FX", "Gl", "Cmp", "Lim", "Drv", "Arp"};
const char* const toolTips[7] = {
    "EQ for this track. The clips stay dry. Click to edit. Click the open tool again to turn it off.",
    "Reverb, delay, and chorus for this track. Click to edit. Click the open tool again to turn it off.",
    "Glitch for this track. Stutter, crush, and gate. Click to edit. Click the open tool again to turn it off.",
    "Compressor for this track. It glues the clips on the track. Click to edit. Click the open tool again to turn it "
    "off.",
    "Limiter for this track. Click to edit. Click the open tool again to turn it off.",
    "Drive for this track. Click to edit. Click the open tool again to turn it off.",
    "Arpeggio for this track. The clips stay dry. Click to edit. Click the open tool again to turn it off.",
};

// Both are needed: the first keeps the button from taking the keyboard focus at all, the second
// keeps a click from moving it.
void noFocus (juce::Button& b)
{
    b.setWantsKeyboardFocus (false);
    b.setMouseClickGrabsKeyboardFocus (false);
}
} // namespace

// Builds the controls once and wires them to the host. The editor's buttons and knobs are made
// here too but stay hidden until buildEditor shows those a tool needs.
ArrangeView::ArrangeView (ArrangeHost& hostToUse) : host (hostToUse)
{
    runOnlyWhileShowing (*this);
    auto setUp = [this] (juce::TextButton& b, const juce::String& tip)
    {
        styleTextButton (b);
        noFocus (b);
        b.setTooltip (tip);
        addAndMakeVisible (b);
    };
    setUp (playButton, "Play the arrangement. Tempo sets the speed.");
    setUp (stopButton, "Stop the arrangement and return to the start.");
    setUp (loopButton, "Repeat the loop section. Drag the ruler to choose that section. Off plays through once.");
    setUp (recButton, "Record the input onto every armed track. Arm a track with R first.");
    // The button flips itself before onClick runs, so the handler below reads the new state from
    // it.
    loopButton.setClickingTogglesState (true);
    recButton.setColour (juce::TextButton::buttonOnColourId, recLit);
    playButton.onClick = [this]
    {
        host.toggleArrangementPlayback();
        repaint();
    };
    stopButton.onClick = [this]
    {
        host.stopArrangement();
        repaint();
    };
    loopButton.onClick = [this]
    {
        host.getArrangement().setArrangeLoop (loopButton.getToggleState(), true);
        repaint();
    };
    recButton.onClick = [this]
    {
        host.toggleArmedRecording();
        repaint();
    };

    for (int t = 0; t < 8; ++t)
    {
        setUp (armButtons[(size_t)t], "Arm this track. Rec records the input onto every armed track.");
        setUp (muteButtons[(size_t)t], "Mute this track.");
        setUp (soloButtons[(size_t)t], "Solo this track. Other tracks stay quiet.");
        setUp (monoButtons[(size_t)t], "1 is mono. 2 is stereo.");
        armButtons[(size_t)t].setButtonText ("R");
        muteButtons[(size_t)t].setButtonText ("M");
        soloButtons[(size_t)t].setButtonText ("S");
        monoButtons[(size_t)t].setButtonText ("2");
        armButtons[(size_t)t].setColour (juce::TextButton::buttonOnColourId, recLit);
        for (auto* b :
             {&armButtons[(size_t)t], &muteButtons[(size_t)t], &soloButtons[(size_t)t], &monoButtons[(size_t)t]})
            b->setClickingTogglesState (true);

        // The lanes draw none of these flags: the button repaints itself and nothing else does.
        auto flip = [this, t] (void (ArrangementEngine::*toggle) (int)) { (host.getArrangement().*toggle) (t); };
        // The click flips the button and the engine's flag separately. Should the two ever differ,
        // the next timer tick sets the button from the model.
        armButtons[(size_t)t].onClick = [flip] { flip (&ArrangementEngine::toggleTrackArm); };
        muteButtons[(size_t)t].onClick = [flip] { flip (&ArrangementEngine::toggleTrackMute); };
        soloButtons[(size_t)t].onClick = [flip] { flip (&ArrangementEngine::toggleTrackSolo); };
        monoButtons[(size_t)t].onClick = [flip] { flip (&ArrangementEngine::toggleTrackMono); };

        for (int k = 0; k < 7; ++k)
        {
            auto& b = toolButtons[(size_t)t][(size_t)k];
            setUp (b, toolTips[k]);
            b.setButtonText (toolTexts[k]);
            b.setColour (juce::TextButton::buttonOnColourId, toolLit);
            // These buttons are not set to toggle on a click: whether one is lit is read from the
            // track's settings in timerCallback.
            b.onClick = [this, t, k] { host.clickTrackTool (t, trackToolOrder[(size_t)k]); };
        }
    }

    styleTextButton (typeButton);
    noFocus (typeButton);
    typeButton.setColour (juce::TextButton::buttonOnColourId, toolLit);
    addChildComponent (typeButton);
    typeButton.onClick = [this]
    {
        if (host.getArrangement().clickEqTypeButton (host.getToolEditor()))
            editorButtonDone();
    };
    for (int i = 0; i < 8; ++i)
    {
        auto& b = modeButtons[(size_t)i];
        styleTextButton (b);
        noFocus (b);
        b.setColour (juce::TextButton::buttonOnColourId, toolLit);
        addChildComponent (b);
        // The index i means a band, an effect slot or a glitch kind, depending on the open tool.
        // The editor is refreshed at once when the engine returns true, without waiting for the
        // timer.
        b.onClick = [this, i]
        {
            if (host.getArrangement().clickToolModeButton (host.getToolEditor(), i))
                editorButtonDone();
        };
    }
    for (int k = 0; k < 5; ++k)
    {
        auto& knob = knobs[(size_t)k];
        addChildComponent (knob);
        // k is the parameter number in the order buildEditor made the knobs. The flag tells a turn
        // by the user from a value the editor sets itself.
        knob.onValueChange = [this, k] (float v)
        {
            if (!editorUpdating)
                host.setTrackToolValue (k, v);
        };
        // Turning the knob sends many values; the arrangement is saved once, when the drag ends.
        knob.onDragEnd = [this]
        {
            if (!editorUpdating)
                host.getArrangement().saveArrangement();
        };
    }
    // About 15 ticks a second, which is also how often the playhead moves.
    startTimer (66);
}

ArrangeView::~ArrangeView()
{
    // The callback uses the buttons and knobs, so it is stopped before any of them are destroyed.
    stopTimer();
}

void ArrangeView::editorButtonDone()
{
    toolsChanged();
}

bool ArrangeView::editorOpen() const
{
    return editor().isOpen();
}

double ArrangeView::barBeats() const
{
    return arrangeBarBeats (host.getMeterBeats(), host.getMeterUnit());
}

// The lanes show a fixed 32 bars: 128 beats when a bar has 4. A change of meter therefore also
// changes where a beat lies on the screen.
double ArrangeView::totalBeats() const
{
    return 32.0 * barBeats();
}

// Splits the view into header, ruler and lanes. At 1000 by 600 with the editor closed the header
// takes 372, so the lanes start at 380 and are 612 wide; the ruler runs from 36 to 50, and 546
// pixels are left for eight lanes. The open editor pushes the top from 32 to 140. The max calls
// keep sizes from going negative in a tiny view.
ArrangeView::Geometry ArrangeView::geometry() const
{
    Geometry g;
    const float w = (float)getWidth(), h = (float)getHeight();
    g.top = editorOpen() ? 140.0f : 32.0f;
    const float header = std::min (std::max (w - 16.0f, 0.0f), 372.0f);
    g.lanesLeft = header + 8.0f;
    g.laneWidth = std::max (w - 16.0f, 0.0f) - header;
    const float avail = std::max (std::max (h - g.top, 0.0f) - 8.0f, 0.0f);
    g.rulerTop = g.top + 4.0f;
    g.rulerHeight = std::min (avail, 14.0f);
    g.lanesTop = g.rulerTop + g.rulerHeight;
    g.lanesHeight = avail - g.rulerHeight;
    return g;
}

// Positions left or right of the lanes give the first or last beat. With lanes from 380, 612 wide,
// and 128 beats, x = 533 is a quarter of the way: beat 32. The width counts as at least 1, so a
// view without lanes does not divide by zero.
double ArrangeView::beatAtX (double x) const
{
    const auto g = geometry();
    return std::clamp ((x - g.lanesLeft) / std::max ((double)g.laneWidth, 1.0), 0.0, 1.0) * totalBeats();
}

// The reverse of beatAtX but without its limits: a beat past the end lands to the right of the
// lanes.
double ArrangeView::xOfBeat (double beat) const
{
    const auto g = geometry();
    return beat / totalBeats() * g.laneWidth + g.lanesLeft;
}

// Rounds to whole beats, except at the far end: of 128 beats the last allowed is 127.75, so 128
// becomes 127.75 and a region never starts on the end itself.
double ArrangeView::snapBeat (double beat) const
{
    return std::clamp (std::round (beat), 0.0, std::max (totalBeats() - 0.25, 1.0));
}

// Above the lanes counts as the first track and below them as the last, so a drag that leaves the
// lanes still has a track. The 0.999 keeps the bottom edge in the last one: 0.999 * 8 = 7.99,
// which floors to 7.
int ArrangeView::trackAtY (double y) const
{
    const auto g = geometry();
    if (g.lanesHeight <= 1.0f)
        return 0;
    const double t = (y - g.lanesTop) / g.lanesHeight;
    if (t < 0.0)
        return 0;
    return std::clamp ((int)std::floor (std::min (t, 0.999) * 8.0), 0, 7);
}

int ArrangeView::findRegion (const juce::String& id) const
{
    return model().findRegion (id);
}

// The length follows the clip's selected part and the tempo, so it is worked out anew each time
// and not stored in the region. A selection of 96000 samples at 48000 Hz lasts 2 s, which at 120
// is 4 beats. A clip that is missing or has no audio counts as half a second, so its region can
// still be seen and clicked.
double ArrangeView::regionLengthBeats (const ArrangeRegion& region) const
{
    double seconds = 0.5;
    if (const auto* clip = host.findArrangeClip (region.clip))
        if (clip->audio != nullptr && clip->sampleRate > 0.0 && clip->audio->getNumSamples() > 0)
        {
            const int n = clip->audio->getNumSamples();
            // The start is held to the last sample and the end to at least one past the start, so
            // a crop outside the audio still gives one sample.
            const int start = std::clamp (clip->cropStart, 0, n - 1);
            const int end = std::max (start + 1, std::min (n, clipSelectionEnd (*clip)));
            seconds = (end - start) / clip->sampleRate;
        }
    const double tempo = std::clamp (host.getArrangeTempo(), 20.0, 300.0);
    return seconds * tempo / 60.0;
}

// The full-height box of a region in its lane, empty for an index out of range. Very short clips
// get at least a quarter beat and 6 pixels, to leave something to grab.
juce::Rectangle<float> ArrangeView::regionBounds (int index) const
{
    const auto& regions = model().arrangeRegions;
    if (index < 0 || index >= (int)regions.size())
        return {};
    const auto& r = regions[(size_t)index];
    const auto g = geometry();
    const float laneHeight = g.lanesHeight / 8.0f;
    const float x = (float)xOfBeat (r.beat);
    const float width = std::max (6.0f, (float)(std::max (regionLengthBeats (r), 0.25) / totalBeats() * g.laneWidth));
    const int lane = std::clamp (r.track, 0, 7);
    return {x, g.lanesTop + lane * laneHeight, width, laneHeight};
}

// Searches from the last region to the first, because paint draws them in rising order: where two
// overlap, the click takes the one on top.
int ArrangeView::regionAt (juce::Point<float> p) const
{
    const auto& regions = model().arrangeRegions;
    for (int i = (int)regions.size() - 1; i >= 0; --i)
        if (regionBounds (i).contains (p))
            return i;
    return -1;
}

void ArrangeView::paint (juce::Graphics& g)
{
    const auto& m = model();
    const int w = getWidth(), h = getHeight();
    g.fillAll (juce::Colours::black);
    g.setColour (dimText);
    g.setFont (13.0f);
    g.drawText ("Drop a clip. Track tools sit on the lane.",
                juce::Rectangle<int> (250, 0, std::max (w - 258, 0), std::min (h, 32)),
                juce::Justification::centredLeft, true);

    // The tool's name is read only with the editor open, since openTool holds nothing to
    // dereference otherwise.
    if (editorOpen())
        g.drawText ("Track " + juce::String (editor().openToolTrack + 1) + " " + trackToolName (*editor().openTool),
                    juce::Rectangle<int> (8, 34, 148, 20), juce::Justification::centredLeft, true);

    const auto geo = geometry();
    g.setColour (juce::Colour (0xff16181a));
    g.fillRect (geo.lanesLeft, geo.rulerTop, geo.laneWidth, geo.rulerHeight);

    if (m.loopRangeCounts())
    {
        const float x0 = (float)xOfBeat (m.loopFrom), x1 = (float)xOfBeat (m.loopTo);
        g.setColour (toolLit);
        // At least 2 pixels wide, so a short loop in a narrow view can still be seen.
        g.fillRect (x0, geo.rulerTop, std::max (x1 - x0, 2.0f), geo.rulerHeight);
    }

    const float laneHeight = geo.lanesHeight / 8.0f;
    for (int i = 0; i < 8; ++i)
    {
        const float y = geo.lanesTop + i * laneHeight;
        g.setColour (i % 2 == 0 ? juce::Colour (0xff101214) : juce::Colours::black);
        g.fillRect (geo.lanesLeft, y, geo.laneWidth, laneHeight);
        g.setColour (editorOpen() && editor().openToolTrack == i ? juce::Colours::white : dimText);
        g.setFont (12.0f);
        g.drawText (juce::String (i + 1), juce::Rectangle<float> (8.0f, y, 16.0f, laneHeight),
                    juce::Justification::centred, false);
    }
    g.setColour (juce::Colour (0xff2a2e32));
    for (int i = 1; i < 8; ++i)
        g.fillRect (geo.lanesLeft, geo.lanesTop + i * laneHeight, geo.laneWidth, 1.0f);
    g.setColour (juce::Colour (0xff6e7681));
    // 33 lines for 32 bars, the last one closing the right edge. They are spaced by bars and not
    // by beats, which holds because totalBeats is 32 bars in any meter.
    for (int j = 0; j <= 32; ++j)
        g.fillRect (geo.lanesLeft + j * geo.laneWidth / 32.0f, geo.lanesTop, 1.0f, geo.lanesHeight);

    if (m.loopRangeCounts())
    {
        g.setColour (dimText);
        g.fillRect ((float)xOfBeat (m.loopFrom), geo.lanesTop, 1.0f, geo.lanesHeight);
        g.fillRect ((float)xOfBeat (m.loopTo), geo.lanesTop, 1.0f, geo.lanesHeight);
    }

    for (int i = 0; i < (int)m.arrangeRegions.size(); ++i)
    {
        const auto& r = m.arrangeRegions[(size_t)i];
        auto box = regionBounds (i);
        // Leaves 2 pixels free above and below within the lane, but is never drawn under 4 high.
        // Clicks are tested against the full box, so those gaps belong to the region too.
        box = box.withTrimmedTop (2.0f).withHeight (std::max (laneHeight - 4.0f, 4.0f));
        g.setColour (r.id == selectedRegionId ? juce::Colours::white : juce::Colour (0xffe7e9ea));
        g.fillRoundedRectangle (box, 3.0f);
        g.setColour (juce::Colours::black);
        g.setFont (12.0f);
        g.drawText (r.name, box.withTrimmedLeft (4.0f).withWidth (std::max (box.getWidth() - 6.0f, 0.0f)),
                    juce::Justification::centredLeft, true);
    }

    auto& arrangement = host.getArrangement();
    if (arrangement.isPlaying())
    {
        const double total = totalBeats();
        // The position is wrapped to the beats shown: at 130 of 128 the line stands at beat 2. The
        // line is left out while stopped.
        const double at = std::fmod (std::fabs (arrangement.getPosition()), total);
        g.setColour (juce::Colour (0xffa8b0b8));
        g.fillRect ((float)xOfBeat (at), geo.lanesTop, 2.0f, geo.lanesHeight);
    }
    else if (m.arrangeRegions.empty())
    {
        g.setColour (dimText);
        g.setFont (14.0f);
        g.drawText ("Drop a clip on a track.",
                    juce::Rectangle<float> (geo.lanesLeft, geo.lanesTop, geo.laneWidth, geo.lanesHeight),
                    juce::Justification::centred, true);
    }
}

// Lays out the buttons with the numbers of geometry(), rounded down to whole pixels. A changed
// header width, ruler height or editor height has to be changed in both, or the buttons drift from
// their lanes.
void ArrangeView::resized()
{
    const int w = getWidth(), h = getHeight();
    const int bh = std::max (std::min (h, 32) - 8, 0);
    int x = 8;
    for (auto* b : {&playButton, &stopButton, &loopButton, &recButton})
    {
        // At full width the four buttons end at 230, clear of the hint paint writes from 250. In a
        // narrow view the later ones shrink first.
        const int want = b == &playButton ? 58 : b == &recButton ? 42 : 52;
        const int width = std::clamp (w - 8 - x, 0, want);
        b->setBounds (x, 4, width, bh);
        x += width + 6;
    }

    const int top = editorOpen() ? 140 : 32;
    const int avail = std::max (h - top - 8, 0);
    const int ruler = std::min (avail, 14);
    const int lane = (avail - ruler) / 8;
    // Rows stay at least a pixel apart, while the buttons in them vanish once a lane is under 3
    // pixels. At a height of 600 a lane is 546 / 8 = 68, and its buttons are 66 high.
    const int step = std::max (lane, 1);
    const int bhRow = lane < 3 ? 0 : lane - 2;
    const int headerRight = 8 + std::min (std::max (w - 16, 0), 372);
    for (int t = 0; t < 8; ++t)
    {
        // The 5 is the 4 pixel gap above the ruler in geometry() plus 1 to sit inside the lane.
        const int y = top + ruler + 5 + t * step;
        armButtons[(size_t)t].setBounds (24, y, 22, bhRow);
        muteButtons[(size_t)t].setBounds (48, y, 22, bhRow);
        soloButtons[(size_t)t].setBounds (72, y, 22, bhRow);
        monoButtons[(size_t)t].setBounds (96, y, 22, bhRow);
        int tx = 124;
        for (int k = 0; k < 7; ++k)
        {
            // Seven buttons of 34 with gaps of 2 run from 124 to 374, within the header's right
            // edge of 380; in a narrower header they are cut there and do not cover the lanes.
            const int width = std::clamp (headerRight - tx, 0, 34);
            toolButtons[(size_t)t][(size_t)k].setBounds (tx, y, width, bhRow);
            tx += width + 2;
        }
    }
    layoutEditor();
}

bool ArrangeView::isInterestedInDragSource (const SourceDetails& details)
{
    return isClipDrag (details.description.toString());
}

void ArrangeView::itemDropped (const SourceDetails& details)
{
    dropClip (draggedClipId (details.description.toString()), details.localPosition);
}

// Makes a region from the clip at the point of the drop, given in this view's coordinates. An
// unknown clip, or one without audio, is ignored with no status. The region is selected only after
// the engine took it, so a full track leaves the old selection in place.
void ArrangeView::dropClip (const juce::String& clipId, juce::Point<int> at)
{
    const auto* clip = host.findArrangeClip (clipId);
    if (clip == nullptr || clip->audio == nullptr)
        return;
    const int track = trackAtY (at.y);
    ArrangeRegion r;
    r.id = newArrangeRegionId();
    r.clip = clipId;
    r.name = clip->name;
    r.track = track;
    r.beat = snapBeat (beatAtX (at.x));
    if (!host.getArrangement().addRegion (r))
    {
        host.setArrangeStatus ("That track is full.", StatusKind::failure);
        return;
    }
    selectedRegionId = r.id;
    host.setArrangeStatus ("Track " + juce::String (track + 1) + ": " + r.name + ".");
    repaint();
}

void ArrangeView::showLoop()
{
    loopButton.setToggleState (model().arrangeLoop, juce::dontSendNotification);
}

// The ruler is tested first, then the regions. A click on a region selects it and starts a move, a
// popup click removes it, and a click beside them clears the selection.
void ArrangeView::mouseDown (const juce::MouseEvent& e)
{
    const auto& m = model();
    const auto g = geometry();
    const float x = e.position.x, y = e.position.y;
    if (x >= g.lanesLeft && x < g.lanesLeft + g.laneWidth && y >= g.rulerTop && y < g.rulerTop + g.rulerHeight)
    {
        draggingLoop = true;
        // The anchor stays put for the whole drag, so the loop can grow to either side of it. A
        // plain click already sets one bar: at beat 8 with 4 beats to the bar, 8 to 12.
        loopAnchor = snapBeat (beatAtX (x));
        host.getArrangement().setLoopRange (std::max (loopAnchor, 0.0), loopAnchor + std::max (barBeats(), 0.25),
                                            false);
        // Reads the loop switch back from the model after the range is set, so the button is right
        // without waiting for the timer.
        showLoop();
        repaint();
        return;
    }
    const int hit = regionAt (e.position);
    if (hit < 0)
        selectedRegionId = {};
    else if (e.mods.isPopupMenu())
    {
        // The id is copied, because removing the region destroys the string it came from.
        const auto id = m.arrangeRegions[(size_t)hit].id;
        selectedRegionId = {};
        host.getArrangement().removeRegion (id);
    }
    else
    {
        selectedRegionId = m.arrangeRegions[(size_t)hit].id;
        draggingRegion = true;
        // Remembers where in the region the mouse took hold. Grabbed at beat 18, a region at 16
        // has an offset of 2, so it does not jump its start to the mouse.
        grabOffset = beatAtX (x) - m.arrangeRegions[(size_t)hit].beat;
    }
    repaint();
}

void ArrangeView::mouseDrag (const juce::MouseEvent& e)
{
    if (draggingLoop)
    {
        const double b = snapBeat (beatAtX (e.position.x));
        const double from = std::min (loopAnchor, b);
        double to = std::max (loopAnchor, b);
        // Both ends are snapped, so this happens when the mouse is back on the anchor's beat; the
        // loop then becomes one bar instead of empty.
        if (from + 0.25 > to)
            to = from + std::max (barBeats(), 0.25);
        host.getArrangement().setLoopRange (from, to, false);
        showLoop();
        repaint();
    }
    else if (draggingRegion)
    {
        // The region may have been removed during the drag. Ending the move here means mouseUp has
        // nothing left to place.
        if (findRegion (selectedRegionId) < 0)
        {
            draggingRegion = false;
            return;
        }
        // The beat is not snapped while moving, so the region follows the mouse smoothly; mouseUp
        // does the snapping. The limits keep its start within the lanes, up to 127.75 of 128
        // beats.
        const double beat = std::clamp (beatAtX (e.position.x) - grabOffset, 0.0, std::max (totalBeats() - 0.25, 0.0));
        host.getArrangement().moveRegion (selectedRegionId, trackAtY (e.position.y), beat, false);
        repaint();
    }
}

// Closes the drag with the last argument true, where the steps on the way passed false. For a loop
// that is the range the model already holds; for a region it is the snapped beat, so one left at
// 23.3 lands on 23.
void ArrangeView::mouseUp (const juce::MouseEvent&)
{
    const auto& m = model();
    if (draggingLoop)
    {
        draggingLoop = false;
        host.getArrangement().setLoopRange (m.loopFrom, m.loopTo, true);
    }
    else if (draggingRegion)
    {
        draggingRegion = false;
        const int i = findRegion (selectedRegionId);
        if (i >= 0)
        {
            const auto& r = m.arrangeRegions[(size_t)i];
            host.getArrangement().moveRegion (r.id, r.track, snapBeat (r.beat), true);
        }
        else
            host.getArrangement().saveArrangement();
        repaint();
    }
}

// Sets the buttons from the model without notification, so no click handler runs and nothing is
// sent back to the engine as an edit.
void ArrangeView::timerCallback()
{
    const auto& m = model();
    const bool playing = host.getArrangement().isPlaying();
    playButton.setToggleState (playing, juce::dontSendNotification);
    loopButton.setToggleState (m.arrangeLoop, juce::dontSendNotification);
    recButton.setToggleState (host.isArmedRecording(), juce::dontSendNotification);
    for (int t = 0; t < 8; ++t)
    {
        armButtons[(size_t)t].setToggleState (m.trackArm[(size_t)t], juce::dontSendNotification);
        muteButtons[(size_t)t].setToggleState (m.trackMute[(size_t)t], juce::dontSendNotification);
        soloButtons[(size_t)t].setToggleState (m.trackSolo[(size_t)t], juce::dontSendNotification);
        monoButtons[(size_t)t].setToggleState (m.trackMono[(size_t)t], juce::dontSendNotification);
        const juce::String monoText = m.trackMono[(size_t)t] ? "1" : "2";
        // The text is set only when it differs, to spare the button needless work on each tick.
        if (monoButtons[(size_t)t].getButtonText() != monoText)
            monoButtons[(size_t)t].setButtonText (monoText);
        for (int k = 0; k < 7; ++k)
            toolButtons[(size_t)t][(size_t)k].setToggleState (
                isDeviceOn (m.trackTools[(size_t)t], trackToolOrder[(size_t)k]), juce::dontSendNotification);
    }
    // Also catches an editor opened, closed or changed from outside this view.
    refreshToolEditor();
    // Only the playhead and a running recording need steady painting; other changes made here call
    // repaint themselves.
    if (playing || host.isArmedRecording())
        repaint();
}
