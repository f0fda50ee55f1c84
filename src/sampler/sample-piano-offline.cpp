// The offline render of roll notes through the Sampler's sound, for the roll's bounce.
#include "sampler/sample-piano.h"

#include <algorithm>
#include <cmath>

namespace
{
// What an offline render plays: shares of the sample and its copies, which never change once
// set, and copies of the settings and the tempo.
struct OfflineSound
{
    SharedAudioBuffer sample;
    DecimatedCopies copies;
    SamplerSettings settings;
    double rate = 0.0, tempo = 120.0;
};

// The voices of an offline render: a new note takes a free voice, else the oldest.
struct OfflineVoices
{
    std::array<SampleVoice, SamplePiano::numVoices> pool{};
    int counter = 1;
    bool sounding[128]{};

    void releasePitch (int k)
    {
        for (auto& v : pool)
            if (v.active && v.note == k)
            {
                v.gate = false;
                v.stage = 3;
            }
    }
    void startPitch (int k, int velocity)
    {
        SampleVoice* chosen = nullptr;
        for (auto& v : pool)
            if (!v.active)
            {
                chosen = &v;
                break;
            }
        if (chosen == nullptr)
            for (auto& v : pool)
                if (chosen == nullptr || v.age < chosen->age)
                    chosen = &v;
        *chosen = SampleVoice{};
        chosen->active = chosen->gate = true;
        chosen->fromRoll = true;
        chosen->note = k;
        chosen->pitch = k;
        chosen->velocity = (float)std::min (velocity, 127) / 127.0f;
        chosen->age = ++counter;
    }

    // The notes that cover the step: a note that begins there starts again, one that no note
    // covers any more is released (velocity from the note that begins, else the first).
    void playStep (const RollNote* notes, int count, int step)
    {
        int cover[128];
        bool starts[128]{};
        std::fill (std::begin (cover), std::end (cover), 0);
        for (int n = 0; n < count; ++n)
        {
            const auto& note = notes[n];
            if (note.pitch < 0 || note.pitch > 127 || note.length < 1)
                continue;
            if (note.start <= step && step < note.start + note.length)
            {
                const bool begins = note.start == step;
                if (begins || !starts[note.pitch])
                {
                    if (begins || cover[note.pitch] == 0)
                        cover[note.pitch] = std::max (1, (int)note.velocity);
                    starts[note.pitch] = starts[note.pitch] || begins;
                }
            }
        }
        for (int k = 0; k < 128; ++k)
        {
            if (starts[k] && sounding[k])
            {
                releasePitch (k);
                sounding[k] = false;
            }
            if (cover[k] == 0 && sounding[k])
            {
                releasePitch (k);
                sounding[k] = false;
            }
            else if (cover[k] > 0 && !sounding[k])
            {
                startPitch (k, cover[k]);
                sounding[k] = true;
            }
        }
    }
    // The roll's end: every voice released.
    void releaseAll()
    {
        for (auto& v : pool)
            if (v.active)
            {
                v.gate = false;
                v.stage = 3;
            }
    }
};

bool renderOffline (const OfflineSound& sound, const RollNote* notes, int count, double Ro, double bpm, int division,
                    float level, juce::AudioBuffer<float>& out)
{
    if (notes == nullptr || count < 1 || Ro < 1000.0)
        return true;
    auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
    const auto& s = sound.settings;
    SampleSource src;
    src.sample = sound.sample.get();
    src.rate = sound.rate;
    for (int k = 0; k < SampleSource::maxCopies && sound.copies[(size_t)k] != nullptr; ++k)
    {
        src.copies[k] = sound.copies[(size_t)k].get();
        src.copyCount = k + 1;
    }

    int H = 1;
    for (int i = 0; i < count; ++i)
        H = std::max (H, notes[i].start + notes[i].length);
    const double Ls = Ro * 60.0 / juce::jlimit (20.0, 300.0, bpm) * 4.0 / std::max (division, 1);
    const int total = std::max (1, (int)std::lround (Ro) + (int)std::lround (H * Ls));
    out.setSize (2, total, false, false, false);
    out.clear();

    OfflineVoices voices;
    const auto c = computeVoiceCoefficients (s, Ro, src.sample->getNumSamples());
    const float gain = juce::jlimit (0.0f, 1.0f, level) * juce::jlimit (0.0f, 1.0f, s.level);
    const double t = sound.tempo;

    int step = 0;
    double countdown = 0.0;
    float* left = out.getWritePointer (0);
    float* right = out.getWritePointer (1);
    const SampleSpan span (src);
    constexpr int maxRun = 256;
    float mix[maxRun];
    for (int i = 0; i < total;)
    {
        // A long roll takes a while: a pool that is closing asks its job to stop.
        if ((i & 0xffff) == 0 && job != nullptr && job->shouldExit())
        {
            out.setSize (0, 0);
            return false;
        }
        if (countdown <= 0.0)
        {
            countdown += std::max (Ls, 1.0);
            if (step < H)
                voices.playStep (notes, count, step);
            else if (step == H)
                voices.releaseAll();
            ++step;
        }
        // The voices run on to the next step, or to the next look at the job.
        int n = 0;
        do
        {
            countdown -= 1.0;
            ++n;
        } while (n < maxRun && i + n < total && countdown > 0.0 && ((i + n) & 0xffff) != 0);
        std::fill (mix, mix + n, 0.0f);
        for (auto& v : voices.pool)
            if (v.active)
                renderVoiceRun (v, s, span, Ro, c, nullptr, t, mix, n);
        for (int k = 0; k < n; ++k, ++i)
        {
            const float x = softClipMix (mix[k]) * gain;
            left[i] = x;
            right[i] = x;
        }
    }
    return true;
}
} // namespace

RollSampler::OfflineRender SamplePiano::takeOfflineRender()
{
    if (!sourceNow().playable())
        return {};
    auto sound = std::make_shared<OfflineSound>();
    sound->sample = sample;
    sound->copies = decimated;
    sound->settings = settings;
    sound->rate = sampleRate;
    sound->tempo = player.getTempo();
    return [sound] (const RollNote* notes, int count, double rate, double bpm, int division, float level,
                    juce::AudioBuffer<float>& out)
    { return renderOffline (*sound, notes, count, rate, bpm, division, level, out); };
}

bool SamplePiano::renderNotes (const RollNote* notes, int count, double rate, double bpm, int division, float level,
                               juce::AudioBuffer<float>& out)
{
    if (notes == nullptr || count < 1 || rate < 1000.0)
        return false;
    const auto render = takeOfflineRender();
    if (!render)
        return false;
    return render (notes, count, rate, bpm, division, level, out);
}
