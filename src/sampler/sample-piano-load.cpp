// Getting a sample into the Sampler, its root note, and cutting it into slices.
#include "sampler/sample-piano.h"

#include "app/audio-formats.h"
#include "notes/note-grab.h"

#include <cmath>
#include <map>

bool SamplePiano::loadSampleFile (const juce::File& file, juce::String& error)
{
    if (formatManager == nullptr || file.getFullPathName().isEmpty() || !file.existsAsFile())
    {
        error = "Drop a sound file on the sampler.";
        return false;
    }
    auto reader = createFileReader (*formatManager, file);
    if (reader == nullptr || reader->lengthInSamples < 1 || reader->sampleRate < 1000.0 || reader->numChannels < 1)
    {
        error = "That sample could not be read.";
        return false;
    }
    const auto limit = (juce::int64)std::llround (reader->sampleRate * maxSeconds);
    if (reader->lengthInSamples > limit)
    {
        error = "That sample is longer than 30 seconds.";
        return false;
    }
    const double rate = reader->sampleRate;
    auto buffer = readAudioShared (*reader, defaultSamplesPerFrame, limit);
    reader.reset();
    if (buffer == nullptr || buffer->getNumSamples() < 1)
    {
        error = "That sample could not be read.";
        return false;
    }
    setSample (*buffer, rate, file.getFileNameWithoutExtension());
    return true;
}

void SamplePiano::setSample (const juce::AudioBuffer<float>& buffer, double rate, const juce::String& name)
{
    if (buffer.getNumSamples() < 1 || buffer.getNumChannels() < 1 || rate < 1000.0)
        return;
    auto copy = makeSharedBuffer (buffer.getNumChannels(), buffer.getNumSamples());
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        copy->copyFrom (c, 0, buffer, c, 0, buffer.getNumSamples());
    auto copies = buildDecimatedCopies (*copy);
    installSample (std::move (copy), std::move (copies), rate);
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        sampleName = name;
    }
    updateNameLabel();
    resetSettings();
    detectRootAndReport();
    saveSampleWav();
}

void SamplePiano::clearSample()
{
    SharedAudioBuffer old;
    DecimatedCopies oldCopies;
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        for (auto& v : voices)
            v.active = false;
        std::swap (old, sample);
        std::swap (oldCopies, decimated);
        sampleName = {};
    }
    old.reset();
    for (auto& c : oldCopies)
        c.reset();
    resetSettings();
    updateNameLabel();
    saveSampleWav();
    if (onStatus)
        onStatus ("Sampler cleared.");
}

juce::String SamplePiano::getSampleName() const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return sampleName;
}

bool SamplePiano::getSample (SharedAudioBuffer& out, double& rate, juce::String& name, float& start)
{
    const juce::SpinLock::ScopedLockType sl (lock);
    if (!sourceLocked().playable())
        return false;
    out = sample;
    rate = sampleRate;
    name = sampleName;
    start = settings.start;
    return true;
}

bool detectRootNote (const juce::AudioBuffer<float>& buffer, double rate, int& root, float& cents)
{
    if (rate < 1000.0 || buffer.getNumSamples() < 1 || buffer.getNumChannels() < 1)
        return false;
    const int frames = (int)std::min ((double)buffer.getNumSamples(), rate * 4.0);
    if (frames < 1)
        return false;
    juce::AudioBuffer<float> part (buffer.getNumChannels(), frames);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        part.copyFrom (c, 0, buffer, c, 0, frames);
    NoteGrab::StopFlag stop{0};
    const auto result = NoteGrab::findNotes (part, rate, 0.5f, true, stop);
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
    if (!result.ok || total <= 0.0 || weight[best] < 0.6 * total)
        return false;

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
    SharedAudioBuffer shared;
    double rate = 0.0;
    float start = 0.0f;
    juce::String name;
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        shared = sample;
        rate = sampleRate;
        start = settings.start;
        name = sampleName;
    }
    if (shared == nullptr || rate < 1000.0)
        return;
    const int frames = shared->getNumSamples();
    const int first = juce::jlimit (0, std::max (0, frames - 1), (int)(frames * (double)start));
    juce::AudioBuffer<float> part (shared->getNumChannels(), frames - first);
    for (int c = 0; c < shared->getNumChannels(); ++c)
        part.copyFrom (c, 0, *shared, c, first, frames - first);
    int root = 60;
    float cents = 0.0f;
    if (detectRootNote (part, rate, root, cents))
    {
        {
            const juce::SpinLock::ScopedLockType sl (lock);
            settings.root = root;
            settings.rootCents = cents;
        }
        getKnob (kRoot).setDefault (root);
        getKnob (kRoot).setValue (root, false);
        getKnob (kRoot).repaint();
        const auto s = readControls();
        {
            const juce::SpinLock::ScopedLockType sl (lock);
            settings = s;
        }
        if (onStatus)
            onStatus ("Sampler loaded " + name + ". It plays " + rootText (root, cents) +
                      (std::fabs (cents) >= 1.0f ? " cents" : "") + ", so each key now sounds its own note.");
    }
    else if (onStatus)
    {
        const auto s = getSettings();
        onStatus ("Sampler loaded " + name + ". No single note found, so Root stays " + rootText (s.root, s.rootCents) +
                  ".");
    }
}

