#include "audio/audio-device-setup.h"
#include "audio/device-callback.h"
#include "audio/device-type-names.h"
#include "audio/recording-takes.h"

#include "rig/live/live-output.h"
#include "rig/pulse-daemon.h"
#include "rig/timing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace
{
struct DaemonFixture : public ::testing::Test
{
    void SetUp() override
    {
        const auto missing = rig::PulseDaemon::missingTools();
        if (missing.isNotEmpty())
            GTEST_SKIP() << "missing " << missing;
        ASSERT_TRUE (daemon.start()) << daemon.getErrorText();
        manager = std::make_unique<juce::AudioDeviceManager>();
    }

    void TearDown() override
    {
        manager.reset();
        daemon.stop();
    }

    rig::PulseDaemon daemon;
    rig::TempFolder folder;
    std::unique_ptr<juce::AudioDeviceManager> manager;
};

// The median period between rising crossings (with hysteresis against noise), as a
// frequency; the null sink's monitor may carry short gaps, which the median ignores.
double medianCrossingFrequency (const juce::AudioBuffer<float>& audio, double rate)
{
    std::vector<int> periods;
    bool armed = false;
    int last = -1;
    for (int i = 1; i < audio.getNumSamples(); ++i)
    {
        const auto v = audio.getSample (0, i);
        if (v < -0.05f)
            armed = true;
        if (armed && audio.getSample (0, i - 1) < 0.0f && v >= 0.0f)
        {
            if (last >= 0)
                periods.push_back (i - last);
            last = i;
            armed = false;
        }
    }
    if (periods.size() < 10)
        return 0.0;
    std::sort (periods.begin(), periods.end());
    return rate / periods[periods.size() / 2];
}
} // namespace

