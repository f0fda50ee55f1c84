/*
 * Runs a private PulseAudio server with a null sink and judges the sound that reaches it.
 * PulseDaemon::start writes the configuration, launches the server, polls it until pactl gets an
 * answer, parks a low-latency reader on the sink's monitor and finally points the test process's
 * environment at the server; stop takes this down in reverse. MonitorRecorder captures the monitor
 * through parec, and ServerWitness sets such a recording beside the server's debug log to report
 * dropouts. That log gathers in one growing string, so new troubles are told from old ones by
 * their position.
 */
#include "rig/pulse-daemon.h"

#include "rig/tone-breaks.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace rig
{
namespace
{
juce::String alsaDataDir()
{
    // The same variable that ALSA's library honours, so an installation in an unusual place still
    // finds its base configuration.
    if (const char* dir = std::getenv ("ALSA_CONFIG_DIR"))
        return juce::String::fromUTF8 (dir);
    return "/usr/share/alsa";
}
} // namespace

PulseDaemon::PulseDaemon()
{
    // Paths only; writeConfiguration creates the folders and files. They share one folder, which
    // keeps the daemon's state apart from the user's own server.
    runtimeDir = folder / "run";
    homeDir = folder / "home";
    configDir = homeDir.getChildFile (".config");
    socketFile = runtimeDir.getChildFile ("native");
    scriptFile = folder / "daemon.pa";
    alsaConfigFile = folder / "asound.conf";
}

PulseDaemon::~PulseDaemon()
{
    // Called explicitly so that the environment, the keeper and the daemon go in that order,
    // whatever order the members are declared in.
    stop();
}

juce::String PulseDaemon::missingTools()
{
    // Empty when nothing is missing; otherwise the names go into start's error text as they are.
    juce::StringArray missing;
    for (auto* tool : {"pulseaudio", "pactl", "parec"})
        if (!hasProgram (tool))
            missing.add (tool);
    return missing.joinIntoString (", ");
}

juce::String PulseDaemon::getServerAddress() const
{
    return "unix:" + socketFile.getFullPathName();
}

std::vector<std::pair<juce::String, juce::String>> PulseDaemon::clientEnvironment() const
{
    // Given to the command-line tools directly and, through setProcessEnvironment, to the test
    // process, so both reach the same server. PULSE_SINK sends playback that names no device to
    // the null sink, and client.conf forbids clients to launch a server of their own.
    return {
        {"PULSE_SERVER", getServerAddress()},
        // Each client makes sure the cookie's folder exists and opens the cookie to create it,
        // which locks the folder above and the cookie's own: both must be this daemon's, for a
        // test removing its files from the shared temporary folder holds that folder's lock
        // while a busy disk discards them.
        {"PULSE_COOKIE", configDir.getChildFile ("pulse/cookie").getFullPathName()},
        {"PULSE_CLIENTCONFIG", (folder / "client.conf").getFullPathName()},
        {"PULSE_RUNTIME_PATH", runtimeDir.getChildFile ("pulse").getFullPathName()},
        {"PULSE_SINK", getSinkName()},
        {"ALSA_CONFIG_PATH", alsaConfigFile.getFullPathName()},
    };
}

bool PulseDaemon::writeConfiguration()
{
    // The daemon insists on a runtime folder that only its owner can enter.
    if (!runtimeDir.createDirectory() || !homeDir.createDirectory() ||
        !configDir.getChildFile ("pulse").createDirectory() ||
        ::chmod (runtimeDir.getFullPathName().toRawUTF8(), 0700) != 0)
    {
        errorText = "Could not create the daemon's folders in " + folder.get().getFullPathName();
        return false;
    }

    juce::String script;
    // The daemon runs with -n, which skips its default script, so these lines are what it loads at
    // startup: one sink and one socket. Anonymous access spares clients the cookie check.
    script << "load-module module-null-sink sink_name=" << getSinkName() << " rate=" << sampleRate
           << " channels=2 sink_properties=device.description=Tundrel_test_sink\n"
           << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << socketFile.getFullPathName() << "\n"
           << "set-default-sink " << getSinkName() << "\n";

    juce::String daemonConf;
    // Without flat volumes a stream's volume stays its own and doesn't move the sink's, which
    // would change the level of other streams.
    daemonConf << "default-sample-rate = " << defaultSampleRate << "\n"
               << "default-sample-format = float32le\n"
               << "flat-volumes = no\n";

    // ALSA reads this instead of its usual top file; it keeps the system
    // configuration and sends "default" to the pulse plugin.
    juce::String alsaConf;
    // The angle brackets make ALSA include that file. The "!" replaces an existing definition of
    // default instead of merging with it.
    alsaConf << "<" << alsaDataDir() << "/alsa.conf>\n"
             << "pcm.!default {\n    type pulse\n    hint {\n        show on\n"
             << "        description \"Tundrel test PulseAudio daemon\"\n    }\n}\n"
             << "ctl.!default {\n    type pulse\n}\n";

    if (!scriptFile.replaceWithText (script) ||
        !configDir.getChildFile ("pulse/daemon.conf").replaceWithText (daemonConf) ||
        !(folder / "client.conf").replaceWithText ("autospawn = no\n") || !alsaConfigFile.replaceWithText (alsaConf))
    {
        errorText = "Could not write the daemon's configuration";
        return false;
    }
    return true;
}

bool PulseDaemon::start (int timeoutMs)
{
    // Cleared first, so a text found after a failure belongs to this call. A daemon that was
    // started earlier is kept as it is, and another one needs stop first.
    errorText = {};
    if (daemon != nullptr)
        return true;

    // Checked before anything is written, so that a missing tool is named instead of showing up
    // later as a failed connection.
    if (const auto missing = missingTools(); missing.isNotEmpty())
    {
        errorText = "Not installed: " + missing;
        return false;
    }

    // A unix socket path must fit in sun_path (108 bytes).
    if (socketFile.getFullPathName().getNumBytesAsUTF8() > 100)
    {
        errorText = "Socket path too long: " + socketFile.getFullPathName();
        return false;
    }

    if (!writeConfiguration())
        return false;

    platform::ProcessRunner::Options options;
    // Without daemonizing, the server stays this process's child, so its exit and its log can be
    // followed. An idle time of -1 keeps it alive with no clients, and doing without a pid file
    // lets it run beside another server of the same user.
    options.arguments = {"pulseaudio", "-n", "-F", scriptFile.getFullPathName(), "--daemonize=no",
                         "--exit-idle-time=-1", "--disallow-exit=yes", "--use-pid-file=no", "--system=no",
                         // Its threads at real-time priority, as a desktop's server runs.
                         "--realtime=yes", "--high-priority=yes", "--log-target=stderr",
                         "--log-level=debug"}; // streams that run dry are logged at this level only
    // A test that crashes or is killed takes its daemon with it. The signal
    // follows the thread that started the daemon, so start it from the test's
    // own thread.
    if (hasProgram ("setpriv"))
    {
        // setpriv sets the death signal and then replaces itself with the daemon, so the process
        // id that the runner knows is the daemon's own.
        juce::StringArray wrapped{"setpriv", "--pdeathsig", "TERM", "--"};
        wrapped.addArray (options.arguments);
        options.arguments = wrapped;
    }

    options.workingDirectory = folder.get();
    // Standard error isn't discarded: it carries the log that getLog and getStreamTroubles read.
    options.stdoutMode = platform::ProcessRunner::Output::discard;
    // No session bus and no display: the daemon gives up on both at once
    // instead of trying to launch a bus of its own.
    options.environment = {{"HOME", homeDir.getFullPathName()},
                           {"XDG_RUNTIME_DIR", runtimeDir.getFullPathName()},
                           {"XDG_CONFIG_HOME", configDir.getFullPathName()},
                           {"XDG_STATE_HOME", homeDir.getChildFile ("state").getFullPathName()},
                           {"PULSE_RUNTIME_PATH", runtimeDir.getChildFile ("pulse").getFullPathName()},
                           {"PULSE_STATE_PATH", homeDir.getChildFile ("state").getFullPathName()},
                           {"PULSE_SERVER", getServerAddress()},
                           {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (folder / "no-bus").getFullPathName()},
                           {"DISPLAY", ""}};

    daemon = std::make_unique<platform::ProcessRunner>();
    // On failure the pointer is cleared again, since a set pointer means "already started" to the
    // next call.
    if (!daemon->start (options))
    {
        errorText = daemon->getErrorText();
        daemon.reset();
        return false;
    }

    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
    for (;;)
    {
        // Looked at first in each round, so a daemon that dies early is reported at once with its
        // exit code and log rather than as a timeout. The text is put together before stop, which
        // discards the runner.
        if (!daemon->isRunning())
        {
            errorText = "pulseaudio exited with code " + juce::String (daemon->getExitCode()) + ": " + getLog();
            stop();
            return false;
        }

        // The file test is cheap and spares launching pactl before the socket is there. The file
        // alone isn't enough, as the server must also answer a request.
        if (socketFile.exists() && pactl ({"info"}, 2000).exitCode == 0)
            break;

        // Checked after a failed attempt, so the wait can exceed timeoutMs by about one pactl call
        // of up to 2000 ms.
        if (juce::Time::getMillisecondCounter() > deadline)
        {
            errorText = "pulseaudio did not answer within " + juce::String (timeoutMs) + " ms: " + getLog();
            stop();
            return false;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }

    // Needs a server that answers, since it connects a recorder and sends commands through pactl.
    if (!holdShortBlocks())
    {
        stop();
        return false;
    }

    // Left to the end, so a start that fails never points the test process at a server that isn't
    // there.
    setProcessEnvironment();
    return true;
}

// An idle null sink renders in blocks of two seconds, so a new recording would
// see its first samples only that late. A reader that asks for 10 ms stays on
// the monitor for the daemon's life, and one suspend and resume makes the sink
// start over at once with the short block.
bool PulseDaemon::holdShortBlocks()
{
    platform::ProcessRunner::Options options;
    options.arguments = {
        "parec", "--raw", "-d", getMonitorSourceName(), "--latency-msec=10", "--client-name=tundrel-test-block-keeper"};
    options.environment = clientEnvironment();
    // Nobody reads these samples. In a pipe they would pile up until parec blocked.
    options.stdoutMode = platform::ProcessRunner::Output::discard;

    blockKeeper = std::make_unique<platform::ProcessRunner>();
    // A keeper that fails here or below is left in its member; start then calls stop, which
    // removes it.
    if (!blockKeeper->start (options))
    {
        errorText = blockKeeper->getErrorText();
        return false;
    }

    // The stream must be connected before the restart below, because on resuming the sink picks
    // its block size from the latency its readers ask for.
    if (!waitForRecorder ("tundrel-test-block-keeper", *blockKeeper))
    {
        errorText = "parec could not connect to the daemon: " +
                    blockKeeper->readAllText (500, platform::ProcessRunner::Stream::err);
        return false;
    }

    // Here 1 suspends and 0 resumes. The order is fixed, and the second command is skipped when
    // the first fails.
    if (pactl ({"suspend-sink", getSinkName(), "1"}).exitCode != 0 ||
        pactl ({"suspend-sink", getSinkName(), "0"}).exitCode != 0)
    {
        errorText = "Could not restart the null sink";
        return false;
    }
    return true;
}

juce::String PulseDaemon::loadNullSink (const juce::String& name, int channels, const juce::String& description)
{
    // The description goes into a list of module arguments separated by spaces, so it has to come
    // without spaces or already quoted.
    const auto loaded =
        pactl ({"load-module", "module-null-sink", "sink_name=" + name, "rate=" + juce::String (sampleRate),
                "channels=" + juce::String (channels), "sink_properties=device.description=" + description});
    if (loaded.exitCode != 0)
    {
        errorText = "Could not load the sink " + name + ": " + loaded.errors;
        return {};
    }
    // pactl prints the new module's index, which is the handle for unloading it later. An empty
    // result means failure, with the reason in errorText.
    return loaded.output.trim();
}

bool PulseDaemon::makeDefaultSource (const juce::String& source)
{
    if (pactl ({"set-default-source", source}).exitCode != 0)
    {
        errorText = "Could not make " + source + " the default source";
        return false;
    }
    // The keeper's streams, wherever the default source took them (a new source that became the
    // default on loading did too): each "Source Output #n" block that names the keeper.
    juce::String current;
    // The header line "Source Output #12" sets current to "12", and the property lines that follow
    // belong to it until the next header. Other recorders stay where the server put them.
    for (const auto& line : juce::StringArray::fromLines (pactl ({"list", "source-outputs"}).output))
    {
        if (line.startsWith ("Source Output #"))
            current = line.fromFirstOccurrenceOf ("#", false, false).trim();
        else if (line.trim() == "application.name = \"tundrel-test-block-keeper\"" && current.isNotEmpty())
            pactl ({"move-source-output", current, getMonitorSourceName()});
    }
    // While the keeper was on another source the sink may have gone back to long blocks, so it is
    // restarted as in holdShortBlocks, after the keeper has returned.
    if (pactl ({"suspend-sink", getSinkName(), "1"}).exitCode != 0 ||
        pactl ({"suspend-sink", getSinkName(), "0"}).exitCode != 0)
    {
        errorText = "Could not restart the null sink";
        return false;
    }
    return true;
}

void PulseDaemon::setProcessEnvironment()
{
    environment.clear();
    // The variables last as long as these objects, which stop destroys first. Code in the test
    // process that connects to PulseAudio or ALSA afterwards finds this server through them.
    for (const auto& [name, value] : clientEnvironment())
        environment.push_back (std::make_unique<ScopedEnvironmentVariable> (name, value));
}

void PulseDaemon::stop()
{
    // The environment goes first, so the test process no longer points at a server that is about
    // to end. The keeper follows, being a client of that server. Members already empty are
    // skipped, so a second call does no harm.
    environment.clear();
    if (blockKeeper != nullptr)
    {
        blockKeeper->terminate (1000);
        blockKeeper.reset();
    }
    if (daemon != nullptr)
    {
        daemon->terminate (2000);
        // Read after the process was told to end, so its last lines are kept too. getLog goes on
        // returning them once the daemon is gone.
        log << daemon->readAllText (0, platform::ProcessRunner::Stream::err);
        daemon.reset();
    }
}

bool PulseDaemon::runMainThreadRealtime()
{
    sched_param param{};
    param.sched_priority = 10;
    // On Linux the call changes a single thread, and a process id names the main one, so the
    // daemon's other threads keep their scheduling. The id is tested because 0 would mean the
    // calling thread, that is, the test itself. Without the right to real-time scheduling the
    // result is false.
    return getProcessId() > 0 && ::sched_setscheduler (getProcessId(), SCHED_FIFO, &param) == 0;
}

bool PulseDaemon::isRunning()
{
    return daemon != nullptr && daemon->isRunning();
}

bool PulseDaemon::waitForRecorder (const juce::String& clientName, platform::ProcessRunner& recorder,
                                   int timeoutMs) const
{
    // Written just as pactl prints the property, quotes included, so a client whose name merely
    // begins the same way doesn't match.
    const auto property = "application.name = \"" + clientName + "\"";
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (!pactl ({"list", "source-outputs"}).output.contains (property))
    {
        // A recorder that has exited can't appear in the list any more, so the wait ends early
        // instead of running to the deadline.
        if (!recorder.isRunning() || juce::Time::getMillisecondCounterHiRes() > deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return true;
}

platform::ProcessRunner::Completion PulseDaemon::pactl (const juce::StringArray& arguments, int timeoutMs) const
{
    platform::ProcessRunner::Options options;
    options.arguments.add ("pactl");
    options.arguments.addArray (arguments);
    // Passed explicitly because start needs pactl before it has set the process's own environment.
    options.environment = clientEnvironment();
    return platform::ProcessRunner::run (options, timeoutMs);
}

juce::String PulseDaemon::getLog()
{
    if (daemon != nullptr)
    {
        // Takes what has arrived since the last call and moves it into log, so no text is added
        // twice. The return value is the whole log so far, not just the new part.
        const auto block = daemon->takeAvailable (platform::ProcessRunner::Stream::err);
        log << juce::String::fromUTF8 (static_cast<const char*> (block.getData()), static_cast<int> (block.getSize()));
    }
    return log;
}

juce::StringArray PulseDaemon::getStreamTroubles()
{
    // Goes through the whole log each time, so the list only grows and earlier entries keep their
    // index. ServerWitness::start and stop depend on that.
    juce::StringArray troubles;
    for (const auto& line : juce::StringArray::fromLines (getLog()))
        if (line.contains ("Actual underrun of '") || line.contains ("Failed to push data into queue"))
            troubles.add (line.trim());
    return troubles;
}

//==============================================================================
MonitorRecorder::MonitorRecorder (const PulseDaemon& d, int channelCount) : daemon (d), channels (channelCount) {}

MonitorRecorder::~MonitorRecorder()
{
    parec.terminate (1000);
}

bool MonitorRecorder::start (int timeoutMs)
{
    platform::ProcessRunner::Options options;
    // Asks for raw 32-bit floats with interleaved channels, the layout that stop takes apart. The
    // low latency makes parec deliver in small pieces, so little sound is still on its way when
    // the recording ends.
    options.arguments = {"parec",
                         "--raw",
                         "-d",
                         daemon.getMonitorSourceName(),
                         "--format=float32le",
                         "--rate=" + juce::String (PulseDaemon::sampleRate),
                         "--channels=" + juce::String (channels),
                         "--latency-msec=10",
                         "--client-name=tundrel-test-recorder"};
    options.environment = daemon.clientEnvironment();

    if (!parec.start (options))
    {
        errorText = parec.getErrorText();
        return false;
    }

    // The null sink runs even when idle, so its monitor delivers silence as
    // soon as the recording stream is connected.
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
    // Returning only once data has arrived means that sound played after start is on the
    // recording. These first bytes are kept, so the result begins with a little of what came
    // before.
    while (recorded.getSize() == 0)
    {
        const auto chunk = parec.takeAvailable();
        recorded.append (chunk.getData(), chunk.getSize());
        if (recorded.getSize() > 0)
            break;

        if (!parec.isRunning() || juce::Time::getMillisecondCounter() > deadline)
        {
            errorText = "parec delivered nothing: " + parec.readAllText (500, platform::ProcessRunner::Stream::err);
            return false;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    return true;
}

juce::AudioBuffer<float> MonitorRecorder::stop()
{
    // Ended first and drained second: the end of the process closes the pipe, so readAll can reach
    // the end of the data, including what was still buffered.
    parec.terminate (1000);
    const auto rest = parec.readAll (2000);
    recorded.append (rest.getData(), rest.getSize());

    const auto frameBytes = sizeof (float) * static_cast<size_t> (channels);
    // The division drops an unfinished frame at the end. With two channels a frame has 8 bytes, so
    // 8195 bytes give 1024 frames and 3 bytes are ignored.
    const auto frames = static_cast<int> (recorded.getSize() / frameBytes);
    juce::AudioBuffer<float> audio (channels, frames);

    const auto* samples = static_cast<const float*> (recorded.getData());
    for (int frame = 0; frame < frames; ++frame)
        for (int channel = 0; channel < channels; ++channel)
        {
            float value;
            // Samples are interleaved: in stereo, channel 1 of frame 3 is sample 3 * 2 + 1 = 7.
            std::memcpy (&value, samples + static_cast<size_t> (frame * channels + channel), sizeof (float));
            audio.setSample (channel, frame, value);
        }

    // Emptied so that a later start waits for fresh data instead of finding the old bytes and
    // returning at once.
    recorded.reset();
    return audio;
}

std::unique_ptr<platform::ProcessRunner> playToneIntoSink (const PulseDaemon& daemon, const juce::File& wav,
                                                           double seconds, juce::String& error)
{
    platform::ProcessRunner::Options make;
    // Makes a stereo sine of 440 Hz at 0.3 of full scale, which leaves headroom in the 16-bit
    // file.
    make.arguments = {
        "sox",  "-n",  "-r",  "48000", "-c", "2", "-b", "16", wav.getFullPathName(), "synth", juce::String (seconds),
        "sine", "440", "vol", "0.3"};
    if (platform::ProcessRunner::run (make, -1).exitCode != 0) // a fixture: no clock stops it
    {
        error = "sox could not make the tone";
        return nullptr;
    }
    auto paplay = std::make_unique<platform::ProcessRunner>();
    platform::ProcessRunner::Options play;
    play.arguments = {"paplay", "--device=" + daemon.getSinkName(), wav.getFullPathName()};
    play.environment = daemon.clientEnvironment();
    if (!paplay->start (play))
    {
        error = paplay->getErrorText();
        return nullptr;
    }
    // A fixed pause for paplay to connect and begin; whether sound has arrived isn't checked. The
    // caller owns the returned runner, and a tone longer than the pause is still playing by then.
    std::this_thread::sleep_for (std::chrono::milliseconds (400));
    return paplay;
}

//==============================================================================
ServerWitness::ServerWitness (PulseDaemon& d, double toneHz) : daemon (d), hz (toneHz), recorder (d, 1) {}

bool ServerWitness::start()
{
    // Counted before the recording starts, so troubles that arise while the recorder connects are
    // charged to this witness and earlier ones are not.
    troublesBefore = daemon.getStreamTroubles().size();
    return recorder.start();
}

void ServerWitness::stop()
{
    // troubles calls stop as well. Without the flag a second call would replace the recording and
    // add the log entries again.
    if (stopped)
        return;
    stopped = true;
    recording = recorder.stop();
    const auto all = daemon.getStreamTroubles();
    // With 2 troubles before and 5 now, entries 2 to 4 belong to this witness.
    for (int i = troublesBefore; i < all.size(); ++i)
        streamTroubles.add (all[i]);
}

juce::String ServerWitness::troubles()
{
    // Ends the recording if the test hasn't done so yet. An empty result means that neither the
    // log nor the recording showed a problem.
    stop();
    juce::StringArray why;
    if (!streamTroubles.isEmpty())
        why.add ("the daemon logged " + juce::String (streamTroubles.size()) +
                 " stream(s) running dry or overflowing (" + streamTroubles[0] +
                 (streamTroubles.size() > 1 ? ", ..." : "") + ")");
    // With a frequency of zero the recording isn't examined and the verdict rests on the log
    // alone.
    if (hz > 0.0)
    {
        const double rate = PulseDaemon::sampleRate;
        const auto tone = tonebreaks::find (recording.getReadPointer (0), recording.getNumSamples(), hz, rate);
        if (tone.first < 0)
            why.add ("the monitor never carried the tone steadily (" +
                     juce::String (recording.getNumSamples() / rate, 2) + " s recorded)");
        else
        {
            // A tenth of a second is allowed for the tone to begin; at 48000 Hz that would be 4800
            // samples. Positions here count samples from the start of the recording.
            if (tone.first > (int64_t)(rate / 10))
                why.add ("the tone reached the sink " + juce::String (tone.first / rate, 2) +
                         " s after the witness began");
            // Given relative to the tone's start: at 48000 Hz, a tone from sample 2400 that breaks
            // at sample 50400 is reported as 1.000 s.
            if (!tone.breaks.empty())
                why.add ("the monitor's tone breaks " + juce::String ((int)tone.breaks.size()) + " time(s), first at " +
                         juce::String ((tone.breaks[0] - tone.first) / rate, 3) + " s");
        }
    }
    return why.joinIntoString ("; ");
}

juce::AudioBuffer<float> recordMonitor (const PulseDaemon& daemon, int milliseconds)
{
    MonitorRecorder recorder (daemon);
    // A recorder that can't start gives an empty buffer, and its error text is lost with it, so
    // callers should check the number of samples.
    if (!recorder.start())
        return {};
    std::this_thread::sleep_for (std::chrono::milliseconds (milliseconds));
    return recorder.stop();
}

bool writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    // FileOutputStream appends to a file that exists, which would leave the old header and sound
    // in front.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (!stream->openedOk())
        return false;

    juce::WavAudioFormat wav;
    // JUCE stores 32-bit WAV data as floats, so samples beyond full scale are kept rather than
    // clipped.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (audio.getNumChannels()), 32, {}, 0));
    if (writer == nullptr)
        return false;
    // Released only now, because when no writer could be made the stream still belongs to this
    // function and is freed here.
    stream.release(); // the writer owns it now

    // The writer completes the header when it is destroyed, so the file is finished once this
    // function has returned.
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}
std::vector<OwnPlaybackStream> ownPlaybackStreams (const PulseDaemon& daemon)
{
    std::vector<OwnPlaybackStream> streams;
    const auto listing = daemon.pactl ({"list", "sink-inputs"}).output;
    const auto pid = "application.process.id = \"" + juce::String ((int)::getpid()) + "\"";
    // fromTokens splits at single characters, not at a word, so the heading is first replaced by a
    // character that isn't expected in the listing. Each stream's block then starts with its
    // index, which getIntValue reads below.
    for (const auto& block : juce::StringArray::fromTokens (listing.replace ("Sink Input #", "\x01"), "\x01", ""))
    {
        // The closing quote is part of the pattern, so process 123 doesn't match 1234. Text before
        // the first heading has no such property and is skipped here too.
        if (!block.contains (pid))
            continue;
        OwnPlaybackStream stream;
        stream.index = block.getIntValue();
        for (auto line : juce::StringArray::fromLines (block))
        {
            line = line.trim();
            // Lines come as "Name: value" or as name = "value", so both readings are prepared and
            // the matching branch takes the one that fits.
            const auto value = line.fromFirstOccurrenceOf (":", false, false).trim();
            const auto property = line.fromFirstOccurrenceOf ("=", false, false).trim().unquoted();
            // pactl gives latencies in microseconds: "Buffer Latency: 25000 usec" becomes 25.0 ms.
            // getDoubleValue stops at the unit.
            if (line.startsWith ("Buffer Latency:"))
                stream.bufferMs = value.getDoubleValue() / 1000.0;
            else if (line.startsWith ("Sink Latency:"))
                stream.sinkMs = value.getDoubleValue() / 1000.0;
            else if (line.startsWith ("Sample Specification:"))
                stream.spec = value;
            else if (line.startsWith ("media.name ="))
                stream.mediaName = property;
            else if (line.startsWith ("application.name ="))
                stream.applicationName = property;
            else if (line.startsWith ("application.icon_name ="))
                stream.iconName = property;
            else if (line.startsWith ("media.role ="))
                stream.role = property;
        }
        streams.push_back (stream);
    }
    return streams;
}

} // namespace rig
