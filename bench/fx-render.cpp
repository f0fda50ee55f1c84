// Renders a WAV through one effect unit or a bus rack text, offline, so the units can be set
// beside independent tools (sox, ffmpeg):
//   bench-fx-render in.wav out.wav <unit> [key=value ...]
//   bench-fx-render in.wav out.wav "v1;eq=...;..."
// Units: reverb delay chorus harmonizer glitch arp spread xy autotune eq comp limiter drive.
// Keys (all optional, 0..1 unless noted): type, mix, a, b, decay, width, kind (glitch 1..4),
// width (spread, 0..2), cutoff, resonance, poles (xy), tempo (BPM). A rack text runs the
// device chain of a live bus (fx/device-chain.h) offline. As the program's export, it reads,
// renders and writes a block at a time: what it holds does not grow with the sound.

#include "app/audio-formats.h"
#include "app/shared-audio.h"
#include "fx/arpeggiator.h"
#include "fx/auto-tune-unit.h"
#include "fx/device-chain.h"
#include "fx/drive-unit.h"
#include "fx/dynamics-unit.h"
#include "fx/eq-unit.h"
#include "fx/fx-device.h"
#include "fx/glitch-unit.h"
#include "fx/limiter-unit.h"
#include "fx/rack-text.h"
#include "fx/stereo-spread.h"
#include "fx/xy-filter-unit.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>

namespace
{
using Params = std::map<juce::String, double>;

double param (const Params& p, const char* key, double fallback)
{
    const auto it = p.find (key);
    return it != p.end() && std::isfinite (it->second) ? it->second : fallback;
}

float unitParam (const Params& p, const char* key, double fallback)
{
    return (float)juce::jlimit (0.0, 1.0, param (p, key, fallback));
}

void setSlot (FxSlotSettings& slot, const Params& p, int maxType)
{
    slot.on = true;
    slot.type = juce::jlimit (0, maxType, (int)param (p, "type", slot.type));
    slot.mix = unitParam (p, "mix", slot.mix);
    slot.a = unitParam (p, "a", slot.a);
    slot.b = unitParam (p, "b", slot.b);
    slot.decay = unitParam (p, "decay", slot.decay);
    slot.width = unitParam (p, "width", slot.width);
}

// The devices of a unit's name (or a rack text) for the chain; false for a unit that is none of
// them (spread, xy and autotune run alone) or unknown.
bool chainSettings (const juce::String& what, const Params& p, DeviceSettings& d)
{
    if (what.startsWith ("v1"))
    {
        parseRackText (what, d);
        return true;
    }
    if (what == "reverb")
        setSlot (d.fx.reverb, p, 3);
    else if (what == "delay")
        setSlot (d.fx.delay, p, 3);
    else if (what == "chorus")
        setSlot (d.fx.chorus, p, 2);
    else if (what == "harmonizer")
    {
        d.fx.harmonizer.on = true;
        d.fx.harmonizer.mix = unitParam (p, "mix", d.fx.harmonizer.mix);
    }
    else if (what == "glitch")
    {
        d.glitch.glitchOn = true;
        d.glitch.glitchKind = juce::jlimit (1, 4, (int)param (p, "kind", 1));
        d.glitch.glitchA = unitParam (p, "a", d.glitch.glitchA);
        d.glitch.glitchB = unitParam (p, "b", d.glitch.glitchB);
    }
    else if (what == "arp")
    {
        d.arp.on = true;
        d.arp.pattern = juce::jlimit (0, 7, (int)param (p, "type", 0));
    }
    else if (what == "eq")
    {
        d.eq.on = true;
        for (auto& band : d.eq.bands)
        {
            band.on = true;
            band.db = band.type == 0 ? 3.0f : 0.0f;
        }
    }
    else if (what == "comp")
        d.comp.compOn = true;
    else if (what == "limiter")
        d.limiter.limitOn = true;
    else if (what == "drive")
        d.drive.driveOn = true;
    else
        return false;
    return true;
}

// A unit that runs alone, in place on each stereo block in turn; empty for any other name.
std::function<void (juce::AudioBuffer<float>&, int)> unitOnBlocks (const juce::String& what, const Params& p,
                                                                   double rate)
{
    if (what == "spread")
    {
        const auto width = (float)juce::jlimit (0.0, 2.0, param (p, "width", 1.6));
        auto unit = std::make_shared<StereoSpreadUnit>();
        unit->prepare (rate);
        return [unit, width] (juce::AudioBuffer<float>& b, int n)
        {
            if (spreadIsNeeded (width))
                StereoSpreadUnit::process (*unit, b.getWritePointer (0), b.getWritePointer (1), n, width);
        };
    }
    if (what == "xy")
    {
        XyFilterSettings s;
        s.on = true;
        s.cutoff = unitParam (p, "cutoff", 0.5);
        s.resonance = unitParam (p, "resonance", s.resonance);
        s.poles = juce::jlimit (1, 4, (int)param (p, "poles", s.poles));
        s.type = juce::jlimit (0, 3, (int)param (p, "type", 0));
        auto unit = std::make_shared<XyFilterUnit>();
        unit->setSampleRate (rate);
        unit->reset();
        return [unit, s] (juce::AudioBuffer<float>& b, int n) { XyFilterUnit::process (*unit, b, 0, n, s); };
    }
    if (what == "autotune")
    {
        AutoTuneSettings s;
        s.on = true;
        auto unit = std::make_shared<AutoTuneUnit>();
        unit->prepare (rate);
        return [unit, s] (juce::AudioBuffer<float>& b, int n)
        {
            const ScaleRule cMajor{true, 0, 0xab5, 0};
            AutoTuneUnit::process (*unit, b.getReadPointer (0), b.getReadPointer (1), b.getWritePointer (0),
                                   b.getWritePointer (1), n, s, cMajor);
        };
    }
    return {};
}

// The input a block at a time, in order, widened to the two channels the units take.
struct BlockSource
{
    explicit BlockSource (juce::AudioFormatReader& r)
        : reader (r), in ((int)juce::jlimit (1u, 2u, r.numChannels), OfflineStage::block)
    {
    }

