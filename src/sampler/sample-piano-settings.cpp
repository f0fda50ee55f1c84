// The Sampler's settings record, its controls and its two files.
#include "sampler/sample-piano.h"

#include "analysis/sound-file-writers.h"
#include "app/atomic-file.h"
#include "app/audio-formats.h"
#include "platform/untrusted-input.h"

#include <cmath>

namespace
{
const char* noteNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
}

juce::String SamplePiano::noteName (int note)
{
    const int n = juce::jlimit (0, 127, note);
    return juce::String (noteNames[n % 12]) + juce::String (n / 12 - 1);
}

juce::String SamplePiano::rootText (int root, float cents) const
{
    const int c = (int)std::lround (cents);
    auto text = noteName (root);
    if (c != 0)
        text << " " << (c > 0 ? "+" : "") << c;
    return text;
}

void SamplePiano::setDataFolder (const juce::File& folder)
{
    dataFolderPath = folder.getFullPathName();
}

juce::File SamplePiano::getDataFolder() const
{
    return dataFolderPath.isEmpty() ? juce::File() : juce::File (dataFolderPath);
}

SamplePiano::Settings SamplePiano::getSettings() const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return settings;
}

SamplePiano::Settings SamplePiano::readControls() const
{
    Settings s = getSettings();
    auto k = [this] (int id) { return getKnob (id).getValue(); };
    s.level = (float)juce::jlimit (0.0, 1.0, k (kLevel));
    s.start = (float)juce::jlimit (0.0, 0.999, k (kStart));
    s.end = (float)juce::jlimit (std::min ((double)s.start + 0.0005, 1.0), 1.0, k (kEnd));
    s.tune = juce::jlimit (-24, 24, (int)std::lround (k (kTune)));
    s.root = juce::jlimit (0, 127, (int)std::lround (k (kRoot)));
    s.attack = (float)juce::jlimit (0.001, 1.0, k (kAttack));
    s.decay = (float)juce::jlimit (0.001, 2.0, k (kDecay));
    s.sustain = (float)juce::jlimit (0.0, 1.0, k (kSustain));
    s.release = (float)juce::jlimit (0.01, 2.0, k (kRelease));
    s.fine = (float)juce::jlimit (-100.0, 100.0, k (kFine));
    s.velocity = (float)juce::jlimit (0.0, 1.0, k (kVelocity));
    s.tone = (float)juce::jlimit (0.0, 1.0, k (kTone));
    s.glide = (float)juce::jlimit (0.0, 1.0, k (kGlide));
    s.cutoff = (float)(20.0 * std::pow (1000.0, juce::jlimit (0.0, 1.0, k (kCutoff))));
    s.resonance = (float)juce::jlimit (0.0, 1.0, k (kResonance));
    s.filterEnv = (float)juce::jlimit (-1.0, 1.0, k (kEnv));
    s.keyTrack = (float)juce::jlimit (0.0, 1.0, k (kKeyTrack));
    s.drive = (float)juce::jlimit (0.0, 1.0, k (kDrive));
    const double p = juce::jlimit (0.0, 1.0, k (kSpeed));
    s.lfoRate = (float)(0.1 * std::pow (200.0, p));
    s.lfoSpeed = (float)p;
    s.lfoDepth = (float)juce::jlimit (0.0, 1.0, k (kDepth));
    s.lfoSync = syncButton.getToggleState();
    s.loop = loopToggle.getToggleState();
    s.reverse = reverseToggle.getToggleState();
    s.bounce = bounceToggle.getToggleState() && !s.reverse;
    return s;
}