TEST_F (DaemonFixture, SavedSetupRoundTripsAndReopensTheDevice)
{
    const auto file = folder / "audio-device.xml";
    AudioDeviceSetup setup (*manager, file);
    EXPECT_EQ (setup.openSaved(), "");
    ASSERT_NE (manager->getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (manager->getCurrentAudioDeviceType(), DeviceTypeNames::alsa);

    const auto outcome = setup.applyOutputSetup (true, {}, false, 0.0, false, 0);
    ASSERT_TRUE (outcome.succeeded()) << outcome.error;
    EXPECT_TRUE (outcome.status.startsWith ("Playback: ")) << outcome.status;
    const auto opened = manager->getAudioDeviceSetup().outputDeviceName;
    ASSERT_TRUE (file.existsAsFile());
    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml"));
    EXPECT_TRUE (text.contains ("\r\n"));
    auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("DEVICESETUP"));
    EXPECT_EQ (xml->getStringAttribute ("audioOutputDeviceName"), opened);

    juce::AudioDeviceManager again;
    AudioDeviceSetup reopened (again, file);
    EXPECT_EQ (reopened.openSaved(), "");
    ASSERT_NE (again.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (again.getAudioDeviceSetup().outputDeviceName, opened);
    EXPECT_EQ (again.getCurrentAudioDevice()->getCurrentSampleRate(),
               manager->getCurrentAudioDevice()->getCurrentSampleRate());
}

// The sound server's device opens with blocks long enough for a starved server; a size the user
// chose and saved is kept, and a sound card opened directly keeps its own.
TEST_F (DaemonFixture, TheSoundServersDeviceOpensWithLongBlocksUnlessASizeWasSaved)
{
    const auto file = folder / "audio-device.xml";
    {
        AudioDeviceSetup setup (*manager, file);
        EXPECT_EQ (setup.openSaved(), "");
        ASSERT_NE (manager->getCurrentAudioDevice(), nullptr);
        EXPECT_TRUE (setup.outputReachesSoundServer());
        EXPECT_EQ (manager->getCurrentAudioDevice()->getCurrentBufferSizeSamples(),
                   AudioDeviceSetup::alsaThroughServerBlock);
        ASSERT_TRUE (setup.applyOutputSetup (false, {}, false, 0.0, true, 512).succeeded());
    }
    manager = std::make_unique<juce::AudioDeviceManager>();
    AudioDeviceSetup reopened (*manager, file);
    EXPECT_EQ (reopened.openSaved(), "");
    ASSERT_NE (manager->getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (manager->getCurrentAudioDevice()->getCurrentBufferSizeSamples(), 512);
}

// The program's device manager at a first start: the sound server's own type, at the rate of the
// sink it plays to (not the server's default) and 256-frame blocks, saved, and the next start
// opens it again from the file, a new block size kept, the rate still the sink's as nobody chose
// one; a rate the user chose is kept. With no server answering it opens another type and saves
// nothing.
TEST_F (DaemonFixture, AFirstStartPlaysThroughTheSoundServersOwnTypeAndRemembersIt)
{
    daemon.stop();
    daemon.defaultSampleRate = 44100;
    ASSERT_TRUE (daemon.start()) << daemon.getErrorText();
    const auto file = folder / "audio-device.xml";
    for (int start = 0; start < 3; ++start)
    {
        SCOPED_TRACE (start == 0 ? "the first start" : start == 1 ? "the next start" : "after a chosen rate");
        ProgramDeviceManager program;
        AudioDeviceSetup setup (program, file);
        EXPECT_EQ (setup.openSaved(), "");
        ASSERT_NE (program.getCurrentAudioDevice(), nullptr);
        EXPECT_EQ (program.getCurrentAudioDeviceType(), DeviceTypeNames::soundServer);
        EXPECT_TRUE (setup.usesSoundServer());
        EXPECT_EQ (program.getCurrentAudioDevice()->getCurrentSampleRate(),
                   start < 2 ? rig::PulseDaemon::sampleRate : 44100);
        EXPECT_EQ (program.getCurrentAudioDevice()->getCurrentBufferSizeSamples(), start == 0 ? 256 : 128);
        auto xml = AudioDeviceSetup::readSavedState (file);
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getStringAttribute ("deviceType"), DeviceTypeNames::soundServer);
        if (start == 0)
        {
            ASSERT_TRUE (setup.applyOutputSetup (false, {}, false, 0.0, true, 128).succeeded());
            EXPECT_FALSE (AudioDeviceSetup::readSavedState (file)->hasAttribute ("audioDeviceRate"))
                << "a new block size saves no rate";
        }
        else if (start == 1)
            ASSERT_TRUE (setup.applyOutputSetup (false, {}, true, 44100.0, false, 0).succeeded());
    }

    daemon.stop();
    const auto elsewhere = folder / "no-server.xml";
    ProgramDeviceManager program;
    AudioDeviceSetup setup (program, elsewhere);
    setup.openSaved();
    EXPECT_NE (program.getCurrentAudioDeviceType(), DeviceTypeNames::soundServer);
    EXPECT_FALSE (elsewhere.existsAsFile());
}

TEST_F (DaemonFixture, GarbageOrStaleFilesGiveTheDefaultDevice)
{
    const char* contents[] = {
        "",
        "this is not xml <<<",
        "<OTHER/>",
        "<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"no such device\" audioDeviceRate=\"1234\"/>",
    };
    for (auto* content : contents)
    {
        const auto file = folder / "audio-device.xml";
        file.replaceWithText (content);
        juce::AudioDeviceManager fresh;
        AudioDeviceSetup setup (fresh, file);
        setup.openSaved();
        ASSERT_NE (fresh.getCurrentAudioDevice(), nullptr) << content;
        EXPECT_GT (fresh.getCurrentAudioDevice()->getActiveOutputChannels().countNumberOfSetBits(), 0);
    }

    // The old single attribute names both devices.
    const auto legacy = folder / "legacy.xml";
    legacy.replaceWithText ("<DEVICESETUP deviceType=\"ALSA\" audioDeviceName=\"Old Card\"/>");
    auto xml = AudioDeviceSetup::readSavedState (legacy);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("audioOutputDeviceName"), "Old Card");
    EXPECT_EQ (xml->getStringAttribute ("audioInputDeviceName"), "Old Card");
}

