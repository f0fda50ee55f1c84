// Getting a sample into the Sampler, its root note, and cutting it into slices.
#include "sampler/sample-piano.h"

#include "app/import-kinds.h"
#include "app/sound-file-read.h"
#include "fx/note-grab.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <map>

// Every way of giving the Sampler a sample fills a PreparedSample and hands it to startPreparing,
// which has prepareSample read or copy the audio, build the decimated copies and look for the root
// note. With a work pool that happens in a job, and the result comes back to takePreparedSample on
// the message thread; without one it all happens in the call. A rising request number lets just
// the latest request take effect. The rest derives from the installed sample: the root note is
// reported and set, and slice cuts are computed as frame positions between the start and end
// settings.
void SamplePiano::loadSampleFile (const juce::File& file)
{
    PreparedSample prepared;
    prepared.file = file;
    prepared.name = file.getFileNameWithoutExtension();
    // The error travels with the request: prepareSample returns at once when it is set, and
    // takePreparedSample shows it through onStatus and leaves the present sample alone.
    if (formatManager == nullptr)
        prepared.error = "Drop a sound file on the sampler.";
    startPreparing (std::move (prepared));
}

// The stored flag changes three things later: the read may cut a long file, no root note is looked
// for, and a failure is passed over without a status message.
void SamplePiano::readStoredSample (const juce::File& file)
{
    PreparedSample prepared;
    prepared.file = file;
    prepared.stored = true;
    startPreparing (std::move (prepared));
}

// On failure the reason is left in prepared.error and the buffer stays unset, so the caller must
// stop before it uses the buffer.
bool SamplePiano::readSampleFile (PreparedSample& prepared)
{
    const auto& file = prepared.file;
    auto& error = prepared.error;
    if (file.getFullPathName().isEmpty() || !file.existsAsFile())
    {
        error = "Drop a sound file on the sampler.";
        return false;
    }
    // Read as the import reads it; the stored sample (the program's own WAV) is cut to the longest
    // the Sampler takes.
    auto read = readSoundFile (file, maxSeconds, prepared.stored);
    if (read.audio == nullptr)
    {
        error = read.tooLong ? juce::String ("That sample is longer than 30 seconds.")
                             : refusedFileSentence (file.getFileName(), read.refusal);
        return false;
    }
    error = {};
    prepared.buffer = std::move (read.audio);
    prepared.rate = read.sampleRate;
    return true;
}

// The audio is copied because the caller keeps its buffer and may change it while a job is still
// reading. An empty buffer or a rate under 1000 is ignored and the present sample stays.
void SamplePiano::setSample (const juce::AudioBuffer<float>& buffer, double rate, const juce::String& name)
{
    if (buffer.getNumSamples() < 1 || buffer.getNumChannels() < 1 || rate < 1000.0)
        return;
    auto copy = makeSharedBuffer (buffer.getNumChannels(), buffer.getNumSamples());
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        copy->copyFrom (c, 0, buffer, c, 0, buffer.getNumSamples());
    setSharedSample (std::move (copy), rate, name);
}

void SamplePiano::setSamplePart (SharedAudioBuffer source, int start, int count, double rate, const juce::String& name)
{
    // The length is compared with what remains after the start, so start + count is never formed
    // and can't overflow. With 1000 frames and start 900, a count of 100 passes and 101 is
    // refused.
    if (source == nullptr || source->getNumChannels() < 1 || rate < 1000.0 || start < 0 || count < 1 ||
        count > source->getNumSamples() - start)
        return;
    PreparedSample prepared;
    // Just the shared source and the range are kept here; the part itself is copied in
    // prepareSample, off the calling thread when there is a pool.
    prepared.source = std::move (source);
    prepared.partStart = start;
    prepared.partCount = count;
    prepared.rate = rate;
    prepared.name = name;
    startPreparing (std::move (prepared));
}

// The buffer is shared, not copied, so it must not change after this call. It must not be null
// either, as prepareSample dereferences it without a check.
void SamplePiano::setSharedSample (SharedAudioBuffer buffer, double rate, const juce::String& name)
{
    PreparedSample prepared;
    prepared.buffer = std::move (buffer);
    prepared.rate = rate;
    prepared.name = name;
    startPreparing (std::move (prepared));
}

