#include "platform/sound-server-device.h"

#include "platform/pulse-playback.h"
#include "platform/sound-rest.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace platform
{
namespace
{
constexpr int defaultBlock = 256;
constexpr int renderPriority = 20;
constexpr int scanWaitMs = 2000;
// The output rests after this long without a sound over quietLevel (-100 dBFS, a third of a 16-bit
// step) and without anything that plays or listens.
constexpr double restAfterSeconds = 2.0;
constexpr float quietLevel = 1.0e-5f;

bool quiet (const float* samples, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        if (std::abs (samples[i]) > quietLevel)
            return false;
    return true;
}

// Message thread.
std::map<int, std::function<void (const SoundServerNews&)>>& newsListeners()
{
    static std::map<int, std::function<void (const SoundServerNews&)>> listeners;
    return listeners;
}

// Message thread: tells the listeners.
void tell (SoundServerNews news)
{
    auto copy = newsListeners(); // a listener may remove itself
    for (auto& [id, listener] : copy)
        if (newsListeners().count (id) != 0)
            listener (news);
}

// The stream's loop renders the device's blocks: it runs SCHED_FIFO where the system allows it (it
// takes the priority itself, at its next callback for the stream); the device callback asks again
// on its first block (and through RealtimeKit) and logs what came of it.
void raiseTheLoop (PulsePlayback& playback)
{
    rlimit limit{};
    int priority = renderPriority;
    if (::geteuid() != 0 && ::getrlimit (RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        priority = std::min<int> (priority, (int)limit.rlim_cur);
    if (priority >= sched_get_priority_min (SCHED_FIFO))
        playback.raiseLoopThread (priority);
}

// A label for each endpoint: its description, with its name where two share one.
std::vector<std::pair<juce::String, juce::String>> labelled (const std::vector<PulseConnection::Endpoint>& endpoints)
{
    std::vector<std::pair<juce::String, juce::String>> labels;
    for (const auto& endpoint : endpoints)
    {
        auto label = endpoint.description.isNotEmpty() ? endpoint.description : endpoint.name;
        const auto shared =
            std::count_if (endpoints.begin(), endpoints.end(),
                           [&] (const auto& other) { return other.description == endpoint.description; });
        if (shared > 1)
            label << " (" << endpoint.name << ")";
        labels.emplace_back (label, endpoint.name);
    }
    return labels;
}

// The sources a user records from first, the monitors of sinks after them.
std::vector<PulseConnection::Endpoint> inputsInOrder (const PulseConnection::Facts& facts)
{
    auto sources = facts.sources;
    std::stable_partition (sources.begin(), sources.end(), [] (const auto& s) { return !s.monitor; });
    return sources;
}

// The devices that render. A process that ends through exit() (Xlib ends it so when the display
// goes) would free its static objects under a render still rendering from them (the metronome's
// click ring): the renders are stopped first, by a handler registered once the first device
// starts, after the statics the render path made up front. Never destroyed.
struct Renderers
{
    std::mutex lock;
    std::vector<std::function<void()>*> halts; // each stops one running device's render, under lock
};

Renderers& renderers()
{
    static auto* running = new Renderers();
    return *running;
}

void haltRenderersAtExit()
{
    auto& running = renderers();
    const std::lock_guard<std::mutex> held (running.lock);
    for (auto* halt : running.halts)
        (*halt)();
    running.halts.clear();
}

// The rate the sink runs at (its server name; empty or unknown: the default sink), so that the
// server does not resample; the server's default rate only where it names no such sink.
double sinkRate (const juce::String& sinkName)
{
    const auto facts = PulseConnection::get().getFacts();
    for (const auto& name : {sinkName, facts.defaultSink})
        for (const auto& sink : facts.sinks)
            if (name.isNotEmpty() && sink.name == name && sink.rate > 0.0)
                return sink.rate;
    return facts.rate > 0.0 ? facts.rate : 48000.0;
}

juce::String serverNameFor (const std::vector<std::pair<juce::String, juce::String>>& labels, const juce::String& label)
{
    for (const auto& [shown, name] : labels)
        if (shown == label || name == label)
            return name;
    return {};
}
} // namespace

int addSoundServerListener (std::function<void (const SoundServerNews&)> listener)
{
    static int next = 1;
    const auto id = next++;
    newsListeners()[id] = std::move (listener);
    return id;
}

void removeSoundServerListener (int id)
{
    newsListeners().erase (id);
}

juce::String soundServerSourceFor (const juce::String& inputLabel)
{
    auto& connection = PulseConnection::get();
    if (inputLabel.isEmpty() || !connection.isReady())
        return {};
    return serverNameFor (labelled (inputsInOrder (connection.getFacts())), inputLabel);
}

class SoundServerDevice;

// The news of the running devices, told on the message thread: their streams' loops only count
// what happened (a start, the server lost or back, an underrun), and a timer reads the counts
// while a device runs: often while one plays or something changed, seldom while every one rests
// (an output at rest makes no gap; the server's loss is told within restIntervalMs). A few gaps
// close together are told as a few at once, each once it is over, with its length.
class NewsPoll : private juce::Timer
{
public:
    static constexpr int intervalMs = 100, restIntervalMs = 1000;
    static constexpr int gapWaitPolls = 10; // a gap not over after this many polls is told all the same

    // Any thread: the device's counts are read from now on; what it counted since it was last
    // read (since it was made, the first time) is told at the next reading.
    static void watch (SoundServerDevice& device);
    // Any thread: no longer read. Returns once a reading under way has ended.
    static void forget (SoundServerDevice& device);

private:
    static NewsPoll& get()
    {
        static auto* poll = new NewsPoll(); // never destroyed: devices may stop at the process's end
        return *poll;
    }
    void keepTimer(); // under lock
    void timerCallback() override;

    std::mutex lock;
    std::vector<SoundServerDevice*> watched; // under lock
};

//==============================================================================
class SoundServerDevice : public juce::AudioIODevice, private PulsePlayback::Renderer
{
public:
    SoundServerDevice (const juce::String& label, const juce::String& sinkName)
        : juce::AudioIODevice (label, soundServerTypeName), sink (sinkName)
    {
    }

    ~SoundServerDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return {"Left", "Right"}; }
    juce::StringArray getInputChannelNames() override { return {}; }

    juce::Array<double> getAvailableSampleRates() override
    {
        juce::Array<double> rates{44100.0, 48000.0, 88200.0, 96000.0};
        rates.addIfNotAlreadyThere (sinkRate (sink));
        std::sort (rates.begin(), rates.end());
        return rates;
    }
    juce::Array<int> getAvailableBufferSizes() override { return {128, 256, 512, 1024, 2048}; }
    int getDefaultBufferSize() override { return defaultBlock; }

    juce::String open (const juce::BigInteger&, const juce::BigInteger& outputChannels, double sampleRate,
                       int bufferSizeSamples) override
    {
        stop();
        lastError = {};
        const auto wantedRate = sampleRate > 0.0 ? sampleRate : sinkRate (sink);
        const auto wantedBlock = bufferSizeSamples > 0 ? bufferSizeSamples : defaultBlock;
        activeOutputs.clear();
        activeOutputs.setRange (0, juce::jlimit (0, 2, outputChannels.getHighestBit() + 1), true);
        if (opened && wantedRate == rate)
        {
            // Only the block changes: the stream stays and its buffer is asked for again.
            block = juce::jlimit (16, PulsePlayback::maxBlock, wantedBlock);
            playback.setBlock (block);
            return {};
        }
        playback.close();
        opened = false;
        rate = wantedRate > 0.0 ? wantedRate : 48000.0;
        block = juce::jlimit (16, PulsePlayback::maxBlock, wantedBlock);
        if (!playback.open (sink, rate, block))
        {
            lastError = "Could not reach the sound server";
            return lastError;
        }
        opened = true;
        return {};
    }

    void close() override
    {
        stop();
        playback.close();
        opened = false;
    }

    bool isOpen() override { return opened; }

    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        if (!opened || newCallback == nullptr)
            return;
        stop();
        callback = newCallback;
        callback->audioDeviceAboutToStart (this);
        outputs = juce::jlimit (1, 2, activeOutputs.countNumberOfSetBits());
        quietFrames = 0;
        seenWakes = soundRest::wakesSoFar();
        running = true;
        raiseTheLoop (playback);
        NewsPoll::watch (*this);
        static std::once_flag registered;
        std::call_once (registered, [] { std::atexit (haltRenderersAtExit); });
        auto& all = renderers();
        const std::lock_guard<std::mutex> held (all.lock);
        playback.setRenderer (this);
        all.halts.push_back (&halt);
    }

    void stop() override
    {
        NewsPoll::forget (*this);
        {
            auto& all = renderers();
            const std::lock_guard<std::mutex> held (all.lock);
            all.halts.erase (std::remove (all.halts.begin(), all.halts.end(), &halt), all.halts.end());
            if (!running.load())
                return;
            halt();
        }
        if (auto* stopped = std::exchange (callback, nullptr))
            stopped->audioDeviceStopped();
    }

    bool isPlaying() override { return running.load(); }
    juce::String getLastError() override { return lastError; }
    int getCurrentBufferSizeSamples() override { return block; }
    double getCurrentSampleRate() override { return opened ? rate : sinkRate (sink); }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }

    // What a block rendered now waits for: what the stream holds on average, or what it is granted
    // before the server has told.
    int getOutputLatencyInSamples() override
    {
        const auto latency = playback.getLatency();
        const auto server = latency.shownUs >= 0 ? (double)latency.shownUs * rate / 1.0e6
                                                 : (double)PulsePlayback::targetFramesFor (block, rate);
        return juce::roundToInt (server);
    }
    int getInputLatencyInSamples() override { return 0; }

    void setTrace (PlaybackTrace* trace) noexcept { playback.setTrace (trace); }

    SoundServerPlayback describe() const
    {
        SoundServerPlayback facts;
        const auto latency = playback.getLatency();
        facts.streaming = playback.isStreaming();
        facts.latencyMs = latency.shownUs >= 0 ? (double)latency.shownUs / 1000.0 : -1.0;
        facts.bufferMs = latency.bufferUs >= 0 ? (double)latency.bufferUs / 1000.0 : -1.0;
        facts.sinkMs = latency.sinkUs >= 0 ? (double)latency.sinkUs / 1000.0 : -1.0;
        facts.targetMs = latency.targetFrames > 0 ? latency.targetFrames * 1000.0 / rate : 0.0;
        facts.block = block;
        facts.rate = rate;
        facts.underruns = playback.getUnderruns();
        facts.lastGapMs = (double)playback.getLastGapUs() / 1000.0;
        facts.longestGapMs = (double)playback.getLongestGapUs() / 1000.0;
        facts.serverLosses = playback.getServerLosses();
        facts.resting = playback.isResting();
        facts.rests = rests.load();
        return facts;
    }

    // What its stream counted so far, read by the news poll.
    struct Counts
    {
        int starts = 0, losses = 0, returns = 0, underruns = 0, gapsOver = 0;
    };
    Counts counts() const noexcept
    {
        return {playback.getStarts(), playback.getServerLosses(), playback.getServerReturns(), playback.getUnderruns(),
                playback.getGapsOver()};
    }
    double lastGapMs() const noexcept { return (double)playback.getLastGapUs() / 1000.0; }
    double longestGapMs() const noexcept { return (double)playback.getLongestGapUs() / 1000.0; }
    bool isResting() const noexcept { return playback.isResting(); }
    Counts told;      // what the news poll told so far, under its lock
    int gapWaits = 0; // under the news poll's lock: polls an untold underrun's gap has not been over

    // Message thread: the block changes while the render goes on.
    bool changeBlockLive (int wanted)
    {
        if (!running.load())
            return false;
        block = juce::jlimit (16, PulsePlayback::maxBlock, wanted);
        playback.setBlock (block);
        return true;
    }

private:
    // The server's loop thread, its lock held: the callback's block, taken when the server asks
    // for it. After a while of silence with nothing that plays or listens, the output rests: the
    // stream runs dry and nothing renders until a wake.
    bool renderBlock (float* left, float* right, int frames) noexcept override
    {
        soundRest::dateBlock();
        float* channels[2] = {left, right};
        const juce::AudioIODeviceCallbackContext context{};
        callback->audioDeviceIOCallbackWithContext (nullptr, 0, channels, outputs, frames, context);
        if (outputs == 1)
            std::copy (left, left + frames, right);
        if (!mayRest (left, right, frames) || !soundRest::beginRest (playback.getWakeFd(), seenWakes))
            return true;
        rests.fetch_add (1);
        return false;
    }

    // The server's loop thread: a wake pinged the resting output.
    bool wakeFromRest() noexcept override
    {
        const auto wakes = soundRest::wakesSoFar();
        if (!running.load() || wakes == seenWakes)
            return false;
        soundRest::endRest (playback.getWakeFd());
        quietFrames = 0;
        seenWakes = wakes;
        return true;
    }

    // After a block, whether the output may rest now; each quiet block without a hold or a wake
    // counts towards it.
    bool mayRest (const float* left, const float* right, int frames) noexcept
    {
        const auto wakes = soundRest::wakesSoFar();
        const bool held = soundRest::takeHold();
        if (held || wakes != seenWakes || !playback.isStreaming() || !quiet (left, frames) || !quiet (right, frames))
        {
            quietFrames = 0;
            seenWakes = wakes;
            return false;
        }
        quietFrames += frames;
        return quietFrames >= restAfterSeconds * rate;
    }

    juce::String sink, lastError;
    PulsePlayback playback;
    // The render ends: once this returns nothing renders for the callback any more. Under the
    // renderers' lock.
    std::function<void()> halt = [this]
    {
        running = false;
        playback.setRenderer (nullptr);
        soundRest::endRest (playback.getWakeFd());
    };
    double rate = 48000.0;
    int block = defaultBlock;
    bool opened = false;
    juce::BigInteger activeOutputs;
    juce::AudioIODeviceCallback* callback = nullptr;
    std::atomic<bool> running{false};
    // The loop thread's while it renders (set before it starts).
    int outputs = 2;
    int quietFrames = 0;
    uint64_t seenWakes = 0;
    std::atomic<int> rests{0}; // since the device was made
};

