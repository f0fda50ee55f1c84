#pragma once

#include "arrange/arrange-model.h"
#include "arrange/arrange-player.h"
#include "arrange/arrange-render.h"
#include "arrange/arrange-store.h"

#include <array>

// The eight-track arrangement: its model with the stored "arrange" object and the rules of its
// edits, on the message thread, and the player the output stage runs on the audio thread. Every
// edit that changes what plays publishes a new snapshot to the player; the panels work the
// arrangement through this API only. Message thread.
class ArrangementEngine
{
public:
    static constexpr int numTracks = ArrangeModel::numTracks;
    static constexpr int maxRegions = ArrangeSnapshot::maxRegions;
    static constexpr int maxRegionsPerTrack = ArrangeModel::maxRegionsPerTrack;

    // lookup finds a region's clip by its id (the clip list's own, on the message thread).
    explicit ArrangementEngine (ClipLookup lookup = {});

    void setClipLookup (ClipLookup lookup) { clips = std::move (lookup); }
    const ClipLookup& getClipLookup() const noexcept { return clips; }

    // What the output stage plays.
    ArrangePlayer& getPlayer() noexcept { return player; }
    const ArrangeModel& getModel() const noexcept { return model; }

    // ---- The stored form: "arrange" in session.json ----
    // The track volumes and the Loop switch read at start (they have settings of their own).
    void setStartValues (const std::array<float, numTracks>& volumes, bool loop);
    // Reads "arrange" (regions replaced, the rest kept unless named) and publishes; never saves.
    void loadArrangement();
    // Stored on the disk pool once one is given (the newest model wins), else at once.
    void saveArrangement() const;
    void setSavePool (juce::ThreadPool* diskPool) { store.setPool (diskPool); }
    // Writes a save still waiting for the pool, from any thread.
    void flushSave() { store.flush(); }

    // Hands the model to the player, the regions' clips found again (after a clip changed).
    void publish();

    // ---- Edits: each saves and publishes, unless said otherwise ----
    void toggleTrackMute (int track);
    void toggleTrackSolo (int track);
    void toggleTrackMono (int track);
    void toggleTrackArm (int track); // saves only: the player has no use for it
    // False, changing nothing, when the track is outside 0..7 or holds 16 regions.
    bool addRegion (const ArrangeRegion& region);
    bool removeRegion (const juce::String& id);
    // A region dragged: the model only while dragging (the player keeps the old place); a commit
    // snaps nothing itself, saves and publishes.
    void moveRegion (const juce::String& id, int track, double beat, bool commit);
    // The loop section, published at once; a commit also saves it.
    void setLoopRange (double from, double to, bool commit);
    // The Loop switch: published, and stored under "arrangeLoop" when asked.
    void setArrangeLoop (bool on, bool store);
    // A track fader: the volume (0..1.9953) handed to the player, stored when asked.
    void setTrackVolume (int track, float volume, bool store);
    // A take's clip on every armed track with room, at the beat; returns the regions made.
    int placeArmedRegions (const juce::String& clipId, const juce::String& name, double beat);

    // The track tools, with the editor state the window keeps (see the rules in arrange-model.h).
    juce::String setTrackToolOn (ArrangeToolEditor& editor, int track, ChainDevice tool, bool on);
    ToolClick clickTrackTool (ArrangeToolEditor& editor, int track, ChainDevice tool, juce::String& status);
    // A knob of the open tool: published, saved when its drag ends (saveArrangement).
    bool setTrackToolValue (const ArrangeToolEditor& editor, int param, float value);
    bool clickEqTypeButton (const ArrangeToolEditor& editor);
    bool clickToolModeButton (ArrangeToolEditor& editor, int index);

    // True when track (any for -1) has a region whose clip is found and has audio.
    bool hasAudio (int track) const;

    // ---- Transport (the player's single values) ----
    // Publishes, then plays from the current position.
    void play();
    // Stops and rewinds to beat 0; true when it was playing.
    bool stop();
    // Plays from beat (negative as 0), as an armed take starts.
    void playFrom (double beat);
    bool isPlaying() const noexcept { return player.isPlaying(); }
    double getPosition() const noexcept { return player.getPosition(); }
    void setPosition (double beats) noexcept { player.setPosition (beats); }
    float getTrackPeak (int track) const noexcept { return player.getTrackPeak (track); }

private:
    bool validTrack (int track) const noexcept { return track >= 0 && track < numTracks; }
    void changed(); // save and publish
    // Flips a track's flag; false when the track is outside 0..7.
    bool flip (std::array<bool, numTracks>& flags, int track);

    ClipLookup clips;
    ArrangeModel model;
    ArrangePlayer player;
    mutable ArrangeStore store;

    JUCE_DECLARE_NON_COPYABLE (ArrangementEngine)
};
