#include "window/clips/strip-controls.h"

#include "clips/waveform-overview.h"
#include "rig/memory-settings.h"
#include "rig/message-loop.h"
#include "rig/status-record.h"
#include "rig/test-environment.h"
#include "ui/accent-colours.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace
{
constexpr double stripRate = 48000.0;

// A stereo tone that swells and fades, so the wave has a shape to look at.
SharedAudioBuffer makeTone (int frames)
{
    auto audio = makeSharedBuffer (2, frames);
    for (int i = 0; i < frames; ++i)
    {
        const double t = i / stripRate;
        const float env = (float)(0.15 + 0.8 * std::abs (std::sin (juce::MathConstants<double>::pi * t / 1.5)));
        const float v = env * (float)std::sin (2.0 * juce::MathConstants<double>::pi * 3.0 * t);
        audio->setSample (0, i, v);
        audio->setSample (1, i, v * 0.9f);
    }
    return audio;
}

ClipRecord makeClip (const juce::String& id, int frames)
{
    ClipRecord clip;
    clip.id = id;
    clip.name = "Swell";
    clip.state = ClipState::ready;
    clip.sampleRate = stripRate;
    clip.channels = 2;
    clip.audio = makeTone (frames);
    clip.lengthSeconds = frames / stripRate;
    clip.overview = makeWaveformPoints (*clip.audio);
    reclassClip (clip);
    return clip;
}

juce::MouseEvent stripEvent (juce::Component& c, juce::Point<float> at, juce::Point<float> downAt,
                             juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &c, &c, now, downAt, now, 1, false);
}

// A press at one x, drags through the others, a release at the last; y in the wave area.
void dragAcross (WaveformStrip& strip, std::initializer_list<float> xs)
{
    const float y = strip.geometry().waveArea().getCentreY();
    const juce::Point<float> down (*xs.begin(), y);
    strip.mouseDown (stripEvent (strip, down, down));
    for (float x : xs)
        strip.mouseDrag (stripEvent (strip, {x, y}, down));
    strip.mouseUp (stripEvent (strip, {*(xs.end() - 1), y}, down, {}));
}

// The wave module's place: it keeps the strip the controls put there, in a window-sized parent.
struct WaveHost final : ModuleHost
{
    void installModulePanel (int module, std::unique_ptr<juce::Component> panel) override
    {
        if (module != Module::wave)
            return;
        window.addAndMakeVisible (*panel);
        wave = std::move (panel);
    }
    void hintOnHover (juce::Component&, const juce::String&) override {}
    juce::Component& getWindowComponent() override { return window; }
    juce::Component window;
    std::unique_ptr<juce::Component> wave;
};

// What the preview tells the strip, set by each test.
struct FakePreview
{
    bool playing = false;
    juce::String clipId;
    double position = 0.0;
    juce::StringArray started;
};

// The strip controls on a clip list of their own, with no window and no engine: the window's
// list listener is a forward to clipsChanged.
class StripControlsTest : public ::testing::Test, private ClipList::Listener
{
protected:
    void SetUp() override
    {
        StripControls::Links links;
        links.preview.isPlaying = [this] { return preview.playing; };
        links.preview.clipId = [this] { return preview.clipId; };
        links.preview.position = [this] { return preview.position; };
        links.preview.playFromStart = [this] (const juce::String& id) { preview.started.add (id); };
        links.analyzeClip = [this] (const juce::String& id) { analyzed.add (id); };
        links.isRunning = [this] { return running; };
        host.window.setSize (1280, 800);
        stripControls = std::make_unique<StripControls> (list, settings, status, host, startBox, endBox, links);
        list.addListener (this);
        list.add (makeClip ("clip-a", (int)stripRate * 10));
        list.add (makeClip ("clip-b", (int)stripRate * 3));
        list.setCurrentRow (0);
        strip().setBounds (0, 0, 1216, 152);
    }

    void TearDown() override
    {
        list.removeListener (this);
        stripControls.reset();
    }

    void clipListChanged (bool) override { stripControls->clipsChanged(); }

