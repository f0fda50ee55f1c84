#pragma once

#include "analysis/file-tag.h"
#include "app/shared-audio.h"
#include "clips/clip-fx-json.h"
#include "fx/device-chain.h"
#include "fx/device-settings.h"
#include "fx/master-chain-settings.h"

#include <cstdint>
#include <memory>
#include <vector>

using SharedMemoryBlock = std::shared_ptr<const juce::MemoryBlock>;

// Where a clip is in its life; a failed clip says why in its stateError.
enum class ClipState
{
    ready,
    saved,
    saving,
    capturing,
    downloading,
    failed
};

// One clip of the clip list. A plain value: copies share texts, the audio buffer and the
// MP3 bytes; a clip that must own different audio gets a new buffer assigned.
// Positions are sample frames of `audio`; gains are linear. Message thread only.
struct ClipRecord
{
    ClipRecord();

    juce::String id;
    juce::String name;
    bool nameEdited = false;
    bool normalize = false;
    bool mono = false;
    bool spread = false;
    int dither = 0; // 0..3

    float eqLow = 0.0f;  // Hz, 0..500
    float eqHigh = 0.0f; // Hz, 0..14000
    int eqCurve = 1;     // 0..2
    int eqPointShown = 0;

    // The clip's devices. The EQ starts switched on; fx.kind, type, mix, a, b and on are
    // derived copies of the shown slot (fxShown) and any slot on; the extended slot values
    // and the harmonizer live in fxExtra; the arpeggiator is not the clip's.
    DeviceSettings devices;
    juce::String fxExtra;

    juce::String description, pageUrl, pageTitle;
    FileTagList fileTags;
    juce::String kind;
    bool kindEdited = false;
    ClipState state = ClipState::ready;
    juce::String stateError; // what went wrong, when state is failed
    double sampleRate = 0.0;
    int bitDepth = 0;
    bool bitFloat = false;
    juce::String lengthText, rateText, bitText, quality;
    int channels = 0;
    // The speakers the source file named for its channels, one bit a speaker as a WAV channel mask
    // numbers them; 0 for the usual layout of that many channels.
    juce::uint32 speakerMask = 0;
    double lengthSeconds = 0.0;

    double bpm = 0.0; // 0 or 40..240
    bool bpmEdited = false;
    juce::String key;
    bool keyEdited = false;
    bool analysisDetailed = false;
    int analysisTicket = 0;

    bool loop = false;
    int cropStart = 0;
    int cropEnd = -1; // exclusive; -1 = end of the audio
    int fadeIn = 0, fadeOut = 0;
    int pitch = 0;     // semitones
    float fine = 0.0f; // cents
    float editVolume = 1.0f, editAttack = 0.0f, editDecay = 0.0f, editSustain = 1.0f, editRelease = 0.0f;
    float editLength = 1.0f, editLow = 0.0f, editHigh = 0.0f, editPan = 0.0f, editWidth = 1.0f;
    bool editReverse = false;
    bool editOff = false;
    juce::String editStash;

    std::vector<float> overview;
    juce::String savedFile;
    juce::File sessionFile;
    bool sessionDirty = true;
    SharedAudioBuffer audio;
    SharedMemoryBlock capturedMp3;
    std::vector<float> livePeaks;

    // True when the clip has audio and its crop selects less than the whole buffer.
    bool hasAudioRange() const;
};

// The devices a clip keeps in its record: all but the arpeggio, which is kept per clip id.
constexpr DeviceMask clipOwnDevices = allDevices & ~deviceBit (ChainDevice::arp);

// "ready", "saved", "saving", "capturing", "downloading", or the error text of a failed clip.
juce::String clipStateText (const ClipRecord& clip);
// The reverse: an empty text is "ready"; a text that names no state is a failure with that text.
void setClipStateText (ClipRecord& clip, const juce::String& text);
// A failed clip with this error text.
void setClipFailed (ClipRecord& clip, const juce::String& error);

int clipSelectionStart (const ClipRecord& clip);
int clipSelectionEnd (const ClipRecord& clip);
juce::String clipSelectionLabel (const ClipRecord& clip);
int clipAudioLength (const ClipRecord& clip); // frames, 0 without audio
// Bytes of samples the clips' sounds hold on the heap, a buffer that several clips share counted
// once; a sound whose samples live in their file (shared-audio.h) takes disk, not memory.
juce::int64 heldSoundBytes (const std::vector<ClipRecord>& clips);

// Frames [start, end) of every channel in a new buffer (at least one frame).
SharedAudioBuffer copyClipRange (const ClipRecord& clip);
// Two or more channels; a silent or near-silent side takes a copy of the loudest channel.
SharedAudioBuffer toStereoBuffer (const juce::AudioBuffer<float>& source);

FxSettings makeClipFxSettings (const ClipRecord& clip);
// Writes FX settings back into the clip's FX fields and extras text, keeping fxShown.
void storeClipFxSettings (ClipRecord& clip, const FxSettings& fx);

// The letters of the clip's switches that are on: "N", "M", "S", "D", space-separated.
juce::String clipBadgeText (const ClipRecord& clip);
bool sameStringEntries (const FileTagList& a, const FileTagList& b);

// The length class: "loop", "short" below 5 s, "medium" below 30 s, else "long".
juce::String clipLengthKind (bool loop, double seconds);
// Recomputes `kind` unless the user chose it or it is "LINK".
void reclassClip (ClipRecord& clip);
// Rate as kHz text: 48000 -> "48kHz", 44100 -> "44.1kHz".
juce::String formatKilohertz (double rate);

// The 64-bit text hash h = h * 101 + code point, wrapping, from 0.
uint64_t clipTextHash (const juce::String& text);
juce::String clipTextHashHex (const juce::String& text);

// A new UUID (version 4) in dashed lower-case form.
juce::String makeDashedUuid();

// What a background render, save or export works on: a self-contained copy of one clip.
struct ClipJob
{

    SharedAudioBuffer audio;
    SharedMemoryBlock capturedMp3;
    double sampleRate = 0.0;
    juce::String name, description, pageUrl;
    FileTagList fileTags;         // the clip's tags, for the exported file
    juce::uint32 speakerMask = 0; // the clip's speakers, as ClipRecord holds them
    uint8_t formatIndex = 0;      // 0 WAV, 1 AIFF, 2 FLAC, 3 Ogg, 4 MP3, 5 Opus
    int bitDepth = 24;            // 16, 24 or 32
    double outputRate = 0.0;      // 0 = the clip's rate
    bool normalize = false, mono = false;
    MasterSettings master;
    bool spread = false;
    int dither = 0;
    juce::int64 ditherSeed = 0; // the dither's generator; 0 seeds it anew for every export
    int eqCurve = 1;
    // The chain this render runs (fx/device-chain.h): the clip's devices as the units take
    // them, the FX with its extras read, its arpeggio, and a device in a bus slot switched off.
    DeviceSettings devices;
    double sessionBpm = 120.0;
    juce::String saveFolder;
};

// The outcome of writing one clip to a file.
struct SaveTarget
{
    bool ok = false;
    juce::String file, error, note;
};
