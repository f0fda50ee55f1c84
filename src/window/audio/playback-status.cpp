/*
 * Polls for the sound server's latency after follow() and repeats the playback line once it is
 * known.
 */
#include "window/audio/playback-status.h"

PlaybackStatusFollower::PlaybackStatusFollower (AudioDeviceSetup& s, StatusSink& sink) : setup (s), status (sink)
{
    poll.onTick = [this]
    {
        // A negative total means the latency is not known yet.
        const bool known = setup.readServerLatency().totalMs >= 0.0;
        if (known)
            status.setStatus (setup.describePlayback());
        if (known || juce::Time::getMillisecondCounterHiRes() > untilMs)
            poll.stopTimer();
    };
}

void PlaybackStatusFollower::follow()
{
    if (!setup.usesSoundServer())
        return;
    // Another call while polling starts the two seconds over.
    untilMs = juce::Time::getMillisecondCounterHiRes() + 2000.0;
    poll.startTimer (50);
}