    StripControls& controls() { return *stripControls; }
    WaveformStrip& strip() { return controls().getStrip(); }
    // The first clip as it is now, to read (tests change it through the list).
    const ClipRecord& clip() { return list.getRecords()[0]; }
    void editClip (const std::function<void (ClipRecord&)>& change)
    {
        list.update ("clip-a", change, ClipList::Change::shown);
    }
    bool undo()
    {
        juce::String said;
        return list.getHistory().undo (list.editRecords(), said);
    }
    float xAt (int sample) { return (float)strip().geometry().xForSample (sample); }
    double samplesPerPixel() { return strip().getVisibleLength() / (double)strip().geometry().waveWidth(); }

    juce::ScopedJuceInitialiser_GUI gui;
    ClipList list;
    MemorySettings settings;
    StatusRecord status;
    WaveHost host;
    juce::TextEditor startBox, endBox;
    FakePreview preview;
    juce::StringArray analyzed;
    bool running = true;
    rig::TempFolder root;
    std::unique_ptr<StripControls> stripControls;
};
} // namespace

TEST_F (StripControlsTest, StripFollowsTheCurrentClip)
{
    EXPECT_EQ (controls().getShownKind(), "clip-a");
    EXPECT_EQ (strip().getTotalLength(), clipAudioLength (clip()));
    EXPECT_TRUE (strip().getTrimToggle().isEnabled());
    list.setCurrentRow (1);
    EXPECT_EQ (strip().getTotalLength(), (int)stripRate * 3);
    list.setCurrentRow (-1);
    EXPECT_FALSE (strip().hasShownContent());
    EXPECT_FALSE (strip().getTrimToggle().isEnabled());
}

TEST_F (StripControlsTest, CropDragIsOneUndoRecordWrittenAtTheEnd)
{
    const auto before = list.getHistory().undoCount();
    const int total = clipAudioLength (clip());
    const float startX = xAt (0), target = xAt (total / 4);
    const float y = strip().geometry().waveArea().getCentreY();
    const juce::Point<float> down (startX + 2.0f, y);
    preview.playing = true; // the dragged clip previews: it plays again from the new start
    preview.clipId = "clip-a";

    strip().mouseDown (stripEvent (strip(), down, down));
    for (int step = 1; step <= 20; ++step)
        strip().mouseDrag (stripEvent (strip(), {startX + (target - startX) * step / 20.0f, y}, down));
    // During the drag the clip follows, but nothing is recorded yet.
    EXPECT_EQ (list.getHistory().undoCount(), before);
    EXPECT_NEAR (clip().cropStart, total / 4, samplesPerPixel() + 1.0);
    strip().mouseUp (stripEvent (strip(), {target, y}, down, {}));

    EXPECT_EQ (list.getHistory().undoCount(), before + 1);
    EXPECT_EQ (clipSelectionEnd (clip()), total);
    EXPECT_NEAR (clip().lengthSeconds, (total - clip().cropStart) / stripRate, 1e-9);
    EXPECT_EQ (strip().getCropStart(), clip().cropStart);
    EXPECT_TRUE (status.last.contains (" s  -  "));
    EXPECT_EQ (preview.started, juce::StringArray ("clip-a"));
    EXPECT_EQ (analyzed, juce::StringArray ("clip-a")); // its analysis follows the crop

    // The end handle, dragged past the start, stops 5 ms after it.
    dragAcross (strip(), {xAt (total) - 1.0f, xAt (total / 8)});
    EXPECT_EQ (list.getHistory().undoCount(), before + 2);
    EXPECT_EQ (clip().cropEnd - clip().cropStart, 240);

    ASSERT_TRUE (undo());
    ASSERT_TRUE (undo());
    EXPECT_EQ (clipSelectionStart (clip()), 0);
    EXPECT_EQ (clipSelectionEnd (clip()), total);
}

TEST_F (StripControlsTest, FadeDragIsOneUndoRecordWithinHalfTheCrop)
{
    strip().getFadeToggle().setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (strip().isFadeMode());
    EXPECT_FALSE (strip().isTrimOn()); // Fade switches Trim off and says so
    EXPECT_TRUE (status.last.startsWith ("Trim off"));

    const auto before = list.getHistory().undoCount();
    const int total = clipAudioLength (clip());
    dragAcross (strip(), {xAt (0) + 3.0f, xAt (total / 10), xAt (total / 5)});
    EXPECT_EQ (list.getHistory().undoCount(), before + 1);
    EXPECT_NEAR (clip().fadeIn, total / 5, samplesPerPixel() + 1.0);
    EXPECT_EQ (clip().fadeOut, 0);

    // The fade-out handle dragged far left stops at half the crop.
    dragAcross (strip(), {xAt (total) - 3.0f, xAt (0) + 20.0f});
    EXPECT_EQ (list.getHistory().undoCount(), before + 2);
    EXPECT_EQ (clip().fadeOut, total / 2);
    EXPECT_EQ (strip().getFadeOut(), total / 2);

    ASSERT_TRUE (undo());
    EXPECT_EQ (clip().fadeOut, 0);
    EXPECT_NEAR (clip().fadeIn, total / 5, samplesPerPixel() + 1.0);
}