void SamplePiano::startPreparing (PreparedSample prepared)
{
    // The number is taken before the work starts, so a later load, or clearSample, makes this
    // request stale even while its job is running.
    const auto request = ++sampleRequest;
    // The root note is looked for from where the start will be once the settings start fresh.
    const double startControl = controlValues[kStart];
    const auto start = (float)juce::jlimit (0.0, 0.999, std::fabs (startControl) >= 0.00001 ? 0.0 : startControl);
    if (workPool == nullptr)
    {
        prepareSample (prepared, start);
        takePreparedSample (std::move (prepared));
        return;
    }
    ++pendingJobs;
    // The job may outlive the Sampler, so it holds a weak reference and works on its own
    // PreparedSample. The object is reached again on the message thread, and just if the reference
    // can still be locked.
    std::weak_ptr<SamplePiano*> weak = self;
    workPool->addJob (
        [weak, request, start, prepared]() mutable
        {
            prepareSample (prepared, start);
            juce::MessageManager::callAsync (
                [weak, request, prepared]
                {
                    auto alive = weak.lock();
                    if (alive == nullptr)
                        return;
                    auto& me = **alive;
                    if (request == me.sampleRequest)
                        me.takePreparedSample (prepared);
                    // A superseded request is counted down too, otherwise pendingJobs would never
                    // return to zero after two quick loads.
                    --me.pendingJobs;
                });
        });
}

// Turns the start fraction into a frame: 48000 frames at 0.25 give 12000. The limit of frames - 1
// leaves at least one frame to search; an empty buffer gives 0.
int SamplePiano::rootSearchStart (const juce::AudioBuffer<float>& buffer, float start)
{
    const int frames = buffer.getNumSamples();
    return juce::jlimit (0, std::max (0, frames - 1), (int)(frames * (double)start));
}

bool SamplePiano::findRootFrom (const juce::AudioBuffer<float>& buffer, double rate, int first, int& root, float& cents)
{
    const int frames = buffer.getNumSamples();
    juce::AudioBuffer<float> part (buffer.getNumChannels(), frames - first);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        part.copyFrom (c, 0, buffer, c, first, frames - first);
    return detectRootNote (part, rate, root, cents);
}

// Runs on a pool thread when there is one, so it may touch nothing but its arguments. The order
// matters: the file or part must become prepared.buffer before the copies and the root search can
// use it.
void SamplePiano::prepareSample (PreparedSample& prepared, float start)
{
    if (prepared.error.isNotEmpty())
        return;
    if (prepared.file != juce::File())
    {
        if (!readSampleFile (prepared))
            return;
    }
    if (prepared.source != nullptr)
    {
        const auto& from = *prepared.source;
        auto part = makeSharedBuffer (from.getNumChannels(), prepared.partCount);
        for (int c = 0; c < from.getNumChannels(); ++c)
            part->copyFrom (c, 0, from, c, prepared.partStart, prepared.partCount);
        prepared.buffer = std::move (part);
        // Letting go of the source here means a short part doesn't keep the whole long recording
        // in memory.
        prepared.source.reset();
    }
    prepared.copies = buildDecimatedCopies (*prepared.buffer);
    if (prepared.stored)
        return;
    // The frame searched from is remembered so that takePreparedSample can tell whether the start
    // has moved since.
    prepared.rootFrom = rootSearchStart (*prepared.buffer, start);
    prepared.rootFound =
        findRootFrom (*prepared.buffer, prepared.rate, prepared.rootFrom, prepared.root, prepared.cents);
}

// The new sample is installed before the settings are reset and the root is reported, since
// reportRoot publishes the sound again with the new root. Saving comes last. On an error nothing
// installed is touched.
void SamplePiano::takePreparedSample (PreparedSample prepared)
{
    if (prepared.stored)
    {
        // The stored sample keeps the settings and the name sampler.json gave; a bad one is passed over.
        if (prepared.error.isEmpty())
        {
            installSample (prepared.buffer, std::move (prepared.copies), prepared.rate);
            sampleChanged();
        }
        return;
    }
    if (prepared.error.isNotEmpty())
    {
        if (onStatus)
            onStatus (prepared.error, StatusKind::failure);
        return;
    }
    sampleName = prepared.name;
    installSample (prepared.buffer, std::move (prepared.copies), prepared.rate);
    sampleChanged();
    resetSettings();
    // The start moved while the sample was prepared: the root note is looked for again from it.
    const int first = rootSearchStart (*prepared.buffer, getSettings().start);
    if (first != prepared.rootFrom)
        prepared.rootFound = findRootFrom (*prepared.buffer, prepared.rate, first, prepared.root, prepared.cents);
    reportRoot (prepared.rootFound, prepared.root, prepared.cents);
    saveSampleWav();
}

