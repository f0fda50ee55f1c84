#pragma once

#include "arrange/looper-engine.h"
#include "ui/display-tick.h"
#include "ui/record-dot.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

// The looper's control strip: bar buttons, Rec, Play/Stop, Undo, Clear, To clip, the record
// source, Wait, a status line and the eight layer cells with the loop position. It reports every
// action through its callbacks and reads the looper every 50 ms only while something it shows can
// change: while shown and the loop waits, records or plays; and, shown or not, while a layer waits
// or records, so that the end of a take is told. At rest it polls nothing. Message thread.
class LooperStrip : public juce::Component, private DisplayTimer
{
public:
    explicit LooperStrip (LooperEngine& engine);
    ~LooperStrip() override;

    std::function<void()> onRecord, onPlay, onUndo, onClear, onToClip;
    std::function<void (int bars)> onBars;
    std::function<void (int source)> onSource;
    std::function<void (bool on)> onWait;
    std::function<void (int layer)> onLayerClick;
    std::function<void()> onRecordingEnded;

    void setBars (int n);
    int getBars() const noexcept { return bars; }
    void showSource (int s);
    void showWait (bool on);

    // The one-line state the strip shows.
    static juce::String statusText (int state, int layers, bool waitsForSound, int bars);

    // The controls, for the layout and for tests.
    juce::TextButton& getBarButton (int i) { return barButtons[(size_t)juce::jlimit (0, 3, i)]; }
    RecordDot& getRecordButton() noexcept { return recordButton; }
    juce::TextButton& getPlayButton() noexcept { return playButton; }
    juce::TextButton& getUndoButton() noexcept { return undoButton; }
    juce::TextButton& getClearButton() noexcept { return clearButton; }
    juce::TextButton& getToClipButton() noexcept { return toClipButton; }
    juce::TextButton& getWaitButton() noexcept { return waitButton; }
    juce::ComboBox& getSourceBox() noexcept { return sourceBox; }
    juce::Label& getStatusLabel() noexcept { return status; }
    juce::Rectangle<int> getLayerArea() const noexcept { return layerArea; }
    // One look at the engine, as the timer does; it starts or stops the polling by what it saw.
    void refresh();
    // Polling while shown (the loop moves), and while a layer waits or records (shown or not).
    bool isPolling() const noexcept { return isTimerRunning(); }
    bool isWatchingTake() const noexcept { return takeWatch.isTimerRunning(); }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseUp (const juce::MouseEvent& e) override;

private:
    void timerCallback() override { refresh(); }
    // The end of a take is told while the strip is hidden, too.
    struct TakeWatch : DisplayTimer
    {
        explicit TakeWatch (LooperStrip& s) : strip (s) {}
        void timerCallback() override
        {
            if (!strip.isShowing())
                strip.refresh();
        }
        LooperStrip& strip;
    };
    // What the layer cells and the loop position draw from; they repaint only when it changes.
    std::array<int, 4> layerLook (int state, int layers) const;
    static void call (const std::function<void()>& fn)
    {
        if (fn)
            fn();
    }

    LooperEngine& engine;
    std::array<juce::TextButton, 4> barButtons;
    RecordDot recordButton{"Record"};
    juce::TextButton playButton{"Play"}, undoButton{"Undo"}, clearButton{"Clear"}, toClipButton{"To clip"},
        waitButton{"Wait"};
    juce::ComboBox sourceBox;
    juce::Label status;
    int bars = 4;
    bool showingSource = false;
    bool wasBusy = false;
    juce::Rectangle<int> layerArea;
    std::array<int, 4> shownLayerLook{-1, -1, -1, -1};
    TakeWatch takeWatch{*this};

    JUCE_DECLARE_NON_COPYABLE (LooperStrip)
};
