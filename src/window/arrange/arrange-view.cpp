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

juce::String percentText (float v)
{
    return juce::String (juce::roundToInt (v * 100.0f)) + "%";
}

juce::String delayNoteText (float v)
{
    static const char* const names[12] = {"1/16", "1/16T", "1/16.", "1/8", "1/8T", "1/8.",
                                          "1/4",  "1/4T",  "1/4.",  "1/2", "1/2.", "1/1"};
    return names[std::clamp (juce::roundToInt (v * 11.0f), 0, 11)];
}

juce::String arpPatternText (float v)
{
    static const char* const names[8] = {"Up", "Down", "Up Down", "Down Up", "Octave", "Fifths", "Random", "Custom"};
    return names[std::clamp (juce::roundToInt (v), 0, 7)];
}

juce::String arpRateText (float v)
{
    static const char* const names[6] = {"1/4", "1/8", "1/16", "1/32", "1/8T", "1/16T"};
    return names[std::clamp (juce::roundToInt (v), 0, 5)];
}

juce::String eqTypeText (int type)
{
    static const char* const names[6] = {"Bell", "Notch", "Low cut", "High cut", "Low shelf", "High shelf"};
    return type < 0 ? juce::String ("Bell") : juce::String (names[std::min (type, 5)]);
}

void noFocus (juce::Button& b)
{
    b.setWantsKeyboardFocus (false);
    b.setMouseClickGrabsKeyboardFocus (false);
}
} // namespace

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
        knob.onValueChange = [this, k] (float v)
        {
            if (!editorUpdating)
                host.setTrackToolValue (k, v);
        };
        knob.onDragEnd = [this]
        {
            if (!editorUpdating)
                host.getArrangement().saveArrangement();
        };
    }
    startTimer (66);
}