void SamplePiano::applySettingsToControls()
{
    const Settings s = getSettings();
    auto put = [this] (int id, double v)
    {
        auto& knob = getKnob (id);
        if (std::fabs (knob.getValue() - v) >= 0.00001)
            knob.setValue (v, false);
    };
    getKnob (kRoot).setDefault (s.root);
    put (kLevel, s.level);
    put (kStart, s.start);
    put (kEnd, s.end);
    put (kTune, s.tune);
    put (kAttack, s.attack);
    put (kDecay, s.decay);
    put (kSustain, s.sustain);
    put (kRelease, s.release);
    put (kFine, s.fine);
    put (kVelocity, s.velocity);
    put (kRoot, juce::jlimit (0, 127, s.root));
    put (kTone, s.tone);
    put (kGlide, s.glide);
    put (kCutoff, std::log (juce::jlimit (20.0, 20000.0, (double)s.cutoff) / 20.0) / std::log (1000.0));
    put (kResonance, s.resonance);
    put (kEnv, s.filterEnv);
    put (kKeyTrack, s.keyTrack);
    put (kDrive, s.drive);
    put (kSpeed, std::log (juce::jlimit (0.1, 20.0, (double)s.lfoRate) / 0.1) / std::log (200.0));
    put (kDepth, s.lfoDepth);
    enabled.store (s.on);
    onButton.setToggleState (s.on, juce::dontSendNotification);
    onButton.setButtonText (s.on ? "On" : "Off");
    syncButton.setToggleState (s.lfoSync, juce::dontSendNotification);
    syncButton.setButtonText ("Sync");
    updateToggles();
    loopToggle.setToggleState (s.loop, juce::dontSendNotification);
    forwardToggle.setToggleState (!s.reverse && !s.bounce, juce::dontSendNotification);
    reverseToggle.setToggleState (s.reverse, juce::dontSendNotification);
    bounceToggle.setToggleState (s.bounce && !s.reverse, juce::dontSendNotification);
    updateNameLabel();
    updateKeyBaseLabel();
    repaint();
}

void SamplePiano::updateToggles()
{
    const Settings s = getSettings();
    polyButton.setToggleState (s.voiceMode == 0, juce::dontSendNotification);
    monoButton.setToggleState (s.voiceMode == 1, juce::dontSendNotification);
    juce::TextButton* types[] = {&lowButton, &highButton, &bandButton, &notchButton};
    for (int t = 0; t < 4; ++t)
        types[t]->setToggleState (s.filterOn && s.filterType == t, juce::dontSendNotification);
    slope12.setToggleState (s.slope == 0, juce::dontSendNotification);
    slope24.setToggleState (s.slope == 1, juce::dontSendNotification);
    juce::TextButton* targets[] = {&vibButton, &filterTargetButton, &tremButton};
    for (int i = 0; i < 3; ++i)
        targets[i]->setToggleState (s.lfoTarget == i, juce::dontSendNotification);
    if (envGraph != nullptr)
        envGraph->repaint();
    if (filterGraph != nullptr)
        filterGraph->repaint();
}

bool SamplePiano::writeText (const juce::File& file, const juce::String& text)
{
    juce::String error;
    if (replaceFileAtomically (file, text, 0600, false, &error))
    {
        lastWriteError = {};
        return true;
    }
    lastWriteError = "Could not save " + file.getFileName() + (error.isNotEmpty() ? ": " + error : juce::String());
    return false;
}

void SamplePiano::saveSamplerJson()
{
    const auto folder = getDataFolder();
    if (dataFolderPath.isEmpty())
        return;
    const auto s = readControls();
    juce::String name;
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        settings = s;
        name = sampleName;
    }
    if (onChange)
        onChange();
    if (!folder.isDirectory() && !createPrivateFolder (folder))
    {
        lastWriteError = "Could not create " + folder.getFullPathName();
        return;
    }
    writeText (folder.getChildFile ("sampler.json"), SamplerFile::write (s, name, keyBase));
}

void SamplePiano::saveSampleWav()
{
    if (dataFolderPath.isEmpty())
        return;
    saveSamplerJson();
    SharedAudioBuffer shared;
    double rate = 0.0;
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        shared = sample;
        rate = sampleRate;
    }
    const auto file = getDataFolder().getChildFile ("sample.wav");
    if (shared != nullptr)
    {
        juce::String error;
        if (!writeWavFile (file, *shared, rate, 32, {}, error, ownerOnlyFileMode))
            lastWriteError = "Could not save sample.wav" + (error.isNotEmpty() ? ": " + error : juce::String());
    }
    else
        file.deleteFile();
}

