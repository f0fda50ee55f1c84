// The Sampler's settings record, its controls and its two files.
#include "sampler/sample-piano.h"

#include "analysis/sound-file-writers.h"
#include "app/atomic-file.h"
#include "app/audio-formats.h"
#include "platform/untrusted-input.h"

#include <juce_events/juce_events.h>

#include <cmath>

namespace
{
const char* noteNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
}

juce::String SamplePiano::noteName (int note)
{
    // Out-of-range notes are held to 0..127. Note 60 gives 60 % 12 = 0 and 60 / 12 - 1 = 4, so
    // "C4"; the lowest note reads "C-1" and the highest "G9".
    const int n = juce::jlimit (0, 127, note);
    return juce::String (noteNames[n % 12]) + juce::String (n / 12 - 1);
}

juce::String SamplePiano::rootText (int root, float cents) const
{
    // Rounded first, so a tuning of 0.4 cents leaves the note name alone. A negative number brings
    // its own sign: root 60 with -12.4 cents reads "C4 -12".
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
    return settings;
}

SamplePiano::ControlRange SamplePiano::controlRange (int id)
{
    // The rows are indexed by KnobId, so a new control needs its row at the same place here as in
    // the enum.
    static const ControlRange ranges[numKnobs] = {
        {0, 1, 0.8},      // Level
        {0, 0.999, 0},    // Start
        {0.001, 1, 1},    // End
        {-24, 24, 0},     // Tune
        {0.001, 1, 0.01}, // Attack
        {0.001, 2, 0.12}, // Decay
        {0, 1, 0.8},      // Sustain
        {0.01, 2, 0.3},   // Release
        {-100, 100, 0},   // Fine
        {0, 1, 0.8},      // Velocity
        {0, 127, 60},     // Root
        {0, 1, 0},        // Tone
        {0, 1, 0},        // Glide
        {0, 1, 1},        // Cutoff
        {0, 1, 0},        // Resonance
        {-1, 1, 0},       // Env
        {0, 1, 0},        // Key track
        {0, 1, 0},        // Drive
        {0, 1, 0.65},     // Speed
        {0, 1, 0},        // Depth
    };
    // An id outside the enum gets the nearest end's range (Level or Depth) instead of reading past
    // the table.
    return ranges[juce::jlimit (0, numKnobs - 1, id)];
}

namespace
{
// A control's value within its range; false when it moved by less than 0.00001.
bool storeControl (double& value, const SamplePiano::ControlRange& range, double x)
{
    // The value is clamped before it is compared, so pushing a knob further past its end counts as
    // no move: Level at 1 given 1.5 stays 1 and returns false.
    x = x < range.minimum ? range.minimum : std::min (x, range.maximum);
    if (std::fabs (x - value) < 0.00001)
        return false;
    value = x;
    return true;
}
} // namespace

double SamplePiano::getControlDefault (int id) const
{
    // Root goes back to the note that applySettingsToControls last took from the settings, not to
    // the table's 60.
    return id == kRoot ? rootDefault : controlRange (id).defaultValue;
}

void SamplePiano::setControlValue (int id, double value)
{
    // The id is tested before it indexes the array, and a value that did not move stops here,
    // without a publish, a file write or a redraw.
    if (id < 0 || id >= numKnobs || !storeControl (controlValues[(size_t)id], controlRange (id), value))
        return;
    controlsChanged();
}

// Unlike setControlValue this does not check the id, so the caller must pass a valid one. The
// settings lag behind the control until something calls saveSamplerJson.
void SamplePiano::setControlValueQuietly (int id, double value)
{
    storeControl (controlValues[(size_t)id], controlRange (id), value);
}

void SamplePiano::controlsChanged()
{
    // Saving comes first because it reads the controls back into the settings, which the view may
    // then ask for.
    saveSamplerJson();
    showControls();
}

void SamplePiano::showControls()
{
    if (view != nullptr)
        view->showControls();
}

void SamplePiano::showSlices()
{
    if (view != nullptr)
        view->showSlices();
}