void NewsPoll::watch (SoundServerDevice& device)
{
    auto& poll = get();
    const std::lock_guard<std::mutex> held (poll.lock);
    if (std::find (poll.watched.begin(), poll.watched.end(), &device) == poll.watched.end())
        poll.watched.push_back (&device);
    poll.keepTimer();
}

void NewsPoll::forget (SoundServerDevice& device)
{
    auto& poll = get();
    const std::lock_guard<std::mutex> held (poll.lock);
    poll.watched.erase (std::remove (poll.watched.begin(), poll.watched.end(), &device), poll.watched.end());
    poll.keepTimer();
}

void NewsPoll::keepTimer()
{
    // The timer is started and stopped on the message thread only (a device stopped at the
    // process's end, or by a test without a message loop, leaves it as it is).
    if (!juce::MessageManager::existsAndIsCurrentThread())
        return;
    if (watched.empty())
        stopTimer();
    else if (getTimerInterval() != intervalMs)
        startTimer (intervalMs); // a start or a stop is news: read often until all rest again
}

void NewsPoll::timerCallback()
{
    std::vector<SoundServerNews> news;
    {
        const std::lock_guard<std::mutex> held (lock);
        bool quiet = true;
        for (auto* device : watched)
        {
            auto now = device->counts();
            auto& seen = device->told;
            // In the order they came, so that the last one told is how things stand: a start is
            // never told after a loss while the server is still away.
            const bool away = now.losses > now.returns;
            const bool started = now.starts > seen.starts;
            if (started && away)
                news.push_back ({SoundServerNews::playing, now.underruns});
            if (now.losses > seen.losses)
                news.push_back ({SoundServerNews::lost, now.underruns});
            if (now.returns > seen.returns && !away)
                news.push_back ({SoundServerNews::back, now.underruns});
            if (started && !away)
                news.push_back ({SoundServerNews::playing, now.underruns});
            if (now.underruns > seen.underruns)
            {
                const bool over = now.gapsOver >= now.underruns;
                if (over || ++device->gapWaits >= gapWaitPolls)
                {
                    news.push_back ({SoundServerNews::underrun, now.underruns, over ? device->lastGapMs() : -1.0,
                                     device->longestGapMs() > 0.0 ? device->longestGapMs() : -1.0});
                    device->gapWaits = 0;
                }
                else
                    now.underruns = seen.underruns; // told once its gap is over
            }
            quiet = quiet && !away && device->isResting() && now.underruns == device->counts().underruns;
            seen = now;
        }
        if (watched.empty())
            stopTimer();
        else if (const auto interval = quiet && news.empty() ? restIntervalMs : intervalMs;
                 getTimerInterval() != interval)
            startTimer (interval);
    }
    for (const auto& one : news)
        tell (one);
}