// A saved setup nested past what the reader takes (JUCE's would end the program on it), or
// any the reader cannot take, is kept aside as it was and said; the start opens the default
// device and writes its own setup beside it, never over it.
TEST_F (DaemonFixture, ASetupTheReaderCannotTakeIsKeptAsideAndTheStartGoesOn)
{
    const juce::String contents[] = {juce::String::repeatedString ("<DEVICESETUP>", 200000),
                                     "<!DOCTYPE d [<!ENTITY e \"<DEVICESETUP/>\">]><DEVICESETUP>&e;</DEVICESETUP>",
                                     "this is not xml <<<"};
    for (const auto& content : contents)
    {
        SCOPED_TRACE (content.substring (0, 40));
        for (const auto& kept : folder.get().findChildFiles (juce::File::findFiles, false, "audio-device-kept-*"))
            kept.deleteFile();
        const auto file = folder / "audio-device.xml";
        ASSERT_TRUE (file.replaceWithText (content));
        ProgramDeviceManager program;
        AudioDeviceSetup setup (program, file);
        setup.openSaved();
        ASSERT_NE (program.getCurrentAudioDevice(), nullptr);
        const auto kept = folder.get().findChildFiles (juce::File::findFiles, false, "audio-device-kept-*.xml");
        ASSERT_EQ (kept.size(), 1);
        EXPECT_EQ (kept[0].loadFileAsString(), content);
        EXPECT_EQ (setup.getStartNotice(), "Could not read the stored audio setup: it was kept as " +
                                               kept[0].getFileName() + " in " + folder.get().getFullPathName() +
                                               ", and the default device plays.");
        const auto written = AudioDeviceSetup::readSavedState (file);
        ASSERT_NE (written, nullptr) << "the first start's own setup";
        EXPECT_EQ (written->getStringAttribute ("deviceType"), DeviceTypeNames::soundServer);
    }
}

TEST_F (DaemonFixture, RecordingRefusalsAndUnknownTypes)
{
    AudioDeviceSetup setup (*manager, folder / "audio-device.xml");
    setup.openSaved();
    bool recording = true;
    setup.isRecording = [&] { return recording; };
    EXPECT_EQ (setup.applyOutputSetup (true, {}, false, 0, false, 0).status, stopRecordingForSettings);
    EXPECT_EQ (setup.changeDeviceType ("JACK").status, stopRecordingForSettings);
    recording = false;
    EXPECT_EQ (setup.changeDeviceType (DeviceTypeNames::alsa).status, "") << "the current type changes nothing";

    // A rate the device rejects falls back to the device's defaults without a message.
    const auto odd = setup.applyOutputSetup (false, {}, true, 12345.0, false, 0);
    EXPECT_TRUE (odd.succeeded()) << odd.error;
}