TEST_F (StripControlsTest, LoopSwitchIsOneUndoRecordAndSetsTheLengthClass)
{
    const auto before = list.getHistory().undoCount();
    controls().setLoopOn (true);
    EXPECT_TRUE (clip().loop);
    EXPECT_EQ (clip().kind, "loop");
    EXPECT_EQ (status.last, "Looping the cropped section.");
    controls().setLoopOn (false);
    EXPECT_EQ (clip().kind, "medium");
    EXPECT_EQ (list.getHistory().undoCount(), before + 2);
}

TEST_F (StripControlsTest, ZoomAndPanStayWithinTheSound)
{
    const int total = strip().getTotalLength();
    const int anchor = total / 3;
    int steps = 0;
    while (strip().getVisibleLength() > std::max (strip().getWidth(), 256) && steps < 100)
    {
        const float anchorX = xAt (anchor);
        controls().zoomWaveform (anchor, true);
        EXPECT_NEAR (xAt (anchor), anchorX, 1.0f); // the anchor keeps its place
        ++steps;
    }
    EXPECT_EQ (strip().getVisibleLength(), std::max (strip().getWidth(), 256));
    EXPECT_TRUE (strip().isZoomed());
    EXPECT_EQ (status.last, "Zoomed in.");
    const int smallest = strip().getVisibleLength();
    controls().zoomWaveform (anchor, true);
    EXPECT_EQ (strip().getVisibleLength(), smallest);

    controls().panWaveform (total * 2);
    EXPECT_EQ (strip().getVisibleStart() + strip().getVisibleLength(), total);
    controls().panWaveform (-total * 2);
    EXPECT_EQ (strip().getVisibleStart(), 0);

    // A crop edge dragged in a zoomed view may leave it; the handle stays pinned inside.
    EXPECT_DOUBLE_EQ (strip().geometry().endHandleX(), strip().geometry().waveWidth() + 7.0);

    for (int i = 0; i < 100 && strip().isZoomed(); ++i)
        controls().zoomWaveform (anchor, false);
    EXPECT_FALSE (strip().isZoomed());
    EXPECT_EQ (status.last, "The whole wave is visible.");
    controls().panWaveform (1000); // the whole sound in view: nothing to pan
    EXPECT_EQ (strip().getVisibleStart(), 0);

    // The zoom survives a refresh of the same clip and resets for another one.
    controls().zoomWaveform (anchor, true);
    list.changed (false);
    EXPECT_TRUE (strip().isZoomed());
    list.setCurrentRow (1);
    EXPECT_FALSE (strip().isZoomed());
}

TEST_F (StripControlsTest, PlayheadMovesRepaintOnlyNarrowColumns)
{
    controls().updatePlayhead(); // nothing previews: hidden
    EXPECT_EQ (strip().getPlayheadPixel(), -1);

    auto image = strip().createComponentSnapshot (strip().getLocalBounds(), true, 1.0f);
    const int builds = strip().getStaticLayerBuilds();
    strip().setPlayheadPosition (0.25f, false);
    image = strip().createComponentSnapshot (strip().getLocalBounds(), true, 1.0f);
    for (int step = 1; step <= 10; ++step)
    {
        strip().setPlayheadPosition (0.25f + step * 0.001f, false);
        const auto area = strip().getLastPlayheadRepaint();
        EXPECT_FALSE (area.isEmpty()) << step;
        EXPECT_LE (area.getWidth(), 16) << step;
        EXPECT_GE (area.getHeight(), (int)strip().geometry().waveArea().getHeight());
        image = strip().createComponentSnapshot (strip().getLocalBounds(), true, 1.0f);
    }
    // Playhead moves never rebuild the cached wave.
    EXPECT_GT (builds, 0);
    EXPECT_EQ (strip().getStaticLayerBuilds(), builds);
}