void SamplePiano::loadSamplerJson()
{
    if (dataFolderPath.isEmpty() || formatManager == nullptr)
        return;
    const auto folder = getDataFolder();
    const auto json = folder.getChildFile ("sampler.json");
    if (json.existsAsFile())
    {
        Settings s = getSettings();
        juce::String name;
        int base = keyBase;
        if (SamplerFile::read (parseUntrustedJson (json.loadFileAsString()), s, name, base))
        {
            const juce::SpinLock::ScopedLockType sl (lock);
            settings = s;
            sampleName = name;
            keyBase = base;
        }
    }
    const auto wav = folder.getChildFile ("sample.wav");
    if (wav.existsAsFile())
    {
        auto reader = createFileReader (*formatManager, wav);
        if (reader != nullptr && reader->lengthInSamples >= 1 && reader->sampleRate >= 1000.0)
        {
            const double rate = reader->sampleRate;
            const auto frames = std::min ((juce::int64)std::llround (rate * maxSeconds), reader->lengthInSamples);
            auto buffer = makeSharedBuffer ((int)reader->numChannels, (int)frames);
            if (reader->numChannels >= 1 && reader->numChannels <= (unsigned)maxSharedAudioChannels &&
                reader->read (buffer.get(), 0, (int)frames, 0, true, true))
                installSample (buffer, buildDecimatedCopies (*buffer), rate);
        }
    }
    applySettingsToControls();
}

void SamplePiano::resetSettings()
{
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        Settings fresh;
        fresh.on = settings.on;
        fresh.root = settings.root;
        fresh.rootCents = settings.rootCents;
        settings = fresh;
    }
    applySettingsToControls();
    const auto s = readControls();
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        settings = s;
    }
    saveSamplerJson();
    repaint();
}

void SamplePiano::setOn (bool on)
{
    if (on == enabled.load())
        return;
    enabled.store (on);
    onButton.setToggleState (on, juce::dontSendNotification);
    onButton.setButtonText (on ? "On" : "Off");
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        settings.on = on;
    }
    saveSamplerJson();
    if (onEnabledChanged)
        onEnabledChanged (on);
}

void SamplePiano::setLoop (bool loop)
{
    loopToggle.setToggleState (loop, juce::dontSendNotification);
    bool changed = false;
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        changed = settings.loop != loop;
        settings.loop = loop;
    }
    if (changed)
    {
        saveSamplerJson();
        if (onChange)
            onChange();
    }
}

void SamplePiano::setPlayMode (int mode)
{
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        settings.reverse = mode == 1;
        settings.bounce = mode == 2;
    }
    forwardToggle.setToggleState (mode != 1 && mode != 2, juce::dontSendNotification);
    reverseToggle.setToggleState (mode == 1, juce::dontSendNotification);
    bounceToggle.setToggleState (mode == 2, juce::dontSendNotification);
    saveSamplerJson();
}

void SamplePiano::selectFilterType (int t)
{
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        if (settings.filterOn && settings.filterType == t)
            settings.filterOn = false;
        else
        {
            settings.filterOn = true;
            settings.filterType = juce::jlimit (0, 3, t);
        }
    }
    updateToggles();
    saveSamplerJson();
    if (filterGraph != nullptr)
        filterGraph->repaint();
}

void SamplePiano::toggleLfoTarget (int i)
{
    int target = -1;
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        settings.lfoTarget = settings.lfoTarget == i ? -1 : i;
        target = settings.lfoTarget;
    }
    if (target >= 0 && getKnob (kDepth).getValue() < 0.01)
    {
        getKnob (kDepth).setValue (0.3, false);
        const juce::SpinLock::ScopedLockType sl (lock);
        settings.lfoDepth = 0.3f;
    }
    updateToggles();
    saveSamplerJson();
}

int SamplePiano::maxKeyBase() const
{
    return keyGeometry().highestBase;
}