ArrangeView::~ArrangeView()
{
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

double ArrangeView::totalBeats() const
{
    return 32.0 * barBeats();
}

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

double ArrangeView::beatAtX (double x) const
{
    const auto g = geometry();
    return std::clamp ((x - g.lanesLeft) / std::max ((double)g.laneWidth, 1.0), 0.0, 1.0) * totalBeats();
}

double ArrangeView::xOfBeat (double beat) const
{
    const auto g = geometry();
    return beat / totalBeats() * g.laneWidth + g.lanesLeft;
}

double ArrangeView::snapBeat (double beat) const
{
    return std::clamp (std::round (beat), 0.0, std::max (totalBeats() - 0.25, 1.0));
}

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

double ArrangeView::regionLengthBeats (const ArrangeRegion& region) const
{
    double seconds = 0.5;
    if (const auto* clip = host.findArrangeClip (region.clip))
        if (clip->audio != nullptr && clip->sampleRate > 0.0 && clip->audio->getNumSamples() > 0)
        {
            const int n = clip->audio->getNumSamples();
            const int start = std::clamp (clip->cropStart, 0, n - 1);
            const int end = std::max (start + 1, std::min (n, clipSelectionEnd (*clip)));
            seconds = (end - start) / clip->sampleRate;
        }
    const double tempo = std::clamp (host.getArrangeTempo(), 20.0, 300.0);
    return seconds * tempo / 60.0;
}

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

void ArrangeView::resized()
{
    const int w = getWidth(), h = getHeight();
    const int bh = std::max (std::min (h, 32) - 8, 0);
    int x = 8;
    for (auto* b : {&playButton, &stopButton, &loopButton, &recButton})
    {
        const int want = b == &playButton ? 58 : b == &recButton ? 42 : 52;
        const int width = std::clamp (w - 8 - x, 0, want);
        b->setBounds (x, 4, width, bh);
        x += width + 6;
    }

    const int top = editorOpen() ? 140 : 32;
    const int avail = std::max (h - top - 8, 0);
    const int ruler = std::min (avail, 14);
    const int lane = (avail - ruler) / 8;
    const int step = std::max (lane, 1);
    const int bhRow = lane < 3 ? 0 : lane - 2;
    const int headerRight = 8 + std::min (std::max (w - 16, 0), 372);
    for (int t = 0; t < 8; ++t)
    {
        const int y = top + ruler + 5 + t * step;
        armButtons[(size_t)t].setBounds (24, y, 22, bhRow);
        muteButtons[(size_t)t].setBounds (48, y, 22, bhRow);
        soloButtons[(size_t)t].setBounds (72, y, 22, bhRow);
        monoButtons[(size_t)t].setBounds (96, y, 22, bhRow);
        int tx = 124;
        for (int k = 0; k < 7; ++k)
        {
            const int width = std::clamp (headerRight - tx, 0, 34);
            toolButtons[(size_t)t][(size_t)k].setBounds (tx, y, width, bhRow);
            tx += width + 2;
        }
    }
    layoutEditor();
}

void ArrangeView::layoutEditor()
{
    const int w = getWidth();
    if (!editorOpen())
    {
        typeButton.setBounds ({});
        for (auto& b : modeButtons)
            b.setBounds ({});
        for (auto& k : knobs)
            k.setBounds ({});
        return;
    }
    int x = 158;
    if (typeShown)
    {
        const int width = std::max (0, std::min (w - 166, 78));
        typeButton.setBounds (158, 34, width, 22);
        x = 158 + width + 4;
    }
    for (int i = 0; i < 8; ++i)
    {
        auto& b = modeButtons[(size_t)i];
        if (i >= shownModes)
        {
            b.setBounds ({});
            continue;
        }
        const int width = std::clamp (w - 8 - x, 0, 46);
        b.setBounds (x, 34, width, 22);
        x += width + 4;
    }
    const int n = shownKnobs;
    const int width = n > 0 ? std::max (0, (w - 16 - 8 * (n - 1)) / n) : 0;
    for (int k = 0; k < 5; ++k)
        knobs[(size_t)k].setBounds (k < n ? juce::Rectangle<int> (8 + k * (width + 8), 58, width, 80)
                                          : juce::Rectangle<int>());
}

void ArrangeView::toolsChanged()
{
    refreshToolEditor();
    resized();
    repaint();
}

void ArrangeView::buildEditor()
{
    const auto& m = model();
    const auto& t = m.trackTools[(size_t)editor().openToolTrack];
    editorUpdating = true;
    typeButton.setVisible (false);
    for (auto& b : modeButtons)
        b.setVisible (false);
    for (auto& k : knobs)
    {
        k.setVisible (false);
        k.textFromValue = nullptr;
        k.setSnap (0.0f);
    }
    typeShown = false;
    shownModes = 0;
    shownKnobs = 0;

    auto modes = [this] (std::initializer_list<const char*> names)
    {
        int i = 0;
        for (auto* name : names)
        {
            modeButtons[(size_t)i].setButtonText (name);
            modeButtons[(size_t)i].setVisible (true);
            ++i;
        }
        shownModes = i;
    };
    using TextFn = std::function<juce::String (float)>;
    const TextFn percent = percentText;
    const auto two = [] (const char* unit)
    { return TextFn ([unit] (float v) { return formatTwoDecimals (v) + unit; }); };
    auto knob =
        [this] (const char* caption, float lo, float hi, float step, float reset, TextFn text, float snap = 0.0f)
    {
        auto& k = knobs[(size_t)shownKnobs++];
        k.setLabel (caption);
        k.setRange (lo, hi, step, reset);
        k.setSnap (snap);
        k.textFromValue = std::move (text);
        k.setVisible (true);
    };

    switch (*editor().openTool)
    {
    case ChainDevice::eq:
        typeShown = true;
        typeButton.setVisible (true);
        modes ({"1", "2", "3", "4", "5", "6", "7", "8"});
        knob ("Hz", 0.0f, 1.0f, 0.01f, (float)eqHzToNorm (1000.0), [] (float v) { return formatEqFrequency (v); });
        knob ("Gain", -12.0f, 12.0f, 0.1f, 0.0f, two (" dB"), 0.01f);
        knob ("Q", 0.1f, 10.0f, 0.1f, 0.7f, two (""));
        break;
    case ChainDevice::fx:
    {
        modes ({"Revb", "Delay", "Chor"});
        const int slot = std::clamp (editor().chosenFxSlot, 0, 2);
        knob ("Dry/Wet", 0.0f, 1.0f, 0.01f, 0.28f, percent);
        if (slot == 1)
            knob ("Time", 0.0f, 1.0f, 0.01f, 6.0f / 11.0f, delayNoteText);
        else
            knob (slot == 0 ? "Size" : "Rate", 0.0f, 1.0f, 0.01f, 0.55f, percent);
        knob (slot == 0 ? "Tone" : slot == 1 ? "Repeat" : "Depth", 0.0f, 1.0f, 0.01f, 0.35f, percent);
        break;
    }
    case ChainDevice::glitch:
        modes ({"Stut", "Rev", "Crush", "Gate"});
        if (t.glitch.glitchKind == 3)
        {
            knob ("Bits", 0.0f, 1.0f, 0.01f, 0.2f, percent);
            knob ("Rate", 0.0f, 1.0f, 0.01f, 0.7f, percent);
        }
        else if (t.glitch.glitchKind == 4)
        {
            knob ("Threshold", 0.0f, 1.0f, 0.01f, 0.5f,
                  [] (float v) { return juce::String (juce::roundToInt (v * 80.0f - 80.0f)) + " dB"; });
            knob ("Release", 0.0f, 1.0f, 0.01f, 0.5f,
                  [] (float v) { return formatMillisecondsText (5.0 * std::pow (400.0, (double)v)); });
        }
        else if (t.glitch.glitchKind != 2)
        {
            knob ("Size", 0.0f, 1.0f, 0.01f, 0.2f, percent);
            knob ("Dry/Wet", 0.0f, 1.0f, 0.01f, 0.7f, percent);
        }
        break;
    case ChainDevice::dynamics:
        knob ("Thresh", -48.0f, 0.0f, 0.1f, -18.0f, two (" dB"), 0.01f);
        knob ("Ratio", 1.0f, 20.0f, 0.1f, 4.0f, two (":1"));
        knob ("Attack", 0.2f, 80.0f, 0.5f, 12.0f, two (" ms"), 0.01f);
        knob ("Release", 10.0f, 500.0f, 1.0f, 140.0f, two (" ms"), 0.01f);
        knob ("Gain", 0.0f, 24.0f, 0.1f, 0.0f, two (" dB"));
        break;
    case ChainDevice::limiter:
        knob ("Thresh", -24.0f, 0.0f, 0.1f, -3.0f, two (" dB"), 0.01f);
        knob ("Release", 10.0f, 500.0f, 1.0f, 80.0f, two (" ms"), 0.01f);
        knob ("Ceiling", -12.0f, 0.0f, 0.1f, -0.3f, two (" dB"), 0.01f);
        break;
    case ChainDevice::drive:
        knob ("Drive", 0.0f, 1.0f, 0.01f, 0.35f, percent);
        knob ("Filter", 0.0f, 1.0f, 0.01f, 0.75f, percent);
        knob ("Dry/Wet", 0.0f, 1.0f, 0.01f, 0.8f, percent);
        break;
    case ChainDevice::arp:
        knob ("Pattern", 0.0f, 7.0f, 1.0f, 0.0f, arpPatternText);
        knob ("Rate", 0.0f, 5.0f, 1.0f, 2.0f, arpRateText);
        knob ("Octaves", 1.0f, 4.0f, 1.0f, 2.0f, [] (float v) { return juce::String (juce::roundToInt (v)); });
        knob ("Gate", 0.15f, 1.0f, 0.01f, 0.7f, percent);
        break;
    default:
        break;
    }
    editorUpdating = false;
}

void ArrangeView::refreshEditorValues()
{
    const auto& m = model();
    const auto& t = m.trackTools[(size_t)editor().openToolTrack];
    float values[5] = {};
    switch (*editor().openTool)
    {
    case ChainDevice::eq:
    {
        const auto& b = t.eq.bands[std::clamp (editor().chosenEqBand, 0, 7)];
        values[0] = (float)eqHzToNorm (b.hz);
        values[1] = b.db;
        values[2] = b.q;
        for (int i = 0; i < 8; ++i)
            modeButtons[(size_t)i].setToggleState (t.eq.bands[i].on, juce::dontSendNotification);
        typeButton.setButtonText (eqTypeText (b.type));
        break;
    }
    case ChainDevice::fx:
    {
        const FxSlotSettings* s[3] = {&t.fx.reverb, &t.fx.delay, &t.fx.chorus};
        const auto& slot = *s[std::clamp (editor().chosenFxSlot, 0, 2)];
        values[0] = slot.mix;
        values[1] = slot.a;
        values[2] = slot.b;
        for (int i = 0; i < 3; ++i)
            modeButtons[(size_t)i].setToggleState (s[i]->on, juce::dontSendNotification);
        break;
    }
    case ChainDevice::glitch:
        values[0] = t.glitch.glitchA;
        values[1] = t.glitch.glitchB;
        for (int i = 0; i < 4; ++i)
            modeButtons[(size_t)i].setToggleState (t.glitch.glitchOn && t.glitch.glitchKind == i + 1,
                                                   juce::dontSendNotification);
        break;
    case ChainDevice::dynamics:
        values[0] = t.comp.compThreshold;
        values[1] = t.comp.compRatio;
        values[2] = t.comp.compAttack;
        values[3] = t.comp.compRelease;
        values[4] = t.comp.compMakeup;
        break;
    case ChainDevice::limiter:
        values[0] = t.limiter.limitThreshold;
        values[1] = t.limiter.limitRelease;
        values[2] = t.limiter.limitCeiling;
        break;
    case ChainDevice::drive:
        values[0] = t.drive.driveAmount;
        values[1] = t.drive.driveFilter;
        values[2] = t.drive.driveMix;
        break;
    case ChainDevice::arp:
        values[0] = (float)t.arp.pattern;
        values[1] = (float)t.arp.rate;
        values[2] = (float)t.arp.octaves;
        values[3] = t.arp.gate;
        break;
    default:
        break;
    }
    for (int k = 0; k < shownKnobs; ++k)
    {
        const float before = knobs[(size_t)k].getValue();
        knobs[(size_t)k].setValue (values[k], false);
        if (std::fabs (knobs[(size_t)k].getValue() - before) > 0.00005f)
            knobs[(size_t)k].repaint();
    }
}

void ArrangeView::refreshToolEditor()
{
    if (!editorOpen())
    {
        editorUpdating = true;
        typeButton.setVisible (false);
        for (auto& b : modeButtons)
            b.setVisible (false);
        for (auto& k : knobs)
            k.setVisible (false);
        editorUpdating = false;
        if (editorBuilt)
        {
            editorBuilt = false;
            editorSignature = {};
            layoutEditor();
        }
        return;
    }
    const auto& m = model();
    const auto& t = m.trackTools[(size_t)editor().openToolTrack];
    Signature s{editor().openTool,   editor().chosenEqBand, editor().chosenFxSlot,
                t.glitch.glitchKind, t.arp.pattern,         t.arp.rate};
    if (!editorBuilt || !(s == editorSignature))
    {
        editorSignature = s;
        editorBuilt = true;
        buildEditor();
        resized();
    }
    editorUpdating = true;
    refreshEditorValues();
    editorUpdating = false;
}

bool ArrangeView::isInterestedInDragSource (const SourceDetails& details)
{
    return isClipDrag (details.description.toString());
}

void ArrangeView::itemDropped (const SourceDetails& details)
{
    dropClip (draggedClipId (details.description.toString()), details.localPosition);
}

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

void ArrangeView::mouseDown (const juce::MouseEvent& e)
{
    const auto& m = model();
    const auto g = geometry();
    const float x = e.position.x, y = e.position.y;
    if (x >= g.lanesLeft && x < g.lanesLeft + g.laneWidth && y >= g.rulerTop && y < g.rulerTop + g.rulerHeight)
    {
        draggingLoop = true;
        loopAnchor = snapBeat (beatAtX (x));
        host.getArrangement().setLoopRange (std::max (loopAnchor, 0.0), loopAnchor + std::max (barBeats(), 0.25),
                                            false);
        showLoop();
        repaint();
        return;
    }
    const int hit = regionAt (e.position);
    if (hit < 0)
        selectedRegionId = {};
    else if (e.mods.isPopupMenu())
    {
        const auto id = m.arrangeRegions[(size_t)hit].id;
        selectedRegionId = {};
        host.getArrangement().removeRegion (id);
    }
    else
    {
        selectedRegionId = m.arrangeRegions[(size_t)hit].id;
        draggingRegion = true;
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
        if (from + 0.25 > to)
            to = from + std::max (barBeats(), 0.25);
        host.getArrangement().setLoopRange (from, to, false);
        showLoop();
        repaint();
    }
    else if (draggingRegion)
    {
        if (findRegion (selectedRegionId) < 0)
        {
            draggingRegion = false;
            return;
        }
        const double beat = std::clamp (beatAtX (e.position.x) - grabOffset, 0.0, std::max (totalBeats() - 0.25, 0.0));
        host.getArrangement().moveRegion (selectedRegionId, trackAtY (e.position.y), beat, false);
        repaint();
    }
}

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
        if (monoButtons[(size_t)t].getButtonText() != monoText)
            monoButtons[(size_t)t].setButtonText (monoText);
        for (int k = 0; k < 7; ++k)
            toolButtons[(size_t)t][(size_t)k].setToggleState (
                isDeviceOn (m.trackTools[(size_t)t], trackToolOrder[(size_t)k]), juce::dontSendNotification);
    }
    refreshToolEditor();
    if (playing || host.isArmedRecording())
        repaint();
}