TEST (StripComponentTest, OneHourContentKeepsHandlesAndPlayheadInside)
{
    juce::ScopedJuceInitialiser_GUI gui;
    WaveformStrip strip;
    strip.setBounds (0, 0, 3856, 152);
    const int hour = 3600 * 48000;
    strip.setContent (std::vector<float> (480, 0.5f), hour, hour - 48000, hour, false, "Hour", false, true);
    strip.setPlayheadPosition (1.0f, true);
    EXPECT_GE (strip.getPlayheadPixel(), 8);
    EXPECT_LE (strip.getPlayheadPixel(), 8 + 3840);
    const auto g = strip.geometry();
    EXPECT_GE (g.startHandleX(), 8.0);
    EXPECT_LE (g.endHandleX(), 8.0 + 3840.0);
    EXPECT_GT (g.startHandleX(), 3800.0);
    strip.setFades (hour, hour); // clamped to half the one-second crop
    EXPECT_EQ (strip.getFadeIn(), 24000);
    EXPECT_GE (g.fadeInHandleX(), 8.0);
}

// A long sound's detail is drawn from its mono mix, many samples to a column: channels that
// cancel draw the centre line alone, channels that agree draw their swing.
TEST (StripComponentTest, ALongSoundsDetailIsItsMonoMix)
{
    juce::ScopedJuceInitialiser_GUI gui;
    WaveformStrip strip;
    strip.setBounds (0, 0, 1216, 152);
    const int total = 600000; // about 500 samples to a column
    auto sound = makeSharedBuffer (2, total);
    for (int i = 0; i < total; ++i)
    {
        const float v = 0.8f * (float)std::sin (i * 0.05);
        sound->setSample (0, i, v);
        sound->setSample (1, i, i < total / 2 ? -v : v);
    }
    strip.setAudio (sound);
    strip.setContent ({}, total, 0, total, false, "Mix", false, true);
    const auto shot = strip.createComponentSnapshot (strip.getLocalBounds(), true, 1.0f);
    const auto geo = strip.geometry();
    const auto area = geo.waveArea();
    const auto brightestIn = [&] (int fromSample, int toSample, double y)
    {
        float brightest = 0.0f;
        for (auto x = (int)geo.xForSample (fromSample); x < (int)geo.xForSample (toSample); ++x)
            brightest = std::max (brightest, shot.getPixelAt (x, (int)y).getBrightness());
        return brightest;
    };
    const double swing = area.getCentreY() - 0.6 * area.getHeight() / 2.0; // above the centre, within 0.8
    EXPECT_LT (brightestIn (total / 10, total * 4 / 10, swing), 0.3f) << "the cancelling half";
    EXPECT_GT (brightestIn (total * 6 / 10, total * 9 / 10, swing), 0.6f) << "the agreeing half";
}

// A fade ramp is drawn as the gain goes: up from the crop's start over the fade-in, down to the
// crop's end over the fade-out; the shade lies over what each fade takes away.
TEST (StripComponentTest, FadeRampsRiseAndFallAsTheGainDoes)
{
    juce::ScopedJuceInitialiser_GUI gui;
    WaveformStrip strip;
    strip.setBounds (0, 0, 1216, 152);
    const int total = 480000;
    strip.setContent (std::vector<float> (480, 0.0f), total, 0, total, false, "Quiet", false, true);
    strip.setFades (total / 4, total / 4);
    strip.getFadeToggle().setToggleState (true, juce::sendNotificationSync);
    const auto shot = strip.createComponentSnapshot (strip.getLocalBounds(), true, 1.0f);
    const auto geo = strip.geometry();
    const auto area = geo.waveArea();
    // The brightest pixel near a point: the 1.5 px ramp line is smoothed over its neighbours.
    const auto brightNear = [&shot] (double x, double y)
    {
        float brightest = 0.0f;
        for (int dx = -2; dx <= 2; ++dx)
            for (int dy = -2; dy <= 2; ++dy)
                brightest = std::max (brightest, shot.getPixelAt ((int)x + dx, (int)y + dy).getBrightness());
        return brightest;
    };
    // A quarter into each fade the gain is a quarter: a quarter of the way up from the bottom.
    const struct
    {
        const char* fade;
        double x;
    } points[] = {{"in", geo.xForSample (total / 16)}, {"out", geo.xForSample (total - total / 16)}};
    for (const auto& p : points)
    {
        const double onRamp = area.getBottom() - 0.25 * area.getHeight();
        const double mirrored = area.getY() + 0.25 * area.getHeight();
        EXPECT_GT (brightNear (p.x, onRamp), 0.7f) << p.fade;
        EXPECT_LT (brightNear (p.x, mirrored), 0.6f) << p.fade;
    }
}