SamplePiano::Settings SamplePiano::readControls() const
{
    // Starting from the current settings keeps what no control holds, such as the loop, filter and
    // voice mode switches. The fields below are replaced from the controls.
    Settings s = getSettings();
    auto k = [this] (int id) { return controlValues[(size_t)id]; };
    s.level = (float)juce::jlimit (0.0, 1.0, k (kLevel));
    s.start = (float)juce::jlimit (0.0, 0.999, k (kStart));
    // The end stays at least 0.0005 after the start: with Start at 0.8 and End at 0.5 the settings
    // get 0.8005, while the End control itself keeps 0.5.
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
    // An exponential scale over three decades: 0 gives 20 Hz, 0.5 about 632 Hz and 1 gives 20000
    // Hz. applySettingsToControls holds the inverse, so both must change together.
    s.cutoff = (float)(20.0 * std::pow (1000.0, juce::jlimit (0.0, 1.0, k (kCutoff))));
    s.resonance = (float)juce::jlimit (0.0, 1.0, k (kResonance));
    s.filterEnv = (float)juce::jlimit (-1.0, 1.0, k (kEnv));
    s.keyTrack = (float)juce::jlimit (0.0, 1.0, k (kKeyTrack));
    s.drive = (float)juce::jlimit (0.0, 1.0, k (kDrive));
    const double p = juce::jlimit (0.0, 1.0, k (kSpeed));
    // Exponential from 0.1 Hz at 0 to 20 Hz at 1; the default 0.65 gives about 3.1 Hz.
    s.lfoRate = (float)(0.1 * std::pow (200.0, p));
    s.lfoSpeed = (float)p;
    s.lfoDepth = (float)juce::jlimit (0.0, 1.0, k (kDepth));
    // Reverse wins when both flags are set, so the published settings hold one play mode at most.
    s.bounce = s.bounce && !s.reverse;
    return s;
}

void SamplePiano::applySettingsToControls()
{
    const Settings s = getSettings();
    auto put = [this] (int id, double v)
    {
        auto& value = controlValues[(size_t)id];
        // A float setting turned back into a double differs slightly (0.8 becomes about
        // 0.80000001). Moves that small are skipped, so the control keeps its exact value.
        if (std::fabs (value - v) >= 0.00001)
            storeControl (value, controlRange (id), v);
    };
    rootDefault = juce::jlimit (0.0, 127.0, (double)s.root);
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
    // Inverse of the cutoff curve in readControls: 20 Hz gives 0 and 20000 Hz gives 1. The clamp
    // comes before the logarithm, so a cutoff of zero still gives a finite position.
    put (kCutoff, std::log (juce::jlimit (20.0, 20000.0, (double)s.cutoff) / 20.0) / std::log (1000.0));
    put (kResonance, s.resonance);
    put (kEnv, s.filterEnv);
    put (kKeyTrack, s.keyTrack);
    put (kDrive, s.drive);
    // The position is worked out from lfoRate, not from lfoSpeed: 2 Hz gives log(20) / log(200),
    // about 0.57.
    put (kSpeed, std::log (juce::jlimit (0.1, 20.0, (double)s.lfoRate) / 0.1) / std::log (200.0));
    put (kDepth, s.lfoDepth);
    player.enabled.store (s.on);
    publishSound();
    sampleChanged();
}

void SamplePiano::sampleChanged()
{
    if (onChange)
        onChange();
    showControls();
}

void SamplePiano::saveSamplerJson()
{
    // The controls overrule the settings here. Code that changes a setting which has a control
    // must move the control as well, or this line puts the old value back.
    settings = readControls();
    publishSound();
    // Without a data folder the player still gets the new sound, but nothing is written.
    if (dataFolderPath.isEmpty())
        return;
    if (onChange)
        onChange();
    // Set even while a write is running: its completion finds the flag and starts one more write,
    // however many changes came in between.
    jsonDue = true;
    if (!jsonWriting)
        writeSamplerJson();
}

