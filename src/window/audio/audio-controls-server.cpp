/*
 * Keeps the chosen input's record stream in step with the current device and turns the sound
 * server's messages into status lines. The constructor registers both callbacks. A device change
 * reruns keepChosenInputOpen(), while server news updates the flag behind isSoundServerGone() and
 * may produce a sentence.
 */
#include "window/audio/audio-controls.h"

#include "app/app-info.h"
#include "app/session-log.h"
#include "app/status-sink.h"
#include "audio/input-choice.h"

void AudioControls::keepChosenInputOpen()
{
    if (isRecording())
        return;
    // A choice that is no real input, or one the stream does not handle, leaves no stream open.
    if (!InputChoice::isRealInput (chosenInput) || !inputStream.handles (chosenInput))
    {
        inputStream.close();
        return;
    }
    auto* device = deviceSetup.getManager().getCurrentAudioDevice();
    // With no device, or one that reports a rate of 0, the stream is asked for 48000 Hz.
    const auto rate =
        device != nullptr && device->getCurrentSampleRate() > 0 ? device->getCurrentSampleRate() : 48000.0;
    juce::String error;
    if (!inputStream.open (chosenInput, rate, error))
        logInfo ("The input " + chosenInput + " did not open: " + error);
}

void AudioControls::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // A new device or rate: the chosen input's stream follows it.
    keepChosenInputOpen();
}

void AudioControls::soundServerNews (const platform::SoundServerNews& news)
{
    using News = platform::SoundServerNews;
    if (news.kind == News::underrun)
    {
        auto* device = deviceSetup.getManager().getCurrentAudioDevice();
        const auto block = device != nullptr ? device->getCurrentBufferSizeSamples() : 0;
        // An empty answer from gapNotice leaves the status line as it is.
        if (const auto told = gapNotice.heard (news.underruns, juce::Time::getMillisecondCounterHiRes(), block);
            told.isNotEmpty())
            status.setStatus (told, StatusKind::failure); // the status line logs it
        return;
    }
    // Playing also clears the flag, but without a sentence.
    if (news.kind == News::lost)
        soundServerGone = true;
    else if (news.kind == News::back || news.kind == News::playing)
        soundServerGone = false;
    const auto product = getProductNameString();
    juce::String sentence;
    if (news.kind == News::lost)
        sentence = "The sound server went away; " + product + " keeps running and plays again once it is back.";
    else if (news.kind == News::back)
        sentence = "The sound server is back, and " + product + " plays through it again.";
    if (sentence.isEmpty())
        return;
    status.setStatus (sentence, news.kind == News::lost ? StatusKind::failure : StatusKind::news);
    logInfo (sentence);
}