// The strip with a crop, in trim mode (handles) and fade mode (fades), both with the
// playhead; written as "strip.png" to the test's folder (and to $STRIP_SCREENSHOT_DIR).
TEST_F (StripControlsTest, ScreenshotShowsHandlesFadesAndPlayhead)
{
    const int total = clipAudioLength (clip());
    auto& s = strip();
    s.setSize (1216, 152);
    editClip (
        [total] (ClipRecord& c)
        {
            StripEdits::applyCrop (c, total / 10, total * 8 / 10);
            c.fadeIn = total / 10;
            c.fadeOut = total / 8;
        });
    s.setPlayheadPosition (0.45f, true);
    const auto accent = Accents::get (1);

    const auto trimShot = s.createComponentSnapshot (s.getLocalBounds(), true, 1.0f);
    s.getFadeToggle().setToggleState (true, juce::sendNotificationSync);
    const auto fadeShot = s.createComponentSnapshot (s.getLocalBounds(), true, 1.0f);

    juce::Image both (juce::Image::ARGB, s.getWidth(), s.getHeight() * 2 + 4, true);
    {
        juce::Graphics g (both);
        g.fillAll (juce::Colours::darkgrey);
        g.drawImageAt (trimShot, 0, 0);
        g.drawImageAt (fadeShot, 0, s.getHeight() + 4);
    }
    const auto write = [&both] (const juce::File& file)
    {
        file.deleteFile();
        juce::FileOutputStream out (file);
        return out.openedOk() && juce::PNGImageFormat().writeImageToStream (both, out);
    };
    EXPECT_TRUE (write (root.get().getChildFile ("strip.png")));
    if (const char* dir = std::getenv ("STRIP_SCREENSHOT_DIR"))
        write (juce::File (juce::String (dir)).getChildFile ("strip.png"));

    const auto area = s.geometry().waveArea();
    const int midY = (int)area.getY() + 3;
    const auto geo = s.geometry();
    // Trim mode: the handle columns stand out from the shaded wave around them.
    const int startX = (int)std::floor (geo.startHandleX());
    const int endX = (int)std::floor (geo.endHandleX());
    EXPECT_GT (trimShot.getPixelAt (startX, midY).getBrightness(), 0.2f);
    EXPECT_GT (trimShot.getPixelAt (endX, midY).getBrightness(), 0.2f);
    EXPECT_LT (trimShot.getPixelAt (startX - 20, midY).getBrightness(), 0.1f); // shade, above the wave
    // The playhead column carries the accent colour in both shots.
    const int playX = (int)std::floor (geo.xForSample (0.45 * total));
    for (const auto* shot : {&trimShot, &fadeShot})
    {
        const auto p = shot->getPixelAt (playX, midY);
        EXPECT_NEAR (p.getRed(), accent.getRed(), 40);
        EXPECT_NEAR (p.getGreen(), accent.getGreen(), 40);
        EXPECT_NEAR (p.getBlue(), accent.getBlue(), 40);
    }
    // Fade mode: the fade end lines are bright and the handles are gone.
    const int fadeInEnd = (int)std::floor (geo.xForSample (total / 10 + total / 10));
    EXPECT_GT (fadeShot.getPixelAt (fadeInEnd, midY).getBrightness(), 0.8f);
}

