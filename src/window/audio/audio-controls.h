#pragma once

#include "app/life-steps.h"
#include "audio/level-dials.h"
#include "audio/output-gap-notice.h"
#include "audio/recording-takes.h"
#include "audio/source-volumes.h"
#include "audio/transport-commands.h"
#include "audio/transport.h"
#include "engine/transport.h"
#include "platform/sound-server-device.h"
#include "ui/boxed-icon-button.h"
#include "ui/live-ticker.h"
#include "ui/small-widgets.h"
#include "ui/tick-box.h"
#include "ui/volume-dial.h"
#include "window/audio/playback-status.h"

#include <array>
#include <functional>
#include <memory>

class ClipList;
class Engine;
class ModuleHost;
class OutputStage;
class PreviewControls;
class RecorderOutputFeed;
class SettingsAccess;
class StatusSink;

// The transport row, the inputs and outputs row, the volume dials, pan and width,
// recording and the device boxes, wired to the output stage and the recorder.
// Message thread.
class AudioControls : private juce::Timer, private LifePart, private juce::ChangeListener, private Transport::Listener
{
public:
    // What the controls need of the rest of the window; each is checked before it is called.
    struct Links
    {
        std::function<PreviewControls*()> preview; // null while there is none
        // True while another part (the tuner, the vocoder's Mic, ...) listens to the input.
        std::function<bool()> inputStillWanted;
        std::function<double()> maxCaptureSeconds;
        // Where Desktop and Browser takes come from; none without a sound server of the program's.
        std::function<std::unique_ptr<LoopbackTakeSource>()> makeLoopback;
        std::function<void (double level, bool muted)> setPageVolume; // the page's own player
        std::function<void (PlaybackCombo& inputBox)> attachInputMenu;
        std::function<void()> relayoutWindow; // the combo widths changed
        // The waveform strip's Loop box: switched for what the strip shows (false when nothing
        // loopable is shown), and whether what it shows loops.
        std::function<bool()> toggleShownLoop;
        std::function<bool()> isLoopShown;
    };
    // The Tempo section's two ticks, which that section lays out (relayout); they are wired here.
    struct TempoTicks
    {
        TickBox& countIn;
        TickBox& whenRecording;
        std::function<void()> relayout;
    };

    AudioControls (Engine& engine, SettingsAccess& settings, StatusSink& status, ModuleHost& host, LifeSteps& steps,
                   double startMasterVolume, TempoTicks ticks, Links links);
    ~AudioControls() override;

    // The transport buttons in their row order.
    enum TransportButton
    {
        rewindButton = 0,
        playButton,
        pauseButton,
        stopButton,
        recordButton,
        loopButton
    };

    // ---- Transport and takes ----
    // True when the selected clip starts or resumes (its sound may follow a moment later).
    bool play();
    void togglePause();
    // The engine's transport stops everything; the take and the preview end after the players.
    void stopTransport();
    // The pad or looper beat the waveform strip shows takes play (0), pause (1) and play from
    // the start (3) before the clip does; true when it took the command.
    std::function<bool (int command)> padTransport;
    void previewSelectedClip();
    // The sound server went away and is not back: nothing the program plays is heard.
    bool isSoundServerGone() const noexcept { return soundServerGone; }
    // Why a take of the chosen input would hold no sound (the In or Desktop level, or the input).
    juce::String silentTakeReason() const;
    void recordCommand();
    // An input take opens its device off the message thread: whenRunning runs once the take
    // runs (at once for the other takes), never when it did not start.
    void startRecording (std::function<void()> whenRunning = {});
    void finishRecording();
    void abortRecording();
    void toggleLoop();
    // The Loop button's look, after what the strip shows changed.
    void refreshLoopButton();
    // Also while a take's input opens: the setup, the input and the source wait for it too.
    bool isRecording() const noexcept { return takes.isRunning() || takes.isOpening(); }
    RecordingTakes& getTakes() noexcept { return takes; }
    // The Record button's look, after a take was handed over or let go elsewhere.
    void refreshRecordButton();

    // ---- Devices and the input ----
    void refreshOutputChoices();
    void changePlaybackDevice();
    void refreshInputChoices();
    void changeInputSource();
    const juce::String& getChosenInput() const noexcept { return chosenInput; }
    // Applies an input choice (the combo's text or a name); refused while a take runs.
    void selectInput (const juce::String& text);
    // The Desktop audio switch: adds the desktop's sound to an input take.
    void setRecordDesktopAudio (bool on);
    // The chosen input's record stream, when the sound server records it: opened when the input is
    // chosen (and at start, and at the device's new rate) and kept while it stays chosen, so that
    // a take, the looper, Auto-Tune and the tuner start from a running stream. Closed for the
    // other choices. Nothing changes while a take runs.
    void keepChosenInputOpen();
    bool isDesktopAudioOn() const noexcept { return desktopSwitch; }

    // ---- Levels ----
    void setMasterVolume (double volume, bool store);
    double getMasterVolume() const noexcept { return masterVolume; }
    void togglePreviewMute();
    void toggleInputMute();
    void togglePageMute();
    // Derives the preview level from Match and republishes the page's gain.
    void applyPageVolume();
    // The Out level as a gain for the clip preview: 0 when muted or silent.
    float getPreviewGain() const noexcept { return sourceGain (volumes.out); }
    float getPageGain() const noexcept { return sourceGain (volumes.page); }
    const SourceVolumes& getSourceVolumes() const noexcept { return volumes; }
    SourceVolumes& getSourceVolumes() noexcept { return volumes; }
    bool isCountInEnabled() const noexcept { return countInEnabled; }

