/*
 * Tests the microphone input in two layers. The rules for who needs it, which names are refused,
 * when it counts as open and which device setup opens it run on plain values without audio
 * hardware. The last test then drives the shared input against a private sound server and counts
 * the record streams there, so the result does not rest on what the code under test reports about
 * itself.
 */
#include "audio/audio-device-setup.h"
#include "devices/mic-input.h"

#include "rig/pulse-daemon.h"

#include <gtest/gtest.h>

// The listeners are added to one value and stay in it, so each sentence also shows who wins: the
// vocoder over Auto-Tune, Auto-Tune over the tuner, the tuner over the looper.
TEST (MicChoice, WhoNeedsTheInputAndWhoIsNamed)
{
    MicListeners l;
    EXPECT_FALSE (MicChoice::needed (l));
    l.vocoderOn = true;
    l.vocoderInput = 4;
    EXPECT_FALSE (MicChoice::needed (l)); // the sequencer speaks, not the mic
    l.looperSource = 1;
    EXPECT_FALSE (MicChoice::needed (l)); // an empty looper does not listen
    l.looperState = 2;
    EXPECT_TRUE (MicChoice::needed (l));
    l.looperState = 3;
    l.looperRecordStart = true;
    EXPECT_TRUE (MicChoice::needed (l));
    EXPECT_EQ (MicChoice::listenerSentence (l, "USB"), "The looper is listening to USB.");

    l.analyzerListens = true;
    l.tunerShown = true;
    EXPECT_EQ (MicChoice::listenerSentence (l, "USB"), "The tuner is listening to USB.");
    l.autoTuneOn = true;
    EXPECT_EQ (MicChoice::listenerSentence (l, "USB"),
               "Auto-Tune is listening to USB. Record prints the tuned voice. Use headphones.");
    l.vocoderInput = 1;
    EXPECT_EQ (MicChoice::listenerSentence (l, "USB"),
               "Mic is listening to USB. Play Sampler keys for the pitch. Record prints it. Use headphones.");
    // Starts afresh, because the vocoder would still be named first. Without the tuner shown, the
    // same analyzer flag names the spectrum.
    l = {};
    l.analyzerListens = true;
    EXPECT_EQ (MicChoice::listenerSentence (l, "USB"), "The spectrum is listening to USB.");
}

// The fixed names are refused only as whole names in this exact case: "Browser tab mic" and
// "desktop audio" pass. LOOPBACK is refused even after other words.
TEST (MicChoice, RefusedNames)
{
    struct Case
    {
        const char* name;
        bool refused;
    };
    const Case cases[] = {{"", true},         {"Resample", true},         {"Desktop Audio", true},
                          {"Browser", true},  {"Browser tab mic", false}, {"Speakers LOOPBACK", true},
                          {"USB Mic", false}, {"desktop audio", false}};
    for (const auto& c : cases)
        EXPECT_EQ (MicChoice::isRefused (c.name), c.refused) << c.name;
}

TEST (MicChoice, OpenCheckAndSetups)
{
    // The last two numbers are a run's first channel and its channel count, so "In 3" is channel
    // index 2 alone.
    const std::vector<ChannelChoice> runs{{"In 1-2", {}, 0, 2}, {"In 3", {}, 2, 1}};
    MicChoice::DeviceView view;
    view.hasDevice = true;
    // With a multi-channel driver the name is looked up among the runs, and every channel of its
    // run must be active. "In 3" fails because only bits 0 and 1 are set, "In 9" because no run
    // has that name.
    view.multiChannelDriver = true;
    view.activeInputs.setBit (0);
    EXPECT_FALSE (MicChoice::isOpen ("In 1-2", "In 1-2", view, runs)); // half a pair is closed
    view.activeInputs.setBit (1);
    EXPECT_TRUE (MicChoice::isOpen ("In 1-2", "In 1-2", view, runs));
    EXPECT_FALSE (MicChoice::isOpen ("In 3", "In 3", view, runs));
    EXPECT_FALSE (MicChoice::isOpen ("In 9", "In 9", view, runs));

    // Otherwise the device name in the setup decides, and at least one input channel must be
    // active. "Desktop Audio" stays closed even though the device name matches.
    view.multiChannelDriver = false;
    view.setupInputName = "hw:CARD=USB,DEV=0";
    EXPECT_TRUE (MicChoice::isOpen ("USB", "hw:CARD=USB,DEV=0", view, runs));
    EXPECT_FALSE (MicChoice::isOpen ("Desktop Audio", "hw:CARD=USB,DEV=0", view, runs));
    view.activeInputs.clear();
    EXPECT_FALSE (MicChoice::isOpen ("USB", "hw:CARD=USB,DEV=0", view, runs));

    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.outputDeviceName = "Card";
    setup.sampleRate = 44100;
    setup.bufferSize = 256;
    setup.outputChannels.setRange (0, 2, true);
    const ChannelChoice third{"In 3", {}, 2, 1};
    // With a channel choice the input is opened on the output's own device, and only the chosen
    // run is set: channel index 2 is 1 << 2 = 4. The sample rate is kept.
    auto asio = MicChoice::openingSetup (setup, "In 3", &third);
    EXPECT_EQ (asio.inputDeviceName, "Card");
    EXPECT_FALSE (asio.useDefaultInputChannels);
    EXPECT_EQ (asio.inputChannels.toInteger(), 4);
    EXPECT_EQ (asio.sampleRate, 44100.0);

    // Without a channel choice the name is a device of its own. Its channels are unknown here, so
    // both directions ask for the defaults and the explicit output mask is emptied.
    auto other = MicChoice::openingSetup (setup, "hw:CARD=USB,DEV=0", nullptr);
    EXPECT_EQ (other.inputDeviceName, "hw:CARD=USB,DEV=0");
    EXPECT_TRUE (other.useDefaultInputChannels);
    EXPECT_TRUE (other.useDefaultOutputChannels);
    EXPECT_TRUE (other.outputChannels.isZero());

    // The second attempt names the first two input channels, bits 1 + 2 = 3, instead of asking for
    // defaults. A rate and buffer size of 0 let the device manager pick values the device
    // supports.
    auto retry = MicChoice::retrySetup (other);
    EXPECT_FALSE (retry.useDefaultInputChannels);
    EXPECT_EQ (retry.inputChannels.toInteger(), 3);
    EXPECT_EQ (retry.sampleRate, 0.0);
    EXPECT_EQ (retry.bufferSize, 0);
}