TEST_F (StripControlsTest, TypedCropTimesApplyWithOneUndoRecord)
{
    auto& c = controls();
    const auto before = list.getHistory().undoCount();
    EXPECT_TRUE (c.getCropStartBox().isEnabled());
    EXPECT_EQ (c.getCropEndBox().getText(), "10.00");

    c.getCropStartBox().setText ("2.5", juce::dontSendNotification);
    c.setTimeField (true);
    EXPECT_EQ (clip().cropStart, 120000);
    EXPECT_EQ (strip().getCropStart(), 120000);
    EXPECT_EQ (c.getCropStartBox().getText(), "2.50");
    EXPECT_EQ (list.getHistory().undoCount(), before + 1);

    c.getCropStartBox().setText ("2.50", juce::dontSendNotification); // the same start again
    c.setTimeField (true);
    EXPECT_EQ (list.getHistory().undoCount(), before + 1);

    const struct
    {
        const char* text;
        bool isStart;
        const char* status;
    } refused[] = {{"1:75", true, "Type a time, such as 1.25 or 1:30."},
                   {"2,5", false, "Type a time, such as 1.25 or 1:30."},
                   {"-2", true, "Type a time, such as 1.25 or 1:30."},
                   {"10", true, "The end stays after the start."},
                   {"0:01", false, "The end stays after the start."}};
    for (const auto& r : refused)
    {
        (r.isStart ? c.getCropStartBox() : c.getCropEndBox()).setText (r.text, juce::dontSendNotification);
        c.setTimeField (r.isStart);
        EXPECT_EQ (status.last, r.status) << r.text;
        EXPECT_EQ (clip().cropStart, 120000) << r.text;
        EXPECT_EQ (clipSelectionEnd (clip()), 480000) << r.text;
    }
    EXPECT_EQ (c.getCropStartBox().getText(), "2.50"); // the boxes show the stored crop again
    EXPECT_EQ (list.getHistory().undoCount(), before + 1);

    c.getCropEndBox().setText ("1:30", juce::dontSendNotification); // past the clip: its length
    c.setTimeField (false);
    EXPECT_EQ (clipSelectionEnd (clip()), 480000);
}

TEST_F (StripControlsTest, PadGesturesAreOneDrumChangeEach)
{
    auto& c = controls();
    const auto sample = makeTone ((int)stripRate);
    int depth = 0, outerChanges = 0;
    float regionStart = -1.0f, regionLength = -1.0f, attack = -1.0f;
    c.instruments.readPad = [&] (int pad, StripPadView& view)
    {
        if (pad != 2)
            return false;
        view.sample = sample;
        view.rate = stripRate;
        view.name = "Kick";
        view.regionStart = 0.0f;
        view.regionLength = 1.0f;
        return true;
    };
    c.instruments.beginChange = [&] { ++depth; };
    c.instruments.endChange = [&]
    {
        if (--depth == 0)
            ++outerChanges;
    };
    c.instruments.applyPadRegion = [&] (int, float s, float l)
    {
        regionStart = s;
        regionLength = l;
    };
    c.instruments.setPadAttack = [&] (int, float seconds) { attack = seconds; };

    c.shownPad = 2;
    c.showPadInWaveform();
    EXPECT_EQ (c.getShownKind(), "pad-2");
    EXPECT_EQ (strip().getTotalLength(), (int)stripRate);
    EXPECT_TRUE (c.getCropStartBox().isEnabled()); // the boxes keep showing the selected clip

    const auto clipBefore = makeClipSnapshot (clip());
    dragAcross (strip(), {xAt (0) + 2.0f, xAt (12000)});
    EXPECT_EQ (depth, 0);
    EXPECT_EQ (outerChanges, 1);
    EXPECT_NEAR (regionStart, 0.25f, 0.002f);
    EXPECT_NEAR (regionStart + regionLength, 1.0f, 1e-6f);

    strip().getFadeToggle().setToggleState (true, juce::sendNotificationSync);
    const int cropStart = strip().getCropStart(); // the dragged crop stays shown
    dragAcross (strip(), {xAt (cropStart) + 2.0f, xAt (cropStart + 2400), xAt (cropStart + 4800)});
    EXPECT_EQ (depth, 0);
    EXPECT_EQ (outerChanges, 2);
    EXPECT_NEAR (attack, 0.1f, 0.002f);
    EXPECT_TRUE (clipMatchesSnapshot (clipBefore, clip())); // the selected clip is untouched

    EXPECT_TRUE (c.handlePadTransport (1));
    EXPECT_EQ (status.last, "Pad 3 stopped.");

    // A pad that cannot be read gives the strip back to the clip.
    c.shownPad = 5;
    c.showPadInWaveform();
    EXPECT_EQ (c.shownPad, -1);
    EXPECT_EQ (c.getShownKind(), "clip-a");
}