TEST_F (DaemonFixture, InputTakeRecordsWhatWasPlayed)
{
    AudioDeviceSetup setup (*manager, folder / "audio-device.xml");
    ASSERT_EQ (setup.openSaved(), "");
    ASSERT_TRUE (setup.applyOutputSetup (true, {}, false, 0, false, 0).succeeded());

    juce::ToneGeneratorAudioSource tone;
    tone.setFrequency (440.0);
    tone.setAmplitude (0.3f);
    InputTap recorder;
    DeviceOutput output (tone, recorder);
    rig::LiveOutput live;
    live.attach (output);
    manager->addAudioCallback (&output);
    // The witness listens once the tone plays.
    live.waitForFrames (rig::PulseDaemon::sampleRate / 5);
    rig::ServerWitness witness (daemon, 440.0);
    EXPECT_TRUE (witness.start()) << witness.getErrorText();

    // ALSA's "default" input is the daemon's default source: the null sink's monitor.
    const auto inputs = setup.getInputDeviceNames();
    for (const auto& input : inputs)
    {
        EXPECT_FALSE (input.containsIgnoreCase ("plugin") || input.containsIgnoreCase ("rate converter"))
            << "a plugin entry is offered: " << input;
    }
    const auto defaultInput =
        inputs[juce::jmax (0, manager->getCurrentDeviceTypeObject()->getDefaultDeviceIndex (true))];
    RecordingTakes takes (recorder, setup);
    const auto started = takes.startInputTake (defaultInput, false, 2.0);
    ASSERT_TRUE (started.ok) << started.status;
    EXPECT_EQ (started.status, "Recording " + defaultInput + " up to 2 seconds.");
    const auto rate = takes.getBuilder().getSampleRate();

    for (int i = 0; i < 200 && !takes.drain().full; ++i)
        juce::Thread::sleep (33);
    const auto finished = takes.finish();
    manager->removeAudioCallback (&output);
    live.detach();
    EXPECT_TRUE (live.neverWaited());

    ASSERT_NE (finished.audio, nullptr);
    EXPECT_EQ (finished.audio->getNumSamples(), (int)std::lround (2.0 * rate))
        << "a 2 s take has exactly 2 x rate frames";
    EXPECT_EQ (finished.releaseError, "");
    EXPECT_EQ (manager->getAudioDeviceSetup().inputDeviceName, "") << "the input is taken out again";

    // The second half is surely past the device's start-up.
    juce::AudioBuffer<float> tail (1, finished.audio->getNumSamples() / 2);
    tail.copyFrom (0, 0, *finished.audio, 0, finished.audio->getNumSamples() / 2, tail.getNumSamples());
    const auto level = tail.getRMSLevel (0, 0, tail.getNumSamples());
    const auto frequency = medianCrossingFrequency (tail, rate);
    if (level <= 0.05f || std::abs (frequency - 440.0) > 5.0)
        if (const auto why = witness.troubles(); why.isNotEmpty())
            GTEST_SKIP() << "level " << level << " at " << frequency << " Hz: " << why;
    EXPECT_GT (level, 0.05f);
    EXPECT_NEAR (frequency, 440.0, 5.0);
    if (auto* dump = std::getenv ("TUNDREL_DUMP_TAKE"))
        rig::writeWavFile (juce::File (dump), *finished.audio, rate);
}

// A take that ends, kept or not, while another part still listens leaves the input open;
// once nobody listens the next take's end lets it go.
TEST_F (DaemonFixture, AnEndedTakeLeavesTheInputToItsOtherListeners)
{
    AudioDeviceSetup setup (*manager, folder / "audio-device.xml");
    ASSERT_EQ (setup.openSaved(), "");
    InputTap recorder;
    const auto inputs = setup.getInputDeviceNames();
    const auto defaultInput =
        inputs[juce::jmax (0, manager->getCurrentDeviceTypeObject()->getDefaultDeviceIndex (true))];
    auto inputOpen = [&]
    {
        auto* device = manager->getCurrentAudioDevice();
        return device != nullptr && device->getActiveInputChannels().countNumberOfSetBits() > 0;
    };

    RecordingTakes takes (recorder, setup);
    bool listening = true;
    takes.inputStillWanted = [&] { return listening; };
    ASSERT_TRUE (takes.startInputTake (defaultInput, false, 2.0).ok);
    EXPECT_EQ (takes.finish().releaseError, "");
    EXPECT_TRUE (inputOpen()) << "a kept take leaves the input open";
    ASSERT_TRUE (takes.startInputTake (defaultInput, false, 2.0).ok);
    takes.abort();
    EXPECT_TRUE (inputOpen()) << "an unkept take leaves the input open";

    listening = false;
    ASSERT_TRUE (takes.startInputTake (defaultInput, false, 2.0).ok);
    takes.finish();
    EXPECT_FALSE (inputOpen()) << "with nobody listening the input closes";
}

namespace
{
// A steady 1 kHz tone at -10 dBFS, the render a block size changes under.
struct Tone final : juce::AudioIODeviceCallback
{
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override { rate = device->getCurrentSampleRate(); }
    void audioDeviceStopped() override {}
    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs, int frames,
                                           const juce::AudioIODeviceCallbackContext&) override
    {
        for (int i = 0; i < frames; ++i, ++phase)
        {
            const auto v =
                0.3f * (float)std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (double)phase / rate);
            for (int c = 0; c < numOutputs; ++c)
                outputs[c][i] = v;
        }
    }
    double rate = 48000.0;
    int64_t phase = 0;
};

