/*
 * Builds the whole main component on temporary folders, gives it one synthetic clip per device
 * kind and compares the sound that comes out of each route. The export serves as the reference: it
 * must differ from the dry clip and match the live playback, the bounce, the arrangement and the
 * crop. Live playback, export, bounce and crop work on one shared clip list and are waited for by
 * pumping the message loop. The crop comes last because it replaces the clip's sound and switches
 * its devices off.
 */
#include "app/test-folders.h"
#include "engine/preview-controls.h"
#include "main/main-component-controls.h"
#include "main/main-component-menus.h"
#include "main/main-component-parts.h"
#include "main/main-window-test.h"
#include "window/devices/device-controls.h"

#include "app/folders.h"
#include "app/shared-audio.h"
#include "arrange/arrange-render.h"
#include "clips/clip-effect-fields.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>

// Every device kind a clip can have on sounds the same wherever the clip goes: played live
// through the output stage on its own clock, exported, cropped, bounced to a new clip, and
// placed as a region on an arrangement track with the same devices.
namespace
{
constexpr double rate = 48000.0;
constexpr int frames = 72000; // 1.5 s

// Runs the message loop in 10 ms slices, so work that finishes through messages can complete while
// the test waits. The condition is tested before the time, so one that already holds returns at
// once; a timeout gives false and the caller has to fail on it.
template <typename Condition> bool pumpUntil (Condition condition, int timeoutMs = 20000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return true;
}

// A low tone with a bright one on top, swelling and fading to silence at both ends, the two
// channels a little apart: something for every device to change.
ClipRecord swellClip (const juce::String& id)
{
    ClipRecord clip;
    clip.id = id;
    clip.name = "Swell " + id;
    clip.audio = makeSharedBuffer (2, frames);
    for (int i = 0; i < frames; ++i)
    {
        const double t = i / rate;
        // Squared below, this is 0 at the first frame and 1 at frame 36000. The tones add up to at
        // most 0.5 + 0.2 = 0.7, below full scale.
        const double swell = std::sin (juce::MathConstants<double>::pi * i / frames);
        for (int ch = 0; ch < 2; ++ch)
            clip.audio->setSample (ch, i,
                                   (float)(swell * swell *
                                           (0.5 * std::sin (juce::MathConstants<double>::twoPi * (220.0 + 3 * ch) * t) +
                                            0.2 * std::sin (juce::MathConstants<double>::twoPi * 3300.0 * t))));
    }
    clip.sampleRate = rate;
    clip.channels = 2;
    clip.lengthSeconds = frames / rate;
    clip.state = ClipState::ready;
    return clip;
}

// The largest correlation of a with b shifted by 0..maxLag frames later, over `length` frames,
// the lower of the two channels.
double alignedCorrelation (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int length, int maxLag)
{
    // Normalised by both energies, so a plain change of level still scores 1 and a silent channel
    // scores 0. a must hold length frames, since only b is checked for its end; a mono buffer has
    // its one channel used twice.
    double best = -1.0;
    for (int lag = 0; lag <= maxLag; ++lag)
    {
        // The worst channel within a lag, then the best lag: both channels have to line up at the
        // same shift.
        double worst = 1.0;
        for (int ch = 0; ch < 2; ++ch)
        {
            const float* x = a.getReadPointer (std::min (ch, a.getNumChannels() - 1));
            const float* y = b.getReadPointer (std::min (ch, b.getNumChannels() - 1));
            double xy = 0.0, xx = 0.0, yy = 0.0;
            for (int i = 0; i < length && i + lag < b.getNumSamples(); ++i)
            {
                xy += (double)x[i] * y[i + lag];
                xx += (double)x[i] * x[i];
                yy += (double)y[i + lag] * y[i + lag];
            }
            worst = std::min (worst, xx > 0.0 && yy > 0.0 ? xy / std::sqrt (xx * yy) : 0.0);
        }
        best = std::max (best, worst);
    }
    return best;
}

juce::AudioBuffer<float> readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    // The format takes over the stream, and true makes it delete the stream if no reader can be
    // made. The empty buffer returned then fails the caller's frame count.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    juce::AudioBuffer<float> b;
    if (reader == nullptr)
        return b;
    b.setSize ((int)reader->numChannels, (int)reader->lengthInSamples);
    reader->read (&b, 0, b.getNumSamples(), 0, true, true);
    return b;
}

