#pragma once

#include "ui/display-tick.h"
#include "ui/midi-mappable.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

// -60 at or below 1e-7, else 20 log10 of the gain clamped to -60..+6.
double gainToFaderDb (double gain);

// The mixer: eleven level strips under the "Match browser volume" and "Desktop audio" switches,
// with a decibel scale. The levels themselves live with their owners; the panel reads them
// through readLevel and reports moves through onLevel. Message thread.
class MixerPanel : public juce::Component, private DisplayTimer
{
public:
    enum Strip
    {
        out = 0,
        in,
        desktop,
        browser,
        drums,
        seq,
        piano,
        sampler,
        looper,
        vocoder,
        master,
        stripCount
    };

    // One level strip: a fader from -60 (off) to +6 dB with a meter in its track and a readout
    // that can be dragged or typed into.
    class Fader : public juce::Component, public juce::SettableTooltipClient, public MidiMappable
    {
    public:
        class Readout;
        Fader();
        ~Fader() override;

        void setName (const juce::String& name);
        void setMaximum (double db) noexcept { maximum = db; }
        void setDb (double db, bool commit);
        void showGain (double gain);
        void setMuted (bool muted);
        void setMeter (float leftPeak, float rightPeak, bool stereo);
        double getDb() const noexcept { return value; }
        // The meter as shown, in decibels (-60 when silent).
        double getMeterDb() const noexcept { return juce::jmax (shownLeft, shownRight); }
        bool isMuted() const noexcept { return muted; }
        bool isDragging() const;
        bool isSplit() const noexcept { return splitHold > 0; }
        juce::Component& getReadout() noexcept;

        float getMidiValue() override;
        void beginMidiChange() override;
        void setMidiValue (float proportion) override;
        void endMidiChange() override;

        std::function<void (double, bool)> onChange;
        std::function<void()> onDragStart, onDragEnd, onNameClick;

        void paint (juce::Graphics&) override;
        void resized() override;
        void mouseMove (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

        juce::Rectangle<int> trackBounds() const;
        double valueAt (int y) const;

    private:
        double value = 0.0, maximum = 6.0;
        bool muted = false, dragging = false;
        float heldLeft = 0.0f, heldRight = 0.0f;
        double shownLeft = -60.0, shownRight = -60.0;
        int splitHold = 0;
        juce::Label nameLabel;
        std::unique_ptr<Readout> readout;
    };

    MixerPanel();
    ~MixerPanel() override;

    // What the panel asks of its owner.
    std::function<void (int strip, double gain, bool commit)> onLevel;
    std::function<void (int strip)> onNameClick, onDragStart, onDragEnd;
    std::function<double (int strip)> readLevel;
    std::function<bool (int strip)> readMuted; // Out, In, Desktop, Browser
    std::function<bool (int strip, float& left, float& right, bool& stereo)> takeMeter;
    std::function<void (bool)> onMatchClicked, onDesktopClicked;
    std::function<bool()> readMatch, readDesktop;

    // The arrangement's eight track faders, in a row below the strips while they are shown.
    // readTrackPeak reads a track's peak without resetting it.
    static constexpr int trackCount = 8;
    std::function<void (int track, double gain, bool commit)> onTrackLevel;
    std::function<double (int track)> readTrackLevel;
    std::function<float (int track)> readTrackPeak;
    void setTracksShown (bool shown);
    bool areTracksShown() const noexcept { return tracksShown; }
    Fader& getTrackFader (int track) noexcept { return trackFaders[(size_t)track]; }
    juce::Rectangle<int> getTrackScaleBounds() const noexcept { return trackScale; }

    void syncFromEngine();
    Fader& getFader (int strip) noexcept { return faders[(size_t)strip]; }
    juce::ToggleButton& getMatchSwitch() noexcept { return matchSwitch; }
    juce::ToggleButton& getDesktopSwitch() noexcept { return desktopSwitch; }
    juce::Rectangle<int> getScaleBounds() const noexcept { return scale; }
    // One timer tick: the meters, then the strips follow their levels unless one is dragged.
    void tick();

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    // The mute buttons of the outer strips and the match switch take the engine's state.
    void showMutesAndMatch();
    // While showing only; shown again, every strip first takes the levels as they are now.
    void timerCallback() override
    {
        const bool showing = isShowing();
        if (showing && !wasShowing)
            syncFromEngine();
        wasShowing = showing;
        if (showing)
            tick();
    }
    void shownAgain() override
    {
        wasShowing = false;
        // The peaks held while hidden are old: the meters start from what plays now.
        float l = 0.0f, r = 0.0f;
        bool stereo = false;
        for (int i = 0; i < stripCount && takeMeter; ++i)
            takeMeter (i, l, r, stereo);
    }
    bool wasShowing = false;

    void paintScale (juce::Graphics& g, juce::Rectangle<int> area) const;

    std::array<Fader, stripCount> faders;
    std::array<Fader, trackCount> trackFaders;
    bool tracksShown = false;
    juce::ToggleButton matchSwitch{"Match browser volume"}, desktopSwitch{"Desktop audio"};
    juce::Rectangle<int> scale, trackScale;

    JUCE_DECLARE_NON_COPYABLE (MixerPanel)
};
