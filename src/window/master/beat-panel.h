#pragma once

#include "ui/display-tick.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The Looper area: the looper's On/Off switch, the beat's Play and Loop buttons, the drop box
// that takes a sound file or a clip as the beat (with the beat's title and time), and the
// hosted looper strip along the bottom. Reports through its callbacks. Message thread.
class BeatPanel : public juce::Component,
                  public juce::FileDragAndDropTarget,
                  public juce::DragAndDropTarget,
                  private DisplayTimer
{
public:
    BeatPanel();
    ~BeatPanel() override;

    std::function<void()> onPlay;
    std::function<void (bool on)> onLoop;
    std::function<void (bool on)> onOn;
    std::function<void (const juce::String& path)> onFileDropped;
    std::function<void (const juce::String& clipId)> onClipDropped;
    // Every 100 ms while the beat plays and the panel shows.
    std::function<void()> onTick;

    // Hosts the strip (not owned); a different one hosted before is only removed.
    void setLayerStrip (juce::Component* strip);
    void setBeatLoaded (const juce::String& title, bool loaded);
    void setTimeText (double positionSeconds, double lengthSeconds);
    // Also starts the panel's poller while playing and stops it otherwise.
    void setPlaying (bool playing);
    bool isPolling() const noexcept { return isTimerRunning(); }
    void showLoop (bool on);
    void showOn (bool on);
    bool hasBeatLoaded() const noexcept { return hasBeat; }

    // "m:ss / m:ss", seconds rounded down, negative or not finite as 0.
    static juce::String timeText (double positionSeconds, double lengthSeconds);
    // The first audio file of a drop: a folder gives its own audio files in natural name order.
    static juce::String firstAudioFile (const juce::StringArray& dropped);
    static bool isBeatDropName (const juce::String& path);

    juce::TextButton& getOnButton() noexcept { return onButton; }
    juce::TextButton& getPlayButton() noexcept { return playButton; }
    juce::TextButton& getLoopButton() noexcept { return loopButton; }
    juce::Label& getHintLabel() noexcept { return hint; }
    juce::Label& getTimeLabel() noexcept { return timeLabel; }
    juce::Rectangle<int> getDropBox() const noexcept { return dropBox; }

    void paint (juce::Graphics& g) override;
    void resized() override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray&, int, int) override { setHover (true); }
    void fileDragExit (const juce::StringArray&) override { setHover (false); }
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragEnter (const SourceDetails&) override { setHover (true); }
    void itemDragExit (const SourceDetails&) override { setHover (false); }
    void itemDropped (const SourceDetails& details) override;

private:
    void timerCallback() override;
    void setHover (bool on);
    void colourHint();

    juce::TextButton onButton{"On"}, playButton{"Play"}, loopButton{"Loop"};
    juce::Label hint, timeLabel;
    juce::Component* layerStrip = nullptr;
    bool hasBeat = false, dragHover = false, showingLoop = false, playingShown = false;
    juce::Rectangle<int> dropBox;

    JUCE_DECLARE_NON_COPYABLE (BeatPanel)
};
