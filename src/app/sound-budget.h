#pragma once

#include <juce_core/juce_core.h>

// How much decoded sound outside input (page captures, downloads, fetches, work files) may make
// the program hold. Sizes are bytes of 32-bit float samples, channels x frames x 4, which is
// also what the sound's session WAV takes on the disk.
struct SoundBudget
{
    // One sound: one hour of 48 kHz stereo, the longest a clip may be, takes 1.38 GB and fits;
    // an hour of eight channels (5.5 GB) does not.
    static constexpr juce::int64 oneSoundCeiling = (juce::int64)2 << 30;
    // Every clip together: at most half the computer's memory, and never more than this.
    static constexpr juce::int64 heldCeiling = (juce::int64)8 << 30;
    // Left free on the disk of the session folder, where each sound is stored three times: its
    // session WAV, its copy in the autosave, and the file that holds its samples while it plays
    // (shared-audio.h).
    static constexpr juce::int64 diskReserve = (juce::int64)1 << 30;
    static constexpr juce::int64 copiesOnDisk = 3;

    juce::int64 physicalMemory = 0; // bytes; 0 when unknown
    juce::int64 freeDisk = 0;       // bytes free where the session WAVs go

    // The figures of this computer, with the free space of the disk that holds folder (or the
    // nearest folder above it that exists).
    static SoundBudget forThisMachine (const juce::File& folder);

    // The most every clip together may hold in memory (a sound read into memory, before its
    // samples move to their file).
    juce::int64 memoryForSounds() const noexcept;
    // The most sound the session folder's disk can still store (three times, keeping the reserve).
    juce::int64 diskForSounds() const noexcept;
    // The most one more sound may take while the clips hold heldBytes; never below 0.
    juce::int64 roomForOneSound (juce::int64 heldBytes) const noexcept;

    // The status sentence that refuses a sound of neededBytes named name: which limit it
    // passes and by how much.
    juce::String refusal (const juce::String& name, juce::int64 neededBytes, juce::int64 heldBytes) const;
    // The same without the name and the full stop: "its sound would take 2.5 GB, and one sound ...".
    juce::String reason (juce::int64 neededBytes, juce::int64 heldBytes) const;
};

// Bytes the samples of a buffer of this size take.
juce::int64 soundBytes (int channels, juce::int64 frames) noexcept;