bool changeSoundServerBlock (juce::AudioIODevice* device, int block)
{
    auto* own = dynamic_cast<SoundServerDevice*> (device);
    return own != nullptr && own->changeBlockLive (block);
}

bool readSoundServerPlayback (juce::AudioIODevice* device, SoundServerPlayback& playback)
{
    auto* own = dynamic_cast<SoundServerDevice*> (device);
    if (own == nullptr)
        return false;
    playback = own->describe();
    return true;
}

bool traceSoundServerPlayback (juce::AudioIODevice* device, PlaybackTrace* trace)
{
    auto* own = dynamic_cast<SoundServerDevice*> (device);
    if (own == nullptr)
        return false;
    own->setTrace (trace);
    return true;
}

//==============================================================================
class SoundServerDeviceType : public juce::AudioIODeviceType
{
public:
    SoundServerDeviceType() : juce::AudioIODeviceType (soundServerTypeName) {}

    void scanForDevices() override
    {
        auto& connection = PulseConnection::get();
        outputs.clear();
        inputs.clear();
        defaultOutput = defaultInput = 0;
        if (!connection.connect (scanWaitMs))
            return;
        const auto facts = connection.getFacts();
        outputs = labelled (facts.sinks);
        inputs = labelled (inputsInOrder (facts));
        for (size_t i = 0; i < outputs.size(); ++i)
            if (outputs[i].second == facts.defaultSink)
                defaultOutput = (int)i;
        for (size_t i = 0; i < inputs.size(); ++i)
            if (inputs[i].second == facts.defaultSource)
                defaultInput = (int)i;
    }