TEST_F (StripControlsTest, SamplerCropAndSlicesGoToTheSampler)
{
    auto& c = controls();
    StripSamplerView state;
    state.sample = makeTone ((int)stripRate * 2);
    state.rate = stripRate;
    state.name = "Pad";
    state.slices = {0};
    std::vector<int> slices;
    c.instruments.readSampler = [&] (StripSamplerView& view)
    {
        view = state;
        return true;
    };
    c.instruments.isSamplerOnAndReady = [] { return true; };
    c.instruments.setSamplerStartEnd = [&] (float s, float e)
    {
        state.startFraction = s;
        state.endFraction = e;
    };
    c.instruments.setSlices = [&] (std::vector<int> s) { slices = std::move (s); };

    c.samplerShown = true;
    c.refreshWaveformStrip();
    EXPECT_EQ (c.getShownKind(), "sampler");
    EXPECT_EQ (strip().getMarkers(), std::vector<int>{0});

    const int total = (int)stripRate * 2;
    dragAcross (strip(), {xAt (total) - 1.0f, xAt (total / 2)});
    EXPECT_NEAR (state.endFraction, 0.5f, 0.002f);
    EXPECT_EQ (status.last, "Sampler start 0%, end 50%.");

    const juce::Point<float> at (xAt (total / 4), strip().geometry().waveArea().getCentreY());
    strip().mouseDoubleClick (stripEvent (strip(), at, at));
    ASSERT_EQ (slices.size(), 2u);
    EXPECT_NEAR (slices[1], total / 4, samplesPerPixel() + 1.0);
    EXPECT_EQ (status.last, "2 slices. To Drums puts them on the pads.");

    c.setStripFades (1000, 1000); // the Sampler has no fades
    EXPECT_EQ (strip().getFadeIn(), 0);
}

TEST_F (StripControlsTest, LooperBeatIsDisplayOnly)
{
    auto& c = controls();
    StripBeatView beat;
    beat.buffer = makeTone ((int)stripRate);
    beat.rate = stripRate;
    beat.title = "Four";
    bool playing = false;
    int toggles = 0;
    c.instruments.readBeat = [&] (StripBeatView& view)
    {
        view = beat;
        return true;
    };
    c.instruments.isBeatWaveOn = [] { return true; };
    c.instruments.isBeatPlaying = [&] { return playing; };
    c.instruments.toggleBeatPlayback = [&]
    {
        ++toggles;
        playing = !playing;
    };

    c.beatShown = true;
    c.refreshWaveformStrip();
    EXPECT_EQ (c.getShownKind(), "beat");
    EXPECT_FALSE (strip().isLoopOn());
    c.setCropRange (100, 200);
    EXPECT_EQ (strip().getCropStart(), 0);
    EXPECT_TRUE (c.handlePadTransport (0));
    EXPECT_TRUE (c.handlePadTransport (0)); // already playing: no second start
    EXPECT_EQ (toggles, 1);
    EXPECT_TRUE (c.handlePadTransport (1));
    EXPECT_EQ (toggles, 2);

    beat.rate = 500.0; // below 1000 Hz: not shown, the clip comes back
    c.refreshWaveformStrip();
    EXPECT_EQ (c.getShownKind(), "clip-a");
    EXPECT_FALSE (c.handlePadTransport (0));
}

TEST_F (StripControlsTest, PlayheadFollowsThePreviewOfTheShownClip)
{
    editClip ([] (ClipRecord& c) { StripEdits::applyCrop (c, 48000, 480000); }); // counted from the crop start
    preview.playing = true;
    preview.clipId = "clip-a";
    preview.position = 2.0;
    controls().updatePlayhead();
    ASSERT_GE (strip().getPlayheadPixel(), 0);
    const auto geo = strip().geometry();
    const float offset = strip().getTopLevelComponent()->getLocalPoint (&strip(), juce::Point<float>()).x;
    EXPECT_NEAR (strip().getPlayheadExact() - offset, geo.xForSample (48000 + 2.0 * stripRate), 1.0);

    // Not running (the window is starting or closing): the playhead is left alone.
    strip().setPlayheadPosition (-1.0f, false);
    running = false;
    controls().updatePlayhead();
    EXPECT_EQ (strip().getPlayheadPixel(), -1);
    running = true;

    // Another clip previews, or another clip is selected: no playhead of this preview.
    preview.clipId = "clip-b";
    controls().updatePlayhead();
    EXPECT_EQ (strip().getPlayheadPixel(), -1);
    preview.clipId = "clip-a";
    list.setCurrentRow (1);
    controls().updatePlayhead();
    EXPECT_EQ (strip().getPlayheadPixel(), -1);
}