int SamplePiano::getKeyBase() const
{
    return keyGeometry().base;
}

void SamplePiano::setKeyBase (int n)
{
    int b = (n / 12) * 12;
    b = b < 0 ? 0 : std::min (b, maxKeyBase());
    if (b == getKeyBase())
        return;
    if (pressedKey >= 0)
    {
        noteOff (pressedKey);
        pressedKey = -1;
    }
    keyBase = b;
    updateKeyBaseLabel();
    saveSamplerJson();
    repaint();
}

void SamplePiano::updateKeyBaseLabel()
{
    const int b = getKeyBase();
    keyBaseLabel.setText (noteName (b), juce::dontSendNotification);
    octaveDown.setEnabled (b > 0);
    octaveUp.setEnabled (b < maxKeyBase());
}

void SamplePiano::updateNameLabel()
{
    if (onChange)
        onChange();
    bool has = false;
    juce::String name;
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        has = sample != nullptr;
        name = sampleName;
    }
    if (has && name.isNotEmpty())
    {
        nameLabel.setText (name, juce::dontSendNotification);
        nameLabel.setColour (juce::Label::textColourId, juce::Colour (0xffe7e9ea));
    }
    else
    {
        nameLabel.setText ("Drop a sample", juce::dontSendNotification);
        nameLabel.setColour (juce::Label::textColourId, juce::Colour (0xff9197a1));
    }
}

void SamplePiano::setStartKnob (float f)
{
    getKnob (kStart).setValue (juce::jlimit (0.0f, 0.999f, f), true);
}

void SamplePiano::setEndKnob (float f)
{
    getKnob (kEnd).setValue (juce::jlimit (0.001f, 1.0f, f), true);
}

float SamplePiano::getEndKnob() const
{
    return (float)juce::jlimit (0.001, 1.0, getKnob (kEnd).getValue());
}

void SamplePiano::setToolIcons (const juce::Image& forward, const juce::Image& reverse, const juce::Image& bounce)
{
    forwardToggle.setIcon (forward);
    reverseToggle.setIcon (reverse);
    bounceToggle.setIcon (bounce);
}

void SamplePiano::knobChanged()
{
    const auto s = readControls();
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        settings = s;
    }
    saveSamplerJson();
    envGraph->repaint();
    filterGraph->repaint();
}

juce::String SamplePiano::knobText (int id, double v) const
{
    auto percent = [] (double x) { return juce::String ((int)std::lround (x * 100.0)) + "%"; };
    auto finePercent = [] (double x)
    { return (x < 0.1 ? juce::String (x * 100.0, 2) : juce::String ((int)std::lround (x * 100.0))) + "%"; };
    auto seconds = [] (double x) { return juce::String (x, 2) + " s"; };
    switch (id)
    {
    case kStart:
    case kEnd:
        return finePercent (v);
    case kTune:
        return juce::String ((int)std::lround (v));
    case kAttack:
    case kDecay:
    case kRelease:
        return seconds (v);
    case kFine:
        return juce::String ((int)std::lround (v)) + " ct";
    case kRoot:
        return rootText ((int)std::lround (v), getSettings().rootCents);
    case kGlide:
        return v <= 0.001 ? juce::String ("Off") : juce::String ((int)std::lround (v * 1000.0)) + " ms";
    case kCutoff:
    {
        const double f = 20.0 * std::pow (1000.0, juce::jlimit (0.0, 1.0, v));
        if (f >= 1000.0)
            return juce::String (f / 1000.0, f >= 10000.0 ? 1 : 2) + " kHz";
        return juce::String ((int)std::lround (f)) + " Hz";
    }
    case kEnv:
        return (v > 0.005 ? "+" : "") + juce::String ((int)std::lround (v * 100.0)) + "%";
    case kSpeed:
        if (syncButton.getToggleState())
            return lfoDivisionName ((float)v);
        return juce::String (0.1 * std::pow (200.0, v), 1) + " Hz";
    default:
        return percent (v);
    }
}
