#pragma once

#include "app/status-sink.h"
#include "arrange/armed-take.h"
#include "arrange/arrange-engine.h"
#include "arrange/arrange-model.h"
#include "arrange/arrange-render.h"
#include "audio/recorder.h"
#include "audio/recording-takes.h"
#include "clips/clip-list.h"
#include "engine/tempo-model.h"
#include "engine/transport.h"
#include "ui/folder-chooser.h"
#include "ui/module-host.h"
#include "window/arrange/arrange-view.h"

#include <array>
#include <functional>
#include <memory>

// The eight-track arrangement in the window: the view with its track tool editor over the
// arrangement's model, play and stop, recording into the armed tracks, and the exports, which
// render and write on the disk pool. Message thread.
class ArrangeControls : private ArrangeHost, private Transport::Listener
{
public:
    // The track volumes and the loop switch the start read.
    struct StartValues
    {
        std::array<float, ArrangeModel::numTracks> trackVolumes{1, 1, 1, 1, 1, 1, 1, 1};
        bool arrangeLoop = true;
    };

    // What the arrangement asks of the recorder's controls, the preview, the window and the
    // clip list's bounce; each may be empty.
    struct Links
    {
        std::function<juce::String()> chosenInput;
        std::function<bool()> isDesktopAudioOn;
        // The recorder's own take, which is then handed over: whenRunning runs once it runs (an
        // input take opens its device first), never when it did not start.
        std::function<void (std::function<void()> whenRunning)> startRecording;
        std::function<void()> refreshRecordButton;
        std::function<void (const juce::String& clipId)> stopPreviewOf; // when that clip plays
        std::function<void()> reopenMicInput;                           // for what listens to the input
        // A rendered take as a new clip at the end of the list; its id, empty when none was added.
        std::function<juce::String (const juce::String& name, juce::AudioBuffer<float>&& buffer, double rate)> bounce;
        std::function<double()> maxCaptureSeconds; // 0 for no limit
        std::function<bool()> isViewShown;
        std::function<void (bool shown)> showView;
        std::function<juce::Button*()> viewButton; // the "Arrange" button
        std::function<juce::File()> saveFolder;    // where the export chooser opens
        // Why a take of the chosen input holds no sound (the transport's take says the same).
        std::function<juce::String()> silentTakeReason;
    };

    // The arrangement starts with the stored volumes and switch, then reads "arrange". The
    // transport plays and stops it; its Stop also ends the recording into the armed tracks.
    ArrangeControls (ArrangementEngine& arrangement, Transport& transport, ClipList& clips, RecordingTakes& takes,
                     InputTap& inputTap, TempoModel& tempo, StatusSink& status, ModuleHost& host,
                     juce::ThreadPool& diskPool, const StartValues& start, Links links);
    ~ArrangeControls() override;

    const ArrangeModel& getModel() const noexcept { return engine.getModel(); }
    ArrangeView& getView() noexcept { return *view; }
    ArrangementEngine& getEngine() noexcept { return engine; }
    const ArrangeToolEditor& getToolEditor() const noexcept { return toolEditor; }

    // The clips changed: the arrangement finds its regions' clips again.
    void syncArrangementToEngine() { engine.publish(); }

    // The arrangement's section in the window: the "Arrange" button's command (View ▸ Arrangement).
    void toggleView();
    bool isViewShown() const;

    // Track tools: the rules with the editor's state, and the status they say.
    void setTrackToolOn (int track, ChainDevice tool, bool on);
    void clickTrackTool (int track, ChainDevice tool) override;
    void setTrackToolValue (int param, float value) override;
    // A track fader: the volume (0..1.9953) handed to the player, stored when asked.
    void setTrackVolume (int track, float volume, bool store = true) { engine.setTrackVolume (track, volume, store); }
    bool arrangementHasAudio (int track) const { return engine.hasAudio (track); }

    // Transport.
    void toggleArrangementPlayback() override;
    void stopArrangement() override;
    void refreshArrangePlayButton();

    // Recording into the armed tracks: the take comes from the recorder, is collected here every
    // 33 ms and becomes one clip and a region on each armed track with room, per loop pass.
    void toggleArmedRecording() override;
    void startArmedRecording();
    void armedTakeRuns(); // the recorder's take runs: it becomes the armed tracks' take
    // Ends the take; with keep the frames collected are placed first.
    void finishArmedRecording (bool keep);
    // 1 or more: regions made; 0: nothing recorded; -1: every armed track is full.
    int placeArmedTakes();
    // "Recorded the armed tracks.", and why when nothing placed in this recording holds sound.
    juce::String recordedSentence() const;
    void drainArmedRecording();
    // One tick of the take's timer: collect, end loop passes, apply the length limit.
    void armedRecordingTick();
    bool isArmedRecording() override { return armedRecording; }
    const ArmedTake& getArmedTake() const noexcept { return armedTake; }
    double getArmedRate() const noexcept { return armedRate; }

    // Exports: target 0..7 a track, -1 the mix, -2 every track as its own file. The folder
    // chooser form and the one that writes into a given folder: the arrangement as it stands is
    // rendered and written on the disk pool, and the sentences come back to the status line.
    void exportArrangement (int target);
    void exportArrangementTo (int target, const juce::File& folder);
    // Exports handed to the pool whose sentences have not come back yet.
    int getExportsRunning() const noexcept { return exportsRunning; }
    // Menu items 48 (the mix), 49 (every track), 50..57 (tracks 1 to 8); false for other ids.
    bool handleExportCommand (int itemId);

private:
    ArrangementEngine& getArrangement() override { return engine; }
    ArrangeToolEditor& getToolEditor() override { return toolEditor; }
    const ClipRecord* findArrangeClip (const juce::String& id) override;
    double getArrangeTempo() override;
    int getMeterBeats() override;
    int getMeterUnit() override;
    void setArrangeStatus (const juce::String& text, StatusKind kind = StatusKind::news) override;

    bool endRecordingForStop() override;
    void transportStopped (const Transport::Stopped& stopped) override;

    ArrangeRenderRequest request (int target);

    ArrangementEngine& engine;
    Transport& transport;
    ClipList& clipList;
    RecordingTakes& takes;
    InputTap& inputTap;
    TempoModel& tempo;
    StatusSink& status;
    ModuleHost& host;
    juce::ThreadPool& diskPool;
    Links links;
    ArrangeToolEditor toolEditor;
    int exportsRunning = 0;
    std::unique_ptr<ArrangeView> view;
    std::unique_ptr<FolderChooser> chooser;

    struct ArmedTimer : juce::Timer
    {
        std::function<void()> tick;
        void timerCallback() override
        {
            if (tick)
                tick();
        }
    };
    bool armedRecording = false;
    bool armedSoundHeard = false;                                // a take placed in this recording holds sound
    std::shared_ptr<int> aliveToken = std::make_shared<int> (0); // for a take that starts later
    ArmedTake armedTake;
    double armedRate = 0.0;
    ArmedTimer armedTimer;

    JUCE_DECLARE_NON_COPYABLE (ArrangeControls)
};