TEST_F (StripControlsTest, CtrlWheelZoomsOnceEveryFifthSmallTick)
{
    const juce::Point<float> at (xAt (strip().getTotalLength() / 2), strip().geometry().waveArea().getCentreY());
    juce::MouseWheelDetails wheel{};
    wheel.deltaY = 0.1f;
    const auto plain = stripEvent (strip(), at, at, {});
    const auto ctrl = stripEvent (strip(), at, at, juce::ModifierKeys::commandModifier);
    for (int tick = 0; tick < 5; ++tick)
        strip().mouseWheelMove (plain, wheel);
    EXPECT_FALSE (strip().isZoomed()); // no zoom keys held: the wheel scrolls instead
    for (int tick = 1; tick <= 4; ++tick)
        strip().mouseWheelMove (ctrl, wheel);
    EXPECT_FALSE (strip().isZoomed());
    strip().mouseWheelMove (ctrl, wheel);
    ASSERT_TRUE (strip().isZoomed());
    const int once = strip().getVisibleLength();
    EXPECT_EQ (once, (int)std::floor (strip().getTotalLength() / 1.5));
    wheel.deltaY = -25.0f; // a large flick back out: at most three steps
    strip().mouseWheelMove (ctrl, wheel);
    EXPECT_FALSE (strip().isZoomed());
}

// An instrument's sample is shown at once and shared, not copied; its overview is made on the
// pool, once per sample, however often the pads, the Sampler and the beat take turns in the strip.
TEST_F (StripControlsTest, InstrumentSamplesHaveTheirOverviewsMadeOnThePool)
{
    juce::ThreadPool pool{1};
    StripControls::Links links;
    links.overviewPool = &pool;
    stripControls.reset();
    stripControls = std::make_unique<StripControls> (list, settings, status, host, startBox, endBox, links);
    auto& c = controls();
    strip().setBounds (0, 0, 1216, 152);
    const auto kick = makeTone ((int)stripRate * 60), snare = makeTone ((int)stripRate * 2);
    c.instruments.readPad = [&] (int pad, StripPadView& view)
    {
        view.sample = pad == 0 ? kick : snare;
        view.rate = stripRate;
        view.name = pad == 0 ? "Kick" : "Snare";
        return true;
    };
    StripBeatView beat;
    beat.buffer = kick; // the beat plays the kick's sound too
    beat.rate = stripRate;
    c.instruments.readBeat = [&] (StripBeatView& view)
    {
        view = beat;
        return true;
    };
    c.instruments.isBeatWaveOn = [] { return true; };

    // The pool held: the strip shows the pad before any overview is made.
    juce::WaitableEvent gate;
    pool.addJob ([&gate] { gate.wait (20000); });
    const long kickUses = kick.use_count();
    c.shownPad = 0;
    c.showPadInWaveform();
    EXPECT_EQ (c.getShownKind(), "pad-0");
    EXPECT_EQ (strip().getTotalLength(), kick->getNumSamples());
    EXPECT_GT (kick.use_count(), kickUses) << "the strip shares the pad's sample";
    c.shownPad = 1;
    c.showPadInWaveform();
    c.shownPad = 0;
    c.showPadInWaveform();
    EXPECT_EQ (pool.getNumJobs(), 3) << "one overview asked for each sample";
    gate.signal();
    ASSERT_TRUE (rig::runMessagesUntil ([&] { return pool.getNumJobs() == 0; }, 20000));
    rig::runMessagesUntil ({}, 50);
    EXPECT_EQ (c.getShownKind(), "pad-0") << "the overview's arrival keeps what is shown";

    // Made once: the pads and the beat that shares a pad's sound ask nothing more.
    c.shownPad = 1;
    c.showPadInWaveform();
    c.shownPad = -1;
    c.beatShown = true;
    c.refreshWaveformStrip();
    EXPECT_EQ (c.getShownKind(), "beat");
    EXPECT_EQ (pool.getNumJobs(), 0);
}
