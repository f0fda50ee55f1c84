// Renders a WAV through one effect unit or a bus rack text, offline, so the units can be set
// beside independent tools (sox, ffmpeg):
//   bench-fx-render in.wav out.wav <unit> [key=value ...]
//   bench-fx-render in.wav out.wav "v1;eq=...;..."
// Units: reverb delay chorus harmonizer glitch arp spread xy autotune eq comp limiter drive.
// Keys (all optional, 0..1 unless noted): type, mix, a, b, decay, width, kind (glitch 1..4),
// width (spread, 0..2), cutoff, resonance, poles (xy), tempo (BPM). A rack text runs the
// device chain of a live bus (fx/device-chain.h) offline.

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
#include <map>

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

// Renders in place; false with a message for an unknown unit.
bool render (juce::AudioBuffer<float>& b, double rate, const juce::String& what, const Params& p)
{
    const double tempo = param (p, "tempo", 120.0);
    if (what.startsWith ("v1"))
    {
        DeviceSettings d;
        parseRackText (what, d);
        renderChainOffline (b, d, rate, tempo, ArpForm::gate);
        return true;
    }

    DeviceSettings d;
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
    else if (what == "spread")
    {
        applySpreadOffline (b, rate, (float)juce::jlimit (0.0, 2.0, param (p, "width", 1.6)));
        return true;
    }
    else if (what == "xy")
    {
        XyFilterSettings s;
        s.on = true;
        s.cutoff = unitParam (p, "cutoff", 0.5);
        s.resonance = unitParam (p, "resonance", s.resonance);
        s.poles = juce::jlimit (1, 4, (int)param (p, "poles", s.poles));
        s.type = juce::jlimit (0, 3, (int)param (p, "type", 0));
        XyFilterUnit unit;
        unit.setSampleRate (rate);
        unit.reset();
        for (int pos = 0; pos < b.getNumSamples(); pos += 4096)
            XyFilterUnit::process (unit, b, pos, std::min (4096, b.getNumSamples() - pos), s);
        return true;
    }
    else if (what == "autotune")
    {
        AutoTuneSettings s;
        s.on = true;
        const ScaleRule cMajor{true, 0, 0xab5, 0};
        AutoTuneUnit unit;
        unit.prepare (rate);
        const float* right = b.getNumChannels() > 1 ? b.getReadPointer (1) : nullptr;
        float* outRight = b.getNumChannels() > 1 ? b.getWritePointer (1) : nullptr;
        AutoTuneUnit::process (unit, b.getReadPointer (0), right, b.getWritePointer (0), outRight, b.getNumSamples(), s,
                               cMajor);
        return true;
    }
    else
        return false;

    renderChainOffline (b, d, rate, tempo, ArpForm::gate);
    return true;
}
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
    juce::AudioBuffer<float> buffer ((int)juce::jlimit (1u, 2u, reader->numChannels), (int)reader->lengthInSamples);
    adviseLargeBuffer (buffer);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, buffer.getNumChannels() > 1);
    const double rate = reader->sampleRate;

    const auto started = juce::Time::getMillisecondCounterHiRes();
    if (!render (buffer, rate, argv[3], params))
    {
        std::fprintf (stderr, "Unknown unit: %s\n", argv[3]);
        return 2;
    }
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - started;

    out.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> stream (out.createOutputStream().release());
    std::unique_ptr<juce::AudioFormatWriter> writer (
        stream != nullptr ? wav.createWriterFor (stream.get(), rate, (unsigned)buffer.getNumChannels(), 32, {}, 0)
                          : nullptr);
    if (writer == nullptr)
    {
        std::fprintf (stderr, "Could not write %s\n", argv[2]);
        return 1;
    }
    stream.release();
    // In blocks: the writer converts one block at a time instead of a copy of the whole sound.
    for (int start = 0; start < buffer.getNumSamples(); start += 65536)
        writer->writeFromAudioSampleBuffer (buffer, start, std::min (65536, buffer.getNumSamples() - start));
    std::printf ("%s: %d samples at %.0f Hz rendered in %.1f ms\n", argv[3], buffer.getNumSamples(), rate, elapsed);
    return 0;
}