// Silence is pushed before the empty sample is installed, so the voices are told to stop first.
// Raising the request number makes any result still on its way fail the check in startPreparing.
void SamplePiano::clearSample()
{
    SamplerCommand silence;
    silence.kind = SamplerCommand::silence;
    push (silence);
    sampleName = {};
    installSample ({}, {}, 0.0);
    ++sampleRequest; // a sample still being prepared stays out
    resetSettings();
    sampleChanged();
    saveSampleWav();
    if (onStatus)
        onStatus ("Sampler cleared.", StatusKind::news);
}

juce::String SamplePiano::getSampleName() const
{
    return sampleName;
}

bool SamplePiano::holdsSample() const
{
    return sample != nullptr;
}

// The caller gets a share of the buffer, not a copy, and must treat it as read-only. When nothing
// is playable the result is false and the outputs are left as they were.
bool SamplePiano::getSample (SharedAudioBuffer& out, double& rate, juce::String& name, float& start)
{
    if (!sourceNow().playable())
        return false;
    out = sample;
    rate = sampleRate;
    name = sampleName;
    start = settings.start;
    return true;
}

// Accepts a root just when one pitch clearly dominates, by weight and by sounding time. The root
// and cents are written on success alone, so callers keep their own values after a false.
bool detectRootNote (const juce::AudioBuffer<float>& buffer, double rate, int& root, float& cents)
{
    if (rate < 1000.0 || buffer.getNumSamples() < 1 || buffer.getNumChannels() < 1)
        return false;
    // At most the first four seconds are analysed, 192000 frames at 48000, which bounds the work
    // for long samples.
    const int frames = (int)std::min ((double)buffer.getNumSamples(), rate * 4.0);
    if (frames < 1)
        return false;
    juce::AudioBuffer<float> part (buffer.getNumChannels(), frames);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        part.copyFrom (c, 0, buffer, c, 0, frames);
    NoteGrab::StopFlag stop{0};
    const auto result = NoteGrab::findNotes (part, rate, 0.5f, true, stop);
    // Each pitch is weighed by velocity times length, so a short or faint stray note counts
    // little. The plain time is summed separately for the second test below.
    double weight[128]{}, time[128]{}, total = 0.0;
    for (const auto& n : result.notes)
    {
        const int p = juce::jlimit (0, 127, n.pitch);
        weight[p] += n.velocity * n.lengthSeconds;
        time[p] += n.lengthSeconds;
        total += n.velocity * n.lengthSeconds;
    }
    int best = 0;
    for (int p = 1; p < 128; ++p)
        if (weight[p] > weight[best])
            best = p;
    // The heaviest pitch needs at least 60 percent of the total weight: 7 against 3 passes, 5
    // against 5 doesn't. A zero total is refused as well.
    if (!result.ok || total <= 0.0 || weight[best] < 0.6 * total)
        return false;

    // The level is measured in 20 ms windows, 960 frames at 48000, so that silence in the sample
    // doesn't count against the note.
    const int window = std::max (1, (int)(rate * 0.02));
    const int windows = frames / window;
    std::vector<double> values ((size_t)windows, 0.0);
    double m = 0.0;
    for (int w = 0; w < windows; ++w)
    {
        double v = 0.0;
        for (int c = 0; c < part.getNumChannels(); ++c)
            v += part.getRMSLevel (c, w * window, window);
        values[(size_t)w] = v;
        m = std::max (m, v);
    }
    // A window sounds when it exceeds 3 percent of the loudest one. With 100 such windows of 960
    // frames at 48000 the sample sounds for 2 seconds, so the best pitch must last at least 0.8
    // seconds.
    int soundingWindows = 0;
    for (double v : values)
        soundingWindows += v > 0.03 * m ? 1 : 0;
    if (time[best] < 0.4 * (soundingWindows * (double)window / rate))
        return false;
    root = best;
    cents = (float)juce::jlimit (-50.0, 50.0, result.tuningCents);
    return true;
}