    juce::StringArray getDeviceNames (bool wantInputNames) const override
    {
        juce::StringArray names;
        for (const auto& [label, name] : wantInputNames ? inputs : outputs)
            names.add (label);
        return names;
    }

    int getDefaultDeviceIndex (bool forInput) const override
    {
        const auto& list = forInput ? inputs : outputs;
        return list.empty() ? -1 : (forInput ? defaultInput : defaultOutput);
    }

    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override
    {
        if (device == nullptr)
            return -1;
        const auto& list = asInput ? inputs : outputs;
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].first == device->getName())
                return (int)i;
        return -1;
    }

    bool hasSeparateInputsAndOutputs() const override { return true; }

    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName, const juce::String&) override
    {
        if (outputs.empty())
            scanForDevices();
        if (outputDeviceName.isEmpty())
            return nullptr;
        const auto sink = serverNameFor (outputs, outputDeviceName);
        if (sink.isEmpty())
            return nullptr;
        return new SoundServerDevice (outputDeviceName, sink);
    }

private:
    std::vector<std::pair<juce::String, juce::String>> outputs, inputs; // label, server name
    int defaultOutput = 0, defaultInput = 0;
};

std::unique_ptr<juce::AudioIODeviceType> makeSoundServerDeviceType()
{
    return std::make_unique<SoundServerDeviceType>();
}
} // namespace platform