    void read (juce::AudioBuffer<float>& into, int start, int n)
    {
        reader.read (&in, 0, n, position, true, in.getNumChannels() > 1);
        position += n;
        for (int c = 0; c < into.getNumChannels(); ++c)
            into.copyFrom (c, start, in, std::min (c, in.getNumChannels() - 1), 0, n);
    }

    juce::AudioFormatReader& reader;
    juce::AudioBuffer<float> in;
    juce::int64 position = 0;
};

// The first stage of the devices' render: each block read from the file.
class ReadStage final : public OfflineStage
{
public:
    explicit ReadStage (BlockSource& s) : source (s) {}
    void run (juce::AudioBuffer<float>& b, int start, int n) override { source.read (b, start, n); }

private:
    BlockSource& source;
};
} // namespace

int main (int argc, char** argv)
{
    if (argc < 4)
    {
        std::fprintf (stderr, "usage: %s in.wav out.wav <unit or rack text> [key=value ...]\n", argv[0]);
        return 2;
    }
    const juce::File in (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const juce::File out (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    Params params;
    for (int i = 4; i < argc; ++i)
    {
        const juce::String item (argv[i]);
        if (item.containsChar ('='))
            params[item.upToFirstOccurrenceOf ("=", false, false).trim()] =
                item.fromFirstOccurrenceOf ("=", false, false).trim().getDoubleValue();
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto reader = createFileReader (formats, in);
    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->lengthInSamples > (1 << 30))
    {
        std::fprintf (stderr, "Could not read %s\n", argv[1]);
        return 1;
    }
    const double rate = reader->sampleRate;
    const int length = (int)reader->lengthInSamples, channels = 2, block = OfflineStage::block;
    const juce::String what (argv[3]);

    out.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> stream (out.createOutputStream().release());
    std::unique_ptr<juce::AudioFormatWriter> writer (
        stream != nullptr ? wav.createWriterFor (stream.get(), rate, (unsigned)channels, 32, {}, 0) : nullptr);
    if (writer == nullptr)
    {
        std::fprintf (stderr, "Could not write %s\n", argv[2]);
        return 1;
    }
    stream.release();

    // As the program's export: read, rendered and written a block at a time, the devices on
    // threads of their own into memory given back behind the writer. A chain that needs the whole
    // sound at once (a Reverse glitch) is rendered whole, as the program does.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    BlockSource source (*reader);
    DeviceSettings devices;
    const bool chain = chainSettings (what, params, devices);
    // A chain with no device on passes the sound through, as the program's export does.
    const auto unit = !chain                         ? unitOnBlocks (what, params, rate)
                      : activeDevices (devices) == 0 ? [] (juce::AudioBuffer<float>&, int) {}
                                                     : std::function<void (juce::AudioBuffer<float>&, int)>();
    if (!chain && unit == nullptr)
    {
        std::fprintf (stderr, "Unknown unit: %s\n", argv[3]);
        return 2;
    }
    const char* road = "block by block";
    if (unit != nullptr)
    {
        juce::AudioBuffer<float> b (channels, block);
        for (int start = 0; start < length; start += block)
        {
            const int n = std::min (block, length - start);
            source.read (b, 0, n);
            unit (b, n);
            writer->writeFromAudioSampleBuffer (b, 0, n);
        }
    }
    else
    {
        auto rendered = makeWindowedBuffer (channels, length);
        if (rendered == nullptr)
            rendered = makeSharedBuffer (channels, length);
        OfflineStages none;
        const double tempo = param (params, "tempo", 120.0);
        auto pipeline = startChainOfflineFrom ([&source] { return std::make_unique<ReadStage> (source); }, channels,
                                               length, *rendered, devices, rate, tempo, ArpForm::gate, none);
        if (pipeline == nullptr)
        {
            road = "whole";
            for (int start = 0; start < length; start += block)
                source.read (*rendered, start, std::min (block, length - start));
            renderChainOffline (*rendered, devices, rate, tempo, ArpForm::gate);
        }
        int givenBack = 0;
        for (int start = 0; start < length; start += block)
        {
            const int n = std::min (block, length - start);
            if (pipeline != nullptr)
                pipeline->waitUntilDone (start + n);
            writer->writeFromAudioSampleBuffer (*rendered, start, n);
            if (start + n - givenBack >= 16 * block)
            {
                discardSamples (rendered, givenBack, start + n - givenBack);
                givenBack = start + n;
            }
        }
        if (pipeline != nullptr)
            pipeline->finish();
    }
    writer.reset();
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - started;
    std::printf ("%s: %d samples at %.0f Hz read, rendered (%s) and written in %.1f ms\n", argv[3], length, rate, road,
                 elapsed);
    return 0;
}