namespace
{
// Record streams on the daemon besides the rig's own block keeper.
int recordStreams (const rig::PulseDaemon& daemon)
{
    // The server lists an application name with each record stream, so counting those lines counts
    // the streams.
    const auto out = daemon.pactl ({"list", "source-outputs"}).output;
    int streams = 0;
    for (const auto& line : juce::StringArray::fromLines (out))
        if (line.trim().startsWith ("application.name = ") && !line.contains ("block-keeper"))
            ++streams;
    return streams;
}
} // namespace

// Through the output device's own input, and through the input stream beside it, which never
// touches the device's setup and stays open while its input is chosen.
TEST (SharedMicInput, OpensAndClosesARecordStreamOnTheSoundServer)
{
    if (const auto missing = rig::PulseDaemon::missingTools(); missing.isNotEmpty())
        GTEST_SKIP() << "missing " << missing;
    rig::PulseDaemon daemon;
    ASSERT_TRUE (daemon.start()) << daemon.getErrorText();
    rig::TempFolder folder;
    // Each pass builds its own manager, setup and mic, so no open input carries over from the
    // first route to the second.
    for (const bool streamed : {false, true})
    {
        SCOPED_TRACE (streamed ? "the input stream" : "the device's input");
        juce::AudioDeviceManager manager;
        AudioDeviceSetup setup (manager, folder / "audio-device.xml");
        ASSERT_EQ (setup.openSaved(), "");
        const auto inputs = setup.getInputDeviceNames();
        ASSERT_FALSE (inputs.isEmpty());
        InputTap recorder;
        InputStream stream (recorder, makeSoundServerCapture ([&] (const juce::String& input)
                                                              { return setup.inputReachesSoundServer (input); }));

        // The callbacks below capture these variables by reference. Changing one between calls is
        // how the test plays a user switching a device or choosing another input.
        MicListeners listeners;
        juce::String chosen = inputs[0], status;
        SharedMicInput mic (manager);
        mic.readListeners = [&] { return listeners; };
        mic.chosenInput = [&] { return chosen; };
        mic.showStatus = [&] (const juce::String& text, StatusKind) { status = text; };
        mic.closeAudioInput = [&] { return setup.releaseTakeInput(); };
        if (streamed)
        {
            ASSERT_TRUE (setup.inputReachesSoundServer (chosen)) << chosen;
            // Setting this pointer is what selects the second route; in the first pass it is left
            // alone and the mic opens through the device manager.
            mic.inputStream = &stream;
        }

        mic.openMicInput (true); // nobody listens: nothing
        EXPECT_TRUE (status.isEmpty());
        EXPECT_EQ (recordStreams (daemon), 0);

        // The vocoder counts as a listener with its default input, so from here on only the chosen
        // name can stop the opening.
        listeners.vocoderOn = true;
        chosen = "Desktop Audio";
        // This copy serves twice: a refused name must leave the setup equal to it, and after a
        // real opening it tells the two routes apart.
        const auto before = manager.getAudioDeviceSetup();
        mic.openMicInput (true);
        EXPECT_EQ (status, MicChoice::refusal);
        EXPECT_TRUE (manager.getAudioDeviceSetup() == before);

        chosen = inputs[0];
        mic.openMicInput (true);
        EXPECT_TRUE (mic.isMicInputOpen()) << status;
        EXPECT_TRUE (status.startsWith ("Mic is listening to " + chosen)) << status;
        EXPECT_EQ (recordStreams (daemon), 1);
        EXPECT_EQ (manager.getAudioDeviceSetup() == before, streamed) << "only the device's input changes its setup";
        EXPECT_EQ (stream.isOpen(), streamed);

        mic.closeMicIfUnused(); // the vocoder still listens
        EXPECT_EQ (recordStreams (daemon), 1);
        listeners.vocoderOn = false;
        mic.closeMicIfUnused();
        // The device's input closes with the mic; the input stream stays while its input is chosen.
        EXPECT_EQ (mic.isMicInputOpen(), streamed);
        EXPECT_EQ (stream.isOpen(), streamed);
        EXPECT_EQ (recordStreams (daemon), streamed ? 1 : 0);
        // The stream outlives its last listener, so the streamed pass has to close it by hand. In
        // the other pass it was never open and the count is already 0.
        stream.close();
        EXPECT_EQ (recordStreams (daemon), 0);
        EXPECT_NE (manager.getCurrentAudioDevice(), nullptr); // the output stays
    }
    // Stopped only after the loop, when the managers and streams of both passes are destroyed and
    // no longer need the server.
    daemon.stop();
}