int SamplePiano::endFrame()
{
    const juce::SpinLock::ScopedLockType sl (lock);
    if (sample == nullptr)
        return 0;
    const int frames = sample->getNumSamples();
    return juce::jlimit (0, frames, (int)std::lround (settings.end * (double)frames));
}

std::vector<int> beatGridSlices (int s, int e, double rate, double bpm, double beats)
{
    std::vector<int> cuts{s};
    const double step = rate * 60.0 / juce::jlimit (20.0, 400.0, bpm) * beats;
    if (step < 16.0)
        return cuts;
    for (int k = 1; s + k * step < e - step / 4.0; ++k)
        cuts.push_back ((int)std::lround (s + k * step));
    return cuts;
}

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
            acc += 4.0 * d * d + x * x;
            previous = x;
        }
        energy[(size_t)j] = acc / h;
        level[(size_t)j] = 10.0 * std::log10 (energy[(size_t)j] + 1.0e-12);
    }
    const double top = *std::max_element (level.begin(), level.end());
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
        if (lj < top - 30.0 || lj - background < threshold || j - lastHit < gap)
            continue;
        lastHit = j;
        int cut = s + (j - 1) * h;
        for (int moved = 0; moved < back && cut > s + 1; ++moved)
        {
            const float a = ch0[cut - 1], b = ch0[cut];
            if (a == 0.0f || b == 0.0f || (a < 0.0f) != (b < 0.0f))
                break;
            --cut;
        }
        cut = std::max (cut, s + 1);
        if (cut - cuts.back() >= minCut)
            cuts.push_back (cut);
    }
    return cuts;
}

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
    switch (sliceMode.getSelectedId())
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
        const int n = sliceMode.getSelectedId() == 5 ? 8 : 16;
        for (int k = 0; k < n; ++k)
            slices.push_back (s + (int)(((juce::int64)k * (e - s)) / n));
        break;
    }
    default:
        slices = findOnsets (*shared, rate, s, e, sensitivity.getValue());
        break;
    }
}

void SamplePiano::setSlices (std::vector<int> newSlices)
{
    slices = std::move (newSlices);
    updateSliceControls();
}

void SamplePiano::setSlicing (bool on)
{
    slicing = on;
    if (on)
        computeSlices();
    else
        slices.clear();
    updateSliceControls();
    if (onSlicesChanged)
        onSlicesChanged();
}

void SamplePiano::setSliceMode (int id)
{
    sliceMode.setSelectedId (juce::jlimit (1, 6, id), juce::sendNotificationSync);
}

void SamplePiano::setSliceSensitivity (double value)
{
    sensitivity.setValue (value, juce::sendNotificationSync);
}

void SamplePiano::updateSliceControls()
{
    sliceButton.setToggleState (slicing, juce::dontSendNotification);
    sliceMode.setVisible (slicing);
    sliceCount.setVisible (slicing);
    toDrums.setVisible (slicing);
    sensitivity.setVisible (slicing && sliceMode.getSelectedId() == 1);
    const auto n = (int)slices.size();
    sliceCount.setText (juce::String (n) + (n == 1 ? " slice" : " slices"), juce::dontSendNotification);
    toDrums.setEnabled (n > 0);
}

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

void SamplePiano::chooseSampleFile()
{
    if (chooserOpen)
        return;
    chooserOpen = true;
    chooser = std::make_shared<juce::FileChooser> ("Load a sample", juce::File(),
                                                   "*.wav;*.aiff;*.aif;*.flac;*.ogg;*.mp3;*.opus");
    juce::WeakReference<SamplePiano> safe (this);
    std::weak_ptr<juce::FileChooser> share = chooser;
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [safe, share] (const juce::FileChooser& fc)
                          {
                              auto* self = safe.get();
                              if (self == nullptr)
                                  return;
                              self->chooserOpen = false;
                              const auto file = fc.getResult();
                              if (file.existsAsFile())
                              {
                                  juce::String error;
                                  if (!self->loadSampleFile (file, error) && error.isNotEmpty() && self->onStatus)
                                      self->onStatus (error);
                              }
                          });
}