void SamplePiano::detectRootAndReport()
{
    // Takes its own share of the buffer for the length of the search, which runs in this call and
    // not on the pool.
    const auto shared = sample;
    const double rate = sampleRate;
    const float start = settings.start;
    if (shared == nullptr || rate < 1000.0)
        return;
    int root = 60;
    float cents = 0.0f;
    const bool found = findRootFrom (*shared, rate, rootSearchStart (*shared, start), root, cents);
    reportRoot (found, root, cents);
}

// A found root becomes the setting, the control's value and its default. The settings are read
// back from the controls before publishSound, which copies them for the player. Without a found
// root nothing is changed and the message names the root that stays.
void SamplePiano::reportRoot (bool found, int root, float cents)
{
    const auto name = getSampleName();
    if (found)
    {
        settings.root = root;
        settings.rootCents = cents;
        rootDefault = juce::jlimit (0.0, 127.0, (double)root);
        setControlValueQuietly (kRoot, root);
        settings = readControls();
        publishSound();
        showControls();
        if (onStatus)
            onStatus ("Sampler loaded " + name + ". It plays " + rootText (root, cents) +
                          (std::fabs (cents) >= 1.0f ? " cents" : "") + ", so each key now sounds its own note.",
                      StatusKind::news);
    }
    else if (onStatus)
    {
        const auto s = getSettings();
        onStatus ("Sampler loaded " + name + ". No single note found, so Root stays " + rootText (s.root, s.rootCents) +
                      ".",
                  StatusKind::news);
    }
}

int SamplePiano::endFrame()
{
    if (sample == nullptr)
        return 0;
    const int frames = sample->getNumSamples();
    return juce::jlimit (0, frames, (int)std::lround (settings.end * (double)frames));
}

std::vector<int> beatGridSlices (int s, int e, double rate, double bpm, double beats)
{
    std::vector<int> cuts{s};
    // The step stays fractional and each cut is rounded from s, so rounding errors don't add up.
    // At 48000 and 120 bpm one beat is 24000 frames.
    const double step = rate * 60.0 / juce::jlimit (20.0, 400.0, bpm) * beats;
    if (step < 16.0)
        return cuts;
    // No cut is made within a quarter step of the end, which would leave a sliver. With a step of
    // 24000 and s at 0, an end of 100000 gives 0, 24000, 48000 and 72000; 96000 is dropped, as the
    // limit is 94000.
    for (int k = 1; s + k * step < e - step / 4.0; ++k)
        cuts.push_back ((int)std::lround (s + k * step));
    return cuts;
}

// Compares each short window's level with the mean of the eight before it and cuts where it jumps.
// The first cut is s itself, and it is the sole one when the range is too short to judge.
std::vector<int> findOnsets (const juce::AudioBuffer<float>& buffer, double rate, int s, int e, double sensitivity)
{
    std::vector<int> cuts{s};
    const int channels = buffer.getNumChannels();
    const int frames = buffer.getNumSamples();
    if (channels < 1 || rate < 1000.0)
        return cuts;
    const int L = std::min (e, frames) - s;
    if (L < 64 || s < 0)
        return cuts;
    const int h = std::max (64, (int)std::lround (rate * 0.005));
    const int count = L / h;
    if (count < 10)
        return cuts;
    std::vector<double> energy ((size_t)count), level ((size_t)count);
    double previous = 0.0;
    for (int j = 0; j < count; ++j)
    {
        double acc = 0.0;
        for (int i = 0; i < h; ++i)
        {
            const int at = s + j * h + i;
            double x = 0.0;
            for (int c = 0; c < channels; ++c)
                x += buffer.getSample (c, at);
            x /= channels;
            const double d = x - previous;
            // The squared difference between neighbouring samples is weighted by four, so a bright
            // attack stands out over a steady low tone.
            acc += 4.0 * d * d + x * x;
            previous = x;
        }
        energy[(size_t)j] = acc / h;
        level[(size_t)j] = 10.0 * std::log10 (energy[(size_t)j] + 1.0e-12);
    }
    const double top = *std::max_element (level.begin(), level.end());
    // Higher sensitivity asks for a smaller jump: 12 dB at 0, 8 dB at 0.5 and 4 dB at 1.
    const double threshold = 12.0 - 8.0 * juce::jlimit (0.0, 1.0, sensitivity);
    const int gap = std::max (1, (int)std::lround (rate * 0.05 / h));
    const int back = (int)std::lround (rate * 0.002);
    const int minCut = (int)std::lround (rate * 0.03);
    const float* ch0 = buffer.getReadPointer (0);
    int lastHit = -1000000;
    for (int j = 8; j < count; ++j)
    {
        double mean = 0.0;
        for (int k = j - 8; k < j; ++k)
            mean += energy[(size_t)k];
        const double background = 10.0 * std::log10 (mean / 8.0 + 1.0e-12);
        const auto lj = level[(size_t)j];
        // A hit must lie within 30 dB of the loudest window, rise enough over its background and
        // come at least the gap after the last hit, 10 windows of 240 frames at 48000.
        if (lj < top - 30.0 || lj - background < threshold || j - lastHit < gap)
            continue;
        lastHit = j;
        // The cut starts one window before the hit, to keep the attack, then moves back up to 2 ms
        // to a zero crossing of the first channel, which lessens clicks.
        int cut = s + (j - 1) * h;
        for (int moved = 0; moved < back && cut > s + 1; ++moved)
        {
            const float a = ch0[cut - 1], b = ch0[cut];
            if (a == 0.0f || b == 0.0f || (a < 0.0f) != (b < 0.0f))
                break;
            --cut;
        }
        cut = std::max (cut, s + 1);
        // Cuts stay in rising order and at least 30 ms apart, 1440 frames at 48000.
        if (cut - cuts.back() >= minCut)
            cuts.push_back (cut);
    }
    return cuts;
}