void SamplePiano::writeSamplerJson()
{
    // The text is made and written on the disk pool from a copy of what it holds; changes made
    // while it is written are written next, in one go.
    jsonDue = false;
    // Set before files.write, so that a completion run inside that call has the last word on the
    // flag.
    jsonWriting = true;
    const auto folder = getDataFolder();
    files.write (
        [folder, s = settings, name = sampleName, base = keyBase] (juce::String& error)
        {
            // The folder is made only when there is something to write, and a failure here ends up
            // in lastWriteError.
            if (!folder.isDirectory() && !createPrivateFolder (folder))
            {
                error = "Could not create " + folder.getFullPathName();
                return false;
            }
            const auto file = folder.getChildFile ("sampler.json");
            juce::String why;
            if (replaceFileAtomically (file, SamplerFile::write (s, name, base), 0600, false, &why))
                return true;
            error = "Could not save " + file.getFileName() + (why.isNotEmpty() ? ": " + why : juce::String());
            return false;
        },
        [this] (bool ok, const juce::String& error)
        {
            lastWriteError = ok ? juce::String() : error;
            jsonWriting = false;
            if (jsonDue)
                writeSamplerJson();
        });
}

void SamplePiano::saveSampleWav()
{
    if (dataFolderPath.isEmpty())
        return;
    // The sample's name is kept in sampler.json, so the settings are saved along with the audio.
    saveSamplerJson();
    const auto file = getDataFolder().getChildFile ("sample.wav");
    // The buffer never changes once set, so the disk pool writes it as it is; its one thread keeps
    // the writes and removals in the order they were asked for.
    ++wavWrites;
    // The job holds its own reference to the buffer, which stays alive even if the model takes
    // another sample before the write runs.
    files.write (
        [file, shared = sample, rate = sampleRate] (juce::String& error)
        {
            // No sample means the stored file goes, so a cleared sample does not come back at the
            // next load.
            if (shared == nullptr)
            {
                file.deleteFile();
                return true;
            }
            juce::String why;
            if (writeWavFile (file, *shared, rate, 32, {}, why, ownerOnlyFileMode))
                return true;
            error = "Could not save sample.wav" + (why.isNotEmpty() ? ": " + why : juce::String());
            return false;
        },
        [this] (bool ok, const juce::String& error)
        {
            --wavWrites;
            // Only a failure is noted; the text is cleared by the next sampler.json write that
            // works.
            if (!ok)
                lastWriteError = error;
        });
}

void SamplePiano::closeFiles()
{
    // What the pool dropped or has not written yet is written here, at once.
    const bool dropped = files.finish();
    if (dataFolderPath.isEmpty())
        return;
    // jsonDue covers a change that was still waiting behind a running write and so was never
    // handed to the pool.
    if (dropped || jsonDue)
        writeSamplerJson();
    if (dropped && wavWrites > 0)
        saveSampleWav();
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
        // The file is read into copies that are taken over only on success, so a refused file
        // leaves the settings, name and key base as they were.
        if (SamplerFile::read (parseUntrustedJson (textOfFile (json)), s, name, base))
        {
            settings = s;
            sampleName = name;
            keyBase = base;
        }
    }
    const auto wav = folder.getChildFile ("sample.wav");
    if (wav.existsAsFile())
        readStoredSample (wav);
    // Runs even when neither file exists, so the controls and the player start from the current
    // settings.
    applySettingsToControls();
}

void SamplePiano::resetSettings()
{
    Settings fresh;
    // The on switch and the sample's root and tuning survive a reset.
    fresh.on = settings.on;
    fresh.root = settings.root;
    fresh.rootCents = settings.rootCents;
    settings = fresh;
    // Must come before saveSamplerJson, which would otherwise read the old knob positions back
    // over the fresh settings.
    applySettingsToControls();
    saveSamplerJson();
    showControls();
}

void SamplePiano::setOn (bool on)
{
    if (on == player.enabled.load())
        return;
    // Stored before the callbacks run, so a listener that calls setOn with the same state returns
    // at once.
    player.enabled.store (on);
    settings.on = on;
    saveSamplerJson();
    showControls();
    if (onEnabledChanged)
        onEnabledChanged (on);
}

