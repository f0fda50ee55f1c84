/*
 * Keeps the volume and mute state of two groups of playback streams equal, with a thread that
 * polls the sound server. Each pass lists the server's streams, sorts them by process id into own
 * and page side, lets one stream speak for each side, picks a target from what moved since the
 * previous pass, and sends it to the streams that differ. What the streams then stand at becomes
 * the baseline for the next pass. The baseline is touched with the connection locked, while
 * request counters and the published stream list have mutexes of their own.
 */
#include "platform/pulse-mixer.h"

#include "platform/pulse-connection.h"
#include "platform/untrusted-input.h"

#include <pulse/pulseaudio.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace platform
{
void nameOwnStreams (const juce::String& name)
{
    ::setenv ("PULSE_PROP_application.name", name.toRawUTF8(), 1);
}

// The side that moved further since the last pass wins, and the page wins a tie. From 1.0 on both
// sides, own at 0.9 and page at 0.5 gives moves of 0.1 and 0.5, so the page's 0.5 is taken. A mute
// change alone counts as a move of 0 and loses to a volume move on the other side. When neither
// side changed, own is the target.
MixerSide chooseMixerTarget (MixerSide own, MixerSide page, bool haveLast, MixerSide lastOwn, MixerSide lastPage)
{
    constexpr float step = 0.008f;
    if (haveLast)
    {
        const float pageMove = std::abs (page.volume - lastPage.volume);
        const float ownMove = std::abs (own.volume - lastOwn.volume);
        const bool pageChanged = pageMove > step || page.muted != lastPage.muted;
        const bool ownChanged = ownMove > step || own.muted != lastOwn.muted;
        return pageChanged && (!ownChanged || pageMove >= ownMove) ? page : own;
    }
    // With no baseline, own volume at 1.0 and unmuted counts as never set, so a page at 0.4 is
    // adopted; own at 0.7 is kept and given to the page.
    const bool ownUntouched = std::abs (own.volume - 1.0f) <= step && !own.muted;
    const bool pageDiffers = std::abs (page.volume - own.volume) > step || page.muted;
    return ownUntouched && pageDiffers ? page : own;
}

struct PulseMixerLink::Impl : juce::Thread
{
    explicit Impl (PulseMixerLink& o) : juce::Thread ("Mixer link"), owner (o) {}

    void run() override
    {
        int failedInARow = 0;
        while (!threadShouldExit())
        {
            // Read before the pass, so a request that comes while the pass runs stays unanswered
            // until the next one, which is sure to see what its caller changed.
            juce::int64 asked;
            {
                std::lock_guard<std::mutex> l (lock);
                asked = requests;
            }
            failedInARow = owner.runPass() ? 0 : juce::jmin (failedInARow + 1, 16);
            {
                std::lock_guard<std::mutex> l (lock);
                done = asked;
            }
            answered.notify_all();
            wait (pauseAfter (failedInARow)); // a wake ends it early
        }
    }

    // With the connection locked: waits for the operation to end, at most 2 s; false when it failed
    // or the server went.
    bool await (pa_operation* op) { return op != nullptr && pulse.waitFor (op, 2000) && pulse.getContext() != nullptr; }

    static void signalDone (pa_context*, int, void*) { PulseConnection::get().signal(); }

    // Called on the connection's loop thread once per stream, then once more with eol set at the
    // end of the list or on an error; that last call wakes the waiting thread.
    static void onSinkInput (pa_context*, const pa_sink_input_info* info, int eol, void* user)
    {
        if (eol != 0 || info == nullptr)
        {
            PulseConnection::get().signal();
            return;
        }
        MixerStream s;
        s.index = info->index;
        if (const char* pid = pa_proplist_gets (info->proplist, PA_PROP_APPLICATION_PROCESS_ID))
            s.processId = juce::String (pid).getIntValue();
        if (const char* name = pa_proplist_gets (info->proplist, PA_PROP_APPLICATION_NAME))
            s.applicationName = textFromOutside (name, std::strlen (name));
        // The channels are averaged, and a stream above 100 % reads as 1.0.
        s.volume = juce::jlimit (0.0f, 1.0f, (float)pa_cvolume_avg (&info->volume) / (float)PA_VOLUME_NORM);
        s.muted = info->mute != 0;
        s.active = info->corked == 0;
        static_cast<std::vector<MixerStream>*> (user)->push_back (s);
    }

    bool listStreams (std::vector<MixerStream>& out)
    {
        out.clear();
        return await (pa_context_get_sink_input_info_list (pulse.getContext(), onSinkInput, &out));
    }

    // True when it asked the server for a change.
    bool apply (const MixerStream& s, MixerSide target)
    {
        // Despite its name, louder holds for a change in either direction: 0.50 to 0.505 is left
        // alone, 0.50 to 0.48 is sent.
        const bool louder = std::abs (s.volume - target.volume) > 0.008f, mute = s.muted != target.muted;
        if (!louder && !mute)
            return false;
        const auto channels = (unsigned)juce::jmax (1, (int)channelCount (s.index));
        if (louder)
        {
            pa_cvolume v;
            // All channels get the same value, so a balance between left and right is levelled
            // out.
            pa_cvolume_set (
                &v, channels,
                (pa_volume_t)std::lround (juce::jlimit (0.0f, 1.0f, target.volume) * (float)PA_VOLUME_NORM));
            await (pa_context_set_sink_input_volume (pulse.getContext(), s.index, &v, signalDone, nullptr));
        }
        if (mute)
            await (pa_context_set_sink_input_mute (pulse.getContext(), s.index, target.muted ? 1 : 0, signalDone,
                                                   nullptr));
        return true;
    }

    unsigned channelCount (juce::uint32 index)
    {
        struct Query
        {
            unsigned channels = 0;
        } q;
        await (pa_context_get_sink_input_info (
            pulse.getContext(), index,
            [] (pa_context*, const pa_sink_input_info* i, int eol, void* u)
            {
                if (eol == 0 && i != nullptr)
                    static_cast<Query*> (u)->channels = i->volume.channels;
                else
                    PulseConnection::get().signal();
            },
            &q));
        return q.channels;
    }

    PulseMixerLink& owner;
    PulseConnection& pulse = PulseConnection::get();
    std::mutex lock;
    std::condition_variable answered;
    // Both are guarded by lock; a request numbered n is answered once done reaches n.
    juce::int64 requests = 0, done = 0;

    bool haveLast = false;
    MixerSide lastOwn, lastPage;
    mutable std::mutex streamsLock;
    std::vector<MixerStream> lastStreams;
};

// Gives 300, 600, 1200, 2400 and 4800 ms for 0 to 4 failures, and 5000 from the fifth on.
int PulseMixerLink::pauseAfter (int failedPassesInARow) noexcept
{
    int pause = 300;
    for (int i = 0; i < failedPassesInARow && pause < 5000; ++i)
        pause *= 2;
    return juce::jmin (pause, 5000);
}

PulseMixerLink::PulseMixerLink() : impl (std::make_unique<Impl> (*this))
{
    const int self = (int)::getpid();
    isOwnProcess = [self] (int pid) { return pid == self; };
    isPageProcess = [] (int) { return false; };
}

PulseMixerLink::~PulseMixerLink()
{
    stop();
}

void PulseMixerLink::start()
{
    if (!impl->isThreadRunning())
        impl->startThread();
}

void PulseMixerLink::stop()
{
    impl->signalThreadShouldExit();
    impl->notify();
    impl->stopThread (3000);
}

void PulseMixerLink::wake()
{
    // Without a running thread nobody would answer, and the caller would sit out the whole 2 s.
    if (!impl->isThreadRunning())
        return;
    std::unique_lock<std::mutex> l (impl->lock);
    const auto mine = ++impl->requests;
    impl->notify();
    impl->answered.wait_for (l, std::chrono::seconds (2), [&] { return impl->done >= mine; });
}

std::vector<MixerStream> PulseMixerLink::getLastStreams() const
{
    std::lock_guard<std::mutex> l (impl->streamsLock);
    return impl->lastStreams;
}

bool PulseMixerLink::runPass()
{
    auto& d = *impl;
    // A failed pass returns before it touches the baseline or the published list, so both outlast
    // an outage.
    if (!d.pulse.connect (2000))
        return false;
    const PulseConnection::Lock held (d.pulse);

    std::vector<MixerStream> streams;
    if (d.pulse.getContext() == nullptr || !d.listStreams (streams))
        return false;

    std::vector<MixerStream> own, pageSide;
    for (auto& s : streams)
    {
        // A stream that names no process belongs to neither side, though it stays in the published
        // list.
        if (s.processId <= 0)
            continue;
        if (isOwnProcess && isOwnProcess (s.processId))
            own.push_back (s);
        else if (isPageProcess && isPageProcess (s.processId))
            pageSide.push_back (s);
    }

    auto representative = [] (const std::vector<MixerStream>& list) -> const MixerStream*
    {
        for (auto& s : list)
            if (s.active)
                return &s;
        return list.empty() ? nullptr : &list.front();
    };

    const auto* o = representative (own);
    const auto* p = representative (pageSide);
    if (o != nullptr && p != nullptr)
    {
        const MixerSide ownSide{o->volume, o->muted}, pageNow{p->volume, p->muted};
        const auto target = chooseMixerTarget (ownSide, pageNow, d.haveLast, d.lastOwn, d.lastPage);
        const auto ownIndex = o->index, pageIndex = p->index;
        bool changed = false;
        // apply stands before the || so that it runs for each stream, even after an earlier one
        // has changed.
        for (auto& s : own)
            changed = d.apply (s, target) || changed;
        for (auto& s : pageSide)
            changed = d.apply (s, target) || changed;

        // The streams are read again only when something was changed: a pass where both sides
        // stand as they stood asks the server once (and the connection's loop wakes once).
        d.lastOwn = ownSide;
        d.lastPage = pageNow;
        // Without this second reading the link's own change would pass for a user's move. If own
        // was just set from 1.0 to 0.4 but remembered as 1.0, a page move from 0.4 to 0.3 would
        // lose, 0.1 against 0.6, and be undone.
        if (changed)
        {
            d.listStreams (streams);
            for (auto& s : streams)
            {
                if (s.index == ownIndex)
                    d.lastOwn = {s.volume, s.muted};
                if (s.index == pageIndex)
                    d.lastPage = {s.volume, s.muted};
            }
        }
        d.haveLast = true;
    }
    else
    {
        // Once a side has no stream the old baseline means nothing; when both are back, the rule
        // for a first pass decides.
        d.haveLast = false;
    }

    std::lock_guard<std::mutex> l (d.streamsLock);
    d.lastStreams = streams;
    return true;
}
} // namespace platform