// The longest run of near silence (ms) between the first and the last sound of the first channel.
double longestSilenceMs (const juce::AudioBuffer<float>& audio)
{
    const auto loud = [&] (int i) { return std::abs (audio.getSample (0, i)) > 0.01f; };
    int first = 0, last = audio.getNumSamples() - 1, longest = 0;
    while (first <= last && !loud (first))
        ++first;
    while (last > first && !loud (last))
        --last;
    for (int i = first, run = 0; i <= last; ++i)
    {
        longest = std::max (longest, run = loud (i) ? 0 : run + 1);
    }
    // A sine at 1 kHz stays under 0.01 for a few frames round each crossing.
    return longest * 1000.0 / rig::PulseDaemon::sampleRate;
}

// The time the threads of a process (those with the name, or all) were ready to run but had no
// core so far, in ms.
double runDelayMs (const juce::String& process, const juce::String& name = {})
{
    double total = 0.0;
    for (const auto& task :
         juce::File ("/proc/" + process + "/task").findChildFiles (juce::File::findDirectories, false))
        if (name.isEmpty() || task.getChildFile ("comm").loadFileAsString().trim() == name)
            total += juce::StringArray::fromTokens (task.getChildFile ("schedstat").loadFileAsString(), false)[1]
                         .getDoubleValue() /
                     1.0e6; // schedstat: on a core, waiting for one (ns), timeslices
    return total;
}
} // namespace

// Twenty block sizes chosen while the tone plays, growing and shrinking, each applied on the
// same stream: the server reports no underflow across them, and its sink hears no gap.
TEST_F (DaemonFixture, BlockSizesChosenWhileItPlaysApplyWithoutAGap)
{
    ProgramDeviceManager program;
    AudioDeviceSetup setup (program, folder / "audio-device.xml");
    ASSERT_EQ (setup.openSaved(), "");
    ASSERT_EQ (program.getCurrentAudioDeviceType(), DeviceTypeNames::soundServer);
    Tone tone;
    program.setRenderCallback (&tone);
    const auto end = juce::Time::getMillisecondCounter() + 5000;
    while (setup.readServerLatency().totalMs < 0.0 && juce::Time::getMillisecondCounter() < end)
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    ASSERT_GE (setup.readServerLatency().totalMs, 0.0) << "the stream never played";
    const auto streams = rig::ownPlaybackStreams (daemon);
    ASSERT_EQ (streams.size(), 1u);
    rig::MonitorRecorder monitor (daemon);
    ASSERT_TRUE (monitor.start()) << monitor.getErrorText();
    std::this_thread::sleep_for (std::chrono::milliseconds (300));

    rig::SleeperLateness late (5);
    const auto before = setup.readServerLatency().underruns;
    // The render's loop and the server's threads: either kept from a core starves the stream.
    const auto server = juce::String (daemon.getProcessId());
    const auto delay = [&] { return runDelayMs ("self", "tundrel-render") + runDelayMs (server); };
    const auto delayBefore = delay();
    const int sizes[] = {2048, 256, 1024, 512, 2048, 512, 256, 1024, 256, 512};
    for (int change = 0; change < 20; ++change)
    {
        const auto size = sizes[change % 10];
        ASSERT_TRUE (setup.applyOutputSetup (false, {}, false, 0.0, true, size).succeeded());
        EXPECT_EQ (program.getCurrentAudioDevice()->getCurrentBufferSizeSamples(), size);
        std::this_thread::sleep_for (std::chrono::milliseconds (400));
    }
    const auto underflows = setup.readServerLatency().underruns - before;
    const auto lateMs = late.worstMs();
    const auto delayMs = delay() - delayBefore;
    const auto silenceMs = longestSilenceMs (monitor.stop());
    const auto now = rig::ownPlaybackStreams (daemon);
    ASSERT_EQ (now.size(), 1u);
    EXPECT_EQ (now.front().index, streams.front().index) << "the same stream throughout";
    const auto figures = juce::String (underflows) + " underflows, the longest silence " + juce::String (silenceMs, 1) +
                         " ms, a sleeping thread late by up to " + juce::String (lateMs, 1) +
                         " ms, the render's loop and the server kept from a core " + juce::String (delayMs, 1) +
                         " ms in all";
    // A stream starved by the machine (its render or the server kept waiting for a core) cannot be judged.
    if ((underflows > 0 || silenceMs > 2.0) && (lateMs > 4.0 || delayMs > 5.0))
        GTEST_SKIP() << "the machine was late: " << figures;
    EXPECT_EQ (underflows, 0) << figures;
    EXPECT_LE (silenceMs, 2.0) << figures;
    program.setRenderCallback (nullptr);
}