    // ---- Count-in of an instrument's record request (1 keyboard synth, 2 drum rack, 3 looper) ----
    // Runs action after one bar of metronome clicks (at once without the 4-count); the same kind
    // again while it waits only cancels.
    void toggleCountIn (int kind, std::function<void()> action);
    // Shows the beats left and runs the action when the bar ends; polled every 16 ms while waiting.
    void pollCountIn();
    bool isCountInWaiting() const noexcept { return transport.isCountInWaiting(); }

    // ---- The controls, for the layout and for tests ----
    using IconButton = BoxedIconButton;
    IconButton& getTransportButton (int index) const { return *transportButtons[(size_t)index]; }
    VolumeDial& getOutDial() const { return *outDial; }
    // Raised while another control moves a dial in a gesture: the dial applies its level and
    // leaves storing it to that gesture's end (its onDragEnd).
    bool levelStoresHeld = false;
    VolumeDial& getInDial() const { return *inDial; }
    VolumeDial& getPageDial() const { return *pageDial; }
    VolumeDial& getOutputDial() const { return *outputDial; }
    PanBar& getPanBar() const { return *panBar; }
    PanBar& getWidthBar() const { return *widthBar; }
    PlaybackCombo& getPlaybackBox() const { return *playbackBox; }
    PlaybackCombo& getInputBox() const { return *inputBox; }
    juce::ToggleButton& getMatchButton() const { return *matchButton; }
    IconButton& getPageMuteButton() const { return *pageMuteButton; }
    const juce::String& getPageVolumeIcon() const noexcept { return pageVolumeIcon; }
    TickBox& getCountInTick() const { return *countInTick; }
    TickBox& getMetronomeWhenRecordingTick() const { return *metronomeTick; }
    // The crop fields of the transport row; the clip list wires their callbacks.
    juce::TextEditor& getStartField() const { return *startField; }
    juce::TextEditor& getEndField() const { return *endField; }
    // A 32 px control for the left end of the transport row (none by default).
    void setRowSquare (juce::Component* square);
    // The width bar shows while the selected clip is mono.
    void setWidthBarWanted (bool wanted);
    // Brings the pan and width bars in line with the current clip (after the selection moved).
    void syncPanWidth();

    // The tempo panel lays out the two ticks it finds by these component ids.

private:
    void runCloseStep (CloseStep step) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override; // the device changed
    void transportStopped (const Transport::Stopped& stopped) override;
    // The sound server went or came back: one sentence on the status line.
    void soundServerNews (const platform::SoundServerNews& news);
    bool soundServerGone = false;
    // After a playback change: the status again once the server reports the new latency.
    // A streamed take whose first frame came: the log (and, when late, the status) say where it starts.
    void reportTakeStart();
    class TransportPanel;
    class IoPanel;
    class PreviewLink;

    void timerCallback() override;
    void buildTransportRow();
    void buildIoRow();
    void buildTempoTicks (std::function<void()> relayoutTicks);
    void wireLevels();
    void wirePanWidth();
    void layoutTransportRow (juce::Rectangle<int> row);
    void layoutIoRow (juce::Rectangle<int> row);
    void relayoutIoRow();
    void publishInputGain();
    void buildPageMuteButton (juce::Component& panel);
    void updateVolumeIcon();
    void pushPageVolume();
    void storeLevel (const juce::String& levelKey, const SourceLevel& level, const juce::String& muteKey);
    SelectedClip selectedClip();
    void drainTake();
    void insertTakeClip (const juce::String& clipName);
    bool refuseWhileInputOpens(); // true, with the status, while a take's input opens
    void takeStarted (const RecordingTakes::Started& started, const std::function<void()>& whenRunning);
    LoopbackTakeSource* loopbackSource();

    AudioDeviceSetup& deviceSetup;
    OutputGapNotice gapNotice;
    InputStream& inputStream;
    InputTap& inputTap;
    OutputStage& outputStage;
    RecorderOutputFeed& recorderFeed;
    Transport& transport;
    ClipList& clipList;
    SettingsAccess& settings;
    StatusSink& status;
    ModuleHost& host;
    LifeSteps& steps;
    Links links;
    PreviewControls* preview() const { return links.preview ? links.preview() : nullptr; }
    std::shared_ptr<int> aliveToken = std::make_shared<int> (0); // for posted work
    std::unique_ptr<PreviewLink> previewLink;
    TransportCommands commands;
    RecordingTakes takes;
    std::unique_ptr<LoopbackTakeSource> loopback;
    SourceVolumes volumes;
    juce::String micTakeInput; // the microphone a running take records; empty for other takes
    juce::String chosenInput;
    bool desktopSwitch = false, countInEnabled = false, refreshingInputs = false, widthWanted = false;
    double masterVolume = 1.0, rememberedMaster = 1.0;

    std::array<std::unique_ptr<IconButton>, 6> transportButtons;
    std::unique_ptr<juce::TextEditor> startField, endField;
    std::unique_ptr<PanBar> panBar, widthBar;
    std::unique_ptr<VolumeDial> outDial, inDial, pageDial, outputDial;
    std::unique_ptr<PlaybackCombo> playbackBox, inputBox;
    std::unique_ptr<juce::ToggleButton> matchButton;
    std::unique_ptr<IconButton> pageMuteButton;
    juce::String pageVolumeIcon;
    TickBox* countInTick = nullptr; // the Tempo section's own ticks
    TickBox* metronomeTick = nullptr;
    juce::Component::SafePointer<juce::Component> rowSquare;
    juce::Component::SafePointer<juce::Component> transportPanel, ioPanel;

    int serverListener = 0;
    PlaybackStatusFollower playbackStatus; // while a new device's latency is not known yet
    LiveTicker retireDrain;                // frees what the audio thread handed back, on the display tick
    LiveTicker countInPoll;                // declared last: stopped first

    JUCE_DECLARE_NON_COPYABLE (AudioControls)
};