void SamplePiano::setLoop (bool loop)
{
    const bool changed = settings.loop != loop;
    settings.loop = loop;
    // The view is refreshed even when nothing changed, so a switch that already moved falls back
    // in line with the model.
    showControls();
    if (changed)
    {
        saveSamplerJson();
        if (onChange)
            onChange();
    }
}

void SamplePiano::setPlayMode (int mode)
{
    // Mode 1 is reverse and 2 is bounce; other values clear both flags and play forward.
    settings.reverse = mode == 1;
    settings.bounce = mode == 2;
    showControls();
    saveSamplerJson();
}

void SamplePiano::selectFilterType (int t)
{
    // Choosing the type that is already on switches the filter off but keeps the type.
    if (settings.filterOn && settings.filterType == t)
        settings.filterOn = false;
    else
    {
        settings.filterOn = true;
        settings.filterType = juce::jlimit (0, 3, t);
    }
    showControls();
    saveSamplerJson();
}

void SamplePiano::openFilter()
{
    settings.filterOn = true;
    settings.filterType = 0;
    showControls();
    saveSamplerJson();
}

void SamplePiano::toggleLfoTarget (int i)
{
    // Choosing the current target again clears it to -1, meaning none.
    settings.lfoTarget = settings.lfoTarget == i ? -1 : i;
    const int target = settings.lfoTarget;
    // With Depth near zero a new target would have next to no effect, so it is raised to 0.3. The
    // control moves too, since saving reads the depth from it.
    if (target >= 0 && controlValues[kDepth] < 0.01)
    {
        storeControl (controlValues[kDepth], controlRange (kDepth), 0.3);
        // Set by hand because the view is refreshed before saveSamplerJson reads the control back.
        settings.lfoDepth = 0.3f;
    }
    showControls();
    saveSamplerJson();
}

void SamplePiano::setVoiceMode (int mode)
{
    settings.voiceMode = mode;
    showControls();
    saveSamplerJson();
}

void SamplePiano::setSlope (int slope)
{
    settings.slope = slope;
    showControls();
    saveSamplerJson();
}

void SamplePiano::setLfoSync (bool on)
{
    settings.lfoSync = on;
    controlsChanged();
}

void SamplePiano::setKeyBase (int base)
{
    keyBase = base;
    saveSamplerJson();
    showControls();
}

void SamplePiano::setStartKnob (float f)
{
    setControlValue (kStart, juce::jlimit (0.0f, 0.999f, f));
}

void SamplePiano::setEndKnob (float f)
{
    setControlValue (kEnd, juce::jlimit (0.001f, 1.0f, f));
}

float SamplePiano::getEndKnob() const
{
    // This is the knob's own position, which can lie before the start; the end that is played
    // comes from readControls.
    return (float)juce::jlimit (0.001, 1.0, controlValues[kEnd]);
}

juce::String SamplePiano::knobText (int id, double v) const
{
    auto percent = [] (double x) { return juce::String ((int)std::lround (x * 100.0)) + "%"; };
    // Below 10% two decimals show small moves: 0.0123 reads "1.23%", while 0.5 reads "50%".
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
        // Two decimals below 10 kHz and one from there on: a knob at 0.65 reads "1.78 kHz" and at
        // 1 "20.0 kHz".
        if (f >= 1000.0)
            return juce::String (f / 1000.0, f >= 10000.0 ? 1 : 2) + " kHz";
        return juce::String ((int)std::lround (f)) + " Hz";
    }
    case kEnv:
        return (v > 0.005 ? "+" : "") + juce::String ((int)std::lround (v * 100.0)) + "%";
    case kSpeed:
        // With sync on, the same knob position picks a beat division, so its text is a name
        // instead of a rate.
        if (getSettings().lfoSync)
            return lfoDivisionName ((float)v);
        return juce::String (0.1 * std::pow (200.0, v), 1) + " Hz";
    default:
        return percent (v);
    }
}
