#pragma once

#include "app/status-sink.h"
#include "audio/audio-device-setup.h"
#include "ui/live-ticker.h"

// Says the playback line again ("Playback: …, 12 ms latency") once the sound server has told the
// latency of a device just opened or changed: the server answers a moment after the open, which
// does not wait for it. Polls for at most two seconds; nothing for other device types. Message
// thread.
class PlaybackStatusFollower
{
public:
    PlaybackStatusFollower (AudioDeviceSetup& setup, StatusSink& status);

    void follow();

private:
    AudioDeviceSetup& setup;
    StatusSink& status;
    LiveTicker poll;
    double untilMs = 0.0;
};