TEST_F (DaemonFixture, DefaultDeviceThatCannotOpenSaysSo)
{
    AudioDeviceSetup setup (*manager, folder / "audio-device.xml");
    ASSERT_EQ (setup.openSaved(), "");
    manager->closeAudioDevice();
    daemon.stop(); // the sound server is gone: ALSA's "default" cannot open

    const auto outcome = setup.applyOutputSetup (true, {}, false, 0, false, 0);
    EXPECT_FALSE (outcome.succeeded());
    EXPECT_TRUE (outcome.status.startsWith ("Could not open System default")) << outcome.status;
    EXPECT_FALSE (outcome.status.startsWith ("Playback: "));
}

// An output change leaves the file to the disk pool: nothing is written on the changing thread,
// the pool writes the last state once, and a failed write keeps the state, says so, and is made by
// the close's flush once the file can be written.
TEST_F (DaemonFixture, OutputChangesAreWrittenOnTheDiskPoolTheLastWinning)
{
    const auto file = folder / "audio-device.xml";
    juce::ThreadPool pool (1);
    AudioDeviceSetup setup (*manager, file);
    setup.setDiskPool (&pool);
    ASSERT_EQ (setup.openSaved(), "");
    ASSERT_NE (manager->getCurrentAudioDevice(), nullptr);

    juce::WaitableEvent release;
    pool.addJob ([&release] { release.wait (20000); });
    for (const int size : {512, 1024, 2048})
        ASSERT_TRUE (setup.applyOutputSetup (false, {}, false, 0.0, true, size).succeeded());
    const auto wanted = manager->getCurrentAudioDevice()->getCurrentBufferSizeSamples();
    EXPECT_FALSE (file.existsAsFile()); // the pool is held: the changing thread wrote nothing
    release.signal();
    for (int i = 0; i < 2000 && pool.getNumJobs() > 0; ++i)
        juce::Thread::sleep (5);
    ASSERT_EQ (pool.getNumJobs(), 0);
    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getIntAttribute ("audioDeviceBufferSize"), wanted);

    // Without a pool the write is made at once; where the folder is a file it fails.
    const auto blocked = folder / "blocked";
    ASSERT_TRUE (blocked.replaceWithText ("a file where the folder should be"));
    AudioDeviceSetup failing (*manager, blocked.getChildFile ("audio-device.xml"));
    juce::StringArray said;
    failing.onWriteFailure = [&said] (const juce::String& sentence) { said.add (sentence); };
    EXPECT_FALSE (failing.save());
    ASSERT_EQ (said.size(), 1);
    EXPECT_TRUE (said[0].startsWith ("Could not store the audio device settings (")) << said[0];
    EXPECT_TRUE (said[0].endsWith ("the change is kept for this session.")) << said[0];
    ASSERT_TRUE (blocked.deleteFile() && blocked.createDirectory());
    EXPECT_TRUE (failing.flushWrites());
    const auto kept = juce::parseXML (blocked.getChildFile ("audio-device.xml"));
    ASSERT_NE (kept, nullptr);
    EXPECT_EQ (kept->getIntAttribute ("audioDeviceBufferSize"), wanted);
}
