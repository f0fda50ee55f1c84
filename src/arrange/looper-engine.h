#pragma once

#include "arrange/looper-player.h"

#include <array>
#include <vector>

// The layers summed at gain 1 into a stereo buffer of length samples (any thread: layers are
// never written once kept).
void mixLoopLayers (const std::vector<SharedAudioBuffer>& layers, int length, juce::AudioBuffer<float>& out);

// The layered looper: up to eight layers of one loop length, recorded one loop each from what
// plays, the microphone or both, and played back together into the Looper bus. This is its model
// on the message thread: the commands and their rules, the layers and the armed take, published
// to the player after each change. A take the player finished becomes a layer here the next time
// the model is asked anything. Message thread.
class LooperEngine
{
public:
    static constexpr int maxLayers = LoopSnapshot::maxLayers;
    using LayerArray = std::array<SharedAudioBuffer, maxLayers>;

    enum State
    {
        empty = 0,
        waiting,
        recordingState,
        playingState,
        stopped
    };

    LooperEngine() = default;

    // What the output stage plays.
    LooperPlayer& getPlayer() noexcept { return player; }

    void setSource (int s) noexcept
    {
        source = juce::jlimit (0, 2, s);
        player.setSource (source);
    }
    int getSource() const noexcept { return source; }
    void setWaitForSound (bool on) noexcept { player.setWaitForSound (on); }
    // What every layer is multiplied by as it plays (the mixer's Looper fader), 0..2.
    void setLayerGain (float gain) noexcept { player.setLayerGain (gain); }
    bool getWaitForSound() const noexcept { return player.getWaitForSound(); }

    // Arms the next layer: lengthInSamples (at least 256) for the first, the loop's length for
    // the others. False when 8 layers exist or a layer is already armed. Throws std::bad_alloc
    // when there is no memory for the buffer.
    bool armLayer (int lengthInSamples);
    // Cancels a waiting layer or drops the one being recorded; returns the state before.
    int stopRecording();
    // Empties the looper; the layers are handed to the caller, who retires them.
    void clear (LayerArray& removed);
    // The unmuted layers summed at gain 1 into a stereo buffer one loop long; false without layers.
    bool mixLayers (juce::AudioBuffer<float>& out);
    // The unmuted layers, for a mix made elsewhere; empty without layers.
    std::vector<SharedAudioBuffer> heardLayers();

    // Play/Stop: plays from state 0 or 4, else stops (an armed layer is dropped and the position
    // goes back to the top). Returns true when it now plays.
    bool playOrStop();
    // Takes the newest layer out (the caller retires it); empty when there was none.
    SharedAudioBuffer removeNewestLayer();
    // Flips a layer's mute flag; returns whether it is now muted.
    bool toggleLayerMuted (int layer);
    void setLayerMuted (int layer, bool muted);
    bool isLayerMuted (int layer) const noexcept;

    // 0 empty, 1 waiting, 2 recording, 3 playing, 4 stopped.
    int getState();
    int getLayerCount();
    int getLoopLength() const noexcept { return state.loopLength; }
    // Where the loop stands (0 until the player has gone back to the top when told to).
    int getPosition() const noexcept;
    float getPositionFraction() const noexcept;
    // The largest sample the layers added in the last block.
    float getPeak() const noexcept { return player.getPeak(); }
    int getLayersAdded() const noexcept { return player.getLayersFinished(); }

private:
    // A take the player finished becomes the next layer, published.
    void heardFromPlayer();
    void publish();
    void sendToTop() noexcept { ++state.rewind; }

    LooperPlayer player;
    LoopSnapshot state; // what the player is handed next
    int source = 0;
    uint32_t lastTake = 0;

    JUCE_DECLARE_NON_COPYABLE (LooperEngine)
};