// Cuts are cleared first, so with slicing off or nothing playable the list ends up empty. The end
// is held at least one frame past the start.
void SamplePiano::computeSlices()
{
    slices.clear();
    SharedAudioBuffer shared;
    double rate = 0.0;
    juce::String name;
    float start = 0.0f;
    if (!slicing || !getSample (shared, rate, name, start))
        return;
    const int frames = shared->getNumSamples();
    const int s = juce::jlimit (0, frames - 1, (int)std::lround (frames * (double)start));
    int e = endFrame();
    if (e <= s)
        e = s + 1;
    const double bpm = getTempo ? getTempo() : 120.0;
    switch (sliceModeId)
    {
    case 2:
        slices = beatGridSlices (s, e, rate, bpm, 1.0);
        break;
    case 3:
        slices = beatGridSlices (s, e, rate, bpm, 0.5);
        break;
    case 4:
        slices = beatGridSlices (s, e, rate, bpm, 0.25);
        break;
    case 5:
    case 6:
    {
        const int n = sliceModeId == 5 ? 8 : 16;
        // The product is formed in 64 bits so that long ranges can't overflow, and dividing last
        // spreads the remainder: 100 frames in 8 parts start at 0, 12, 25, 37, 50, 62, 75 and 87.
        for (int k = 0; k < n; ++k)
            slices.push_back (s + (int)(((juce::int64)k * (e - s)) / n));
        break;
    }
    default:
        slices = findOnsets (*shared, rate, s, e, sliceSensitivity);
        break;
    }
}

// Takes the cuts as given and shows them, but doesn't call onSlicesChanged as the other slice
// setters do.
void SamplePiano::setSlices (std::vector<int> newSlices)
{
    slices = std::move (newSlices);
    showSlices();
}

void SamplePiano::setSlicing (bool on)
{
    slicing = on;
    if (on)
        computeSlices();
    else
        slices.clear();
    showSlices();
    if (onSlicesChanged)
        onSlicesChanged();
}

void SamplePiano::setSliceMode (int id)
{
    id = juce::jlimit (1, 6, id);
    if (id == sliceModeId)
        return;
    sliceModeId = id;
    computeSlices();
    showSlices();
    if (onSlicesChanged)
        onSlicesChanged();
}

void SamplePiano::setSliceSensitivity (double value)
{
    value = juce::jlimit (0.0, 1.0, value);
    if (value == sliceSensitivity)
        return;
    sliceSensitivity = value;
    computeSlices();
    showSlices();
    if (onSlicesChanged)
        onSlicesChanged();
}

// The cuts are starts alone, so the end frame goes along to close the last slice.
void SamplePiano::sendSlicesToPads()
{
    SharedAudioBuffer shared;
    double rate = 0.0;
    juce::String name;
    float start = 0.0f;
    if (slices.empty() || !getSample (shared, rate, name, start))
        return;
    const int e = endFrame();
    if (onSliceToPads)
        onSliceToPads (shared, rate, name, slices, e);
}
bool SamplePiano::isSoundFilePath (const juce::String& path)
{
    return isImportedSoundFile (path);
}