struct Kind
{
    const char* name;
    // Left empty for the arpeggio, which is not part of the record and is set by clip id once the
    // clip is in the list.
    std::function<void (ClipRecord&)> set;
    // The arrangement's tracks run the same chain, but their arpeggio gates what the track
    // hears, and a whole-sound Reverse would turn the whole track around.
    bool onTracks = true;
};

ClipArpSettings clipArpOn()
{
    ClipArpSettings arp;
    arp.on = true;
    arp.pattern = 2;
    arp.rate = 3;
    return arp;
}

class DeviceChainRenders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "no display (run under xvfb-run)";
        useTestFolders (root.get());
        main = std::make_unique<MainComponent>();
        ASSERT_TRUE (waitForClipList (*main));
        auto& row = main->getClipControls().getExportRow();
        // readWav parses only WAV, so format and depth are set here instead of left at whatever
        // the row starts with.
        row.useSaveFolder (root.get().getChildFile ("exports"));
        row.saveFormat.setSelectedId (1);
        row.bitDepth.setSelectedId (32);
        main->getOutputStage().prepareToPlay (512, rate);
    }

    void TearDown() override
    {
        // The component goes before the folder bases are switched back, so it does not close down
        // against the system folders.
        main.reset();
        setFolderBases (platform::systemFolderBases());
    }

    ClipRecord* clip (const juce::String& id) { return main->getClipList().find (id); }

    // The preview on the stage's own clock, block by block, for the clip's length and a little more.
    juce::AudioBuffer<float> playLive (const juce::String& id)
    {
        // The test pulls the blocks itself, once the player has stopped rendering. 72000 + 2048 =
        // 74048 frames take 145 blocks, the last giving 320, and the extra frames leave room for
        // the lag of up to 256 searched later.
        auto& stage = main->getOutputStage();
        EXPECT_TRUE (main->getPreviewControls().startPreview (id, 0.0));
        EXPECT_TRUE (pumpUntil ([this] { return !main->getPreviewControls().getPlayer().isRendering(); }));
        const int total = frames + 2048;
        juce::AudioBuffer<float> out (2, total), block (2, 512);
        for (int done = 0; done < total; done += 512)
        {
            juce::AudioSourceChannelInfo info (&block, 0, 512);
            stage.getNextAudioBlock (info);
            for (int ch = 0; ch < 2; ++ch)
                out.copyFrom (ch, done, block, ch, 0, std::min (512, total - done));
        }
        main->getPreviewControls().stopPreview();
        return out;
    }

    juce::AudioBuffer<float> exportClip (const juce::String& id)
    {
        main->getClipControls().exportSelectedClips ({id});
        // Relies on the state being saving as soon as the export call returns; the check below
        // then tells a saved clip from a failed one and shows its error.
        EXPECT_TRUE (pumpUntil ([this, id] { return clip (id)->state != ClipState::saving; }));
        EXPECT_EQ (clip (id)->state, ClipState::saved) << clip (id)->stateError;
        return readWav (juce::File (clip (id)->savedFile));
    }

    juce::AudioBuffer<float> bounceClip (const juce::String& id)
    {
        const auto before = main->getClipList().getRecords().size();
        main->getMenuControls().bounceClipToNewClip (id);
        // The copy's sound is rendered on the pool and comes back by id.
        EXPECT_TRUE (pumpUntil ([this] { return main->getEngine().getCropJobs().getRunning() == 0; }, 60000));
        const auto& records = main->getClipList().getRecords();
        EXPECT_EQ (records.size(), before + 1);
        // The new record is found by its name prefix. "Swell k1" also begins "Swell k10", but
        // clips are added in ascending order, so k10 is not there yet when k1 is bounced.
        for (const auto& c : records)
            if (c.name.startsWith (clip (id)->name) && c.id != id && c.audio != nullptr)
                return juce::AudioBuffer<float> (*c.audio);
        return {};
    }

    juce::AudioBuffer<float> arrangeClip (const juce::String& id)
    {
        // A local model with one region on track 0 and the clip's devices copied to that track, so
        // the component's own arrangement plays no part.
        ArrangeModel model;
        model.arrangeRegions.push_back ({newArrangeRegionId(), id, "region", 0, 0.0});
        model.trackTools[0] = clipDeviceSettings (*clip (id));
        ArrangeRenderRequest request;
        request.target = 0;
        request.tempo = main->getTempoModel().getTempo();
        juce::AudioBuffer<float> out;
        juce::String error;
        const ClipLookup lookup = [this] (const juce::String& clipId) -> const ClipRecord* { return clip (clipId); };
        EXPECT_TRUE (renderArrangementOffline (model, lookup, request, out, error)) << error;
        return out;
    }

    rig::TempFolder root;
    std::unique_ptr<MainComponent> main;
};
} // namespace

TEST_F (DeviceChainRenders, EveryDeviceSoundsTheSameLiveInTheExportTheCropTheBounceAndTheArrangement)
{
    const Kind kinds[] = {
        {"EQ",
         [] (ClipRecord& c)
         {
             // 3300 is the swell's bright tone, so the band has something to act on.
             c.devices.eq.bands[3] = EqBand{true, 0, 3300.0f, 12.0f, 2.0f, 12};
             c.devices.eq.bands[0].on = true;
         }},
        {"drive",
         [] (ClipRecord& c)
         {
             c.devices.drive.driveOn = true;
             c.devices.drive.driveAmount = 0.8f;
         }},
        {"amp and tape colour",
         [] (ClipRecord& c)
         {
             c.devices.drive.color.ampOn = true;
             c.devices.drive.color.tapeOn = true;
         }},
        {"compressor",
         [] (ClipRecord& c)
         {
             c.devices.comp.compOn = true;
             c.devices.comp.compThreshold = -30.0f;
             c.devices.comp.compRatio = 10.0f;
         }},
        {"de-esser",
         [] (ClipRecord& c)
         {
             c.devices.deEss.deEssOn = true;
             c.devices.deEss.deEssFreq = 3000.0f;
             // The bright tone of 0.2 is about -14 dB at its loudest, above this threshold, and
             // its 3300 Hz lies above the 3000 set here.
             c.devices.deEss.deEssThreshold = -40.0f;
             c.devices.deEss.deEssRange = 18.0f;
         }},
        {"reverb",
         [] (ClipRecord& c)
         {
             c.devices.fx.reverb.on = true;
             c.devices.fx.reverb.mix = 0.6f;
         }},
        {"delay",
         [] (ClipRecord& c)
         {
             c.devices.fx.delay.on = true;
             c.devices.fx.delay.mix = 0.5f;
             c.devices.fx.delay.a = 0.2f;
         }},
        {"chorus",
         [] (ClipRecord& c)
         {
             c.devices.fx.chorus.on = true;
             c.devices.fx.chorus.mix = 0.6f;
         }},
        {"harmonizer",
         [] (ClipRecord& c)
         {
             // fx is a local value, so the change reaches the clip only through
             // storeClipFxSettings.
             auto fx = makeClipFxSettings (c);
             fx.harmonizer.on = true;
             storeClipFxSettings (c, fx);
         }},
        {"stutter",
         [] (ClipRecord& c)
         {
             // Stutter, reverse, crush and gate share one glitch block, with glitchKind choosing
             // between them, so a clip has one of the four at a time.
             c.devices.glitch.glitchOn = true;
             c.devices.glitch.glitchKind = 1;
             c.devices.glitch.glitchB = 0.9f;
         }},
        {"reverse",
         [] (ClipRecord& c)
         {
             c.devices.glitch.glitchOn = true;
             c.devices.glitch.glitchKind = 2;
             c.devices.glitch.glitchB = 1.0f;
         },
         false},
        {"crush",
         [] (ClipRecord& c)
         {
             c.devices.glitch.glitchOn = true;
             c.devices.glitch.glitchKind = 3;
             c.devices.glitch.glitchA = 0.2f;
         }},
        {"gate",
         [] (ClipRecord& c)
         {
             c.devices.glitch.glitchOn = true;
             c.devices.glitch.glitchKind = 4;
             c.devices.glitch.glitchA = 0.9f; // opens only round the swell's top
             c.devices.glitch.glitchB = 0.0f;
         }},
        {"limiter",
         [] (ClipRecord& c)
         {
             c.devices.limiter.limitOn = true;
             // The correlation ignores plain gain, so the threshold has to sit below the peaks of
             // about -3 dB for the limiter to reshape the wave and count as a change.
             c.devices.limiter.limitThreshold = -12.0f;
             c.devices.limiter.limitGain = 6.0f;
         }},
        {"arpeggio", {}, false},
    };

    const auto dry = swellClip ("dry");
    for (int k = 0; k < (int)std::size (kinds); ++k)
    {
        const auto& kind = kinds[k];
        SCOPED_TRACE (kind.name);
        const juce::String id = "k" + juce::String (k);
        auto record = swellClip (id);
        if (kind.set)
            kind.set (record);
        main->getClipList().editRecords().push_back (record);
        main->getClipList().changed (false);
        if (!kind.set)
            main->getDeviceControls().getBusRacks().setClipArp (id, clipArpOn());

        const auto live = playLive (id);
        const auto exported = exportClip (id);
        // Guards the comparisons below, which read this many frames of exported without a check;
        // it also holds reverb and delay to the clip's own length, with no tail added.
        ASSERT_EQ (exported.getNumSamples(), frames);
        EXPECT_LT (alignedCorrelation (*dry.audio, exported, frames, 0), 0.999) << "the device changes the sound";
        // The limiter's lookahead delays the live sound by a few frames.
        EXPECT_GT (alignedCorrelation (exported, live, frames, 256), 0.999) << "live against the export";

        const auto bounced = bounceClip (id);
        ASSERT_EQ (bounced.getNumSamples(), frames);
        EXPECT_GT (alignedCorrelation (exported, bounced, frames, 0), 0.999) << "the bounce against the export";

        if (kind.onTracks)
        {
            const auto arranged = arrangeClip (id);
            ASSERT_GE (arranged.getNumSamples(), frames);
            EXPECT_GT (alignedCorrelation (exported, arranged, frames, 0), 0.999) << "the arrangement's region";
        }

        // Has to follow the other routes: they need the dry sound with its devices still on, and
        // this call replaces the one and clears the other.
        main->getClipControls().cropClips ({id});
        ASSERT_TRUE (pumpUntil ([this] { return main->getEngine().getCropJobs().getRunning() == 0; }, 60000));
        ASSERT_EQ (clip (id)->audio->getNumSamples(), frames);
        EXPECT_GT (alignedCorrelation (exported, *clip (id)->audio, frames, 0), 0.999) << "the crop against the export";
        EXPECT_EQ (activeDevices (clipDeviceSettings (*clip (id))), 0u) << "what the crop baked is switched off";
        // The arpeggio is kept by clip id outside the record, so it is asked for separately; left
        // on, it would be applied again to sound that already has it.
        EXPECT_FALSE (main->getDeviceControls().previewArpFor (id).on);
    }
}
