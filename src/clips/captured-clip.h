#pragma once

#include "clips/capture-facts.h"
#include "clips/clip-list.h"
#include "clips/clip-record.h"

#include <vector>

// "Play: Door slam" -> "Door slam": a leading player word and its separator go.
juce::String cleanClipTitle (const juce::String& name);

// A mono outline of the start of a sound at about 8000 values per second (at most 16000).
std::vector<float> compareOutline (const juce::AudioBuffer<float>& audio, double rate);

// The same sound: lengths within 3 % (or 0.03 s) and outlines correlating at 0.99 or more
// at some small lag. Inverted polarity is not the same sound.
bool isSameSound (const juce::AudioBuffer<float>& a, double rateA, const juce::AudioBuffer<float>& b, double rateB);

// A short sound keeps 20 ms before its first audible sample and 120 ms after its last,
// with a fade over the cut tail. Returns the shortened copy, or audio itself when nothing is cut.
SharedAudioBuffer trimQuietEnds (const SharedAudioBuffer& audio, double rate);

// Sets the clip's crop to its audible part; the audio is unchanged.
void cropToAudible (ClipRecord& clip);
// The same for a sound at rate: cropStart and cropEnd are left as they are when nothing is cut.
void audibleCrop (const juce::AudioBuffer<float>& audio, double rate, int& cropStart, int& cropEnd);

// Where a clip id says it came from: page captures and downloads ("c", "u", "play-") are
// tested for duplicates and say "Sampling: "; fetches ("fetch-") and takes ("in-") say "Ready: ".
bool isPageCaptureId (const juce::String& id);

// The outcome of adding one decoded sound to the list.
struct AddedCapture
{
    enum class Outcome
    {
        dropped,   // no row, no audio or no rate: nothing changed, nothing to show
        duplicate, // the row was removed; the status names the clip already there
        added      // the row is "ready"
    };

    Outcome outcome = Outcome::dropped;
    juce::String status;
    juce::String selectId; // the clip whose row is selected afterwards; empty for none
    int row = -1;          // the filled row
    bool cut = false;      // the length limit shortened the sound
};

// A decoded sound made ready for its row without the list: cut to maxSeconds (0 keeps all),
// a short one trimmed of its quiet ends, and the audible part of a page's sound found.
// Any thread: it reads only its arguments.
struct PreparedSound
{
    SharedAudioBuffer audio; // null: nothing to add
    SharedMemoryBlock mp3;   // dropped when the sound was cut
    double seconds = 0.0;
    juce::String kind;
    int cropStart = 0, cropEnd = 0;
    bool cut = false; // the length limit shortened the sound
};
PreparedSound prepareCapturedSound (const CaptureFacts& entry, SharedAudioBuffer audio, SharedMemoryBlock mp3,
                                    double maxSeconds);

// Fills the row of entry.id (left by the capture's start) with the decoded sound. The list
// is not saved and no analysis runs here: the caller does both. maxSeconds 0 keeps all.
AddedCapture addCapturedClip (std::vector<ClipRecord>& clips, const CaptureFacts& entry, SharedAudioBuffer audio,
                              SharedMemoryBlock mp3, double maxSeconds);
// The same for a sound prepared with maxSeconds; message thread (it reads the whole list).
AddedCapture addCapturedClip (std::vector<ClipRecord>& clips, const CaptureFacts& entry, PreparedSound sound,
                              double maxSeconds);
// The same on the program's list: the row is filled quietly, the current row follows its clip,
// and nobody is told (the caller tells once).
AddedCapture addCapturedClip (ClipList& list, const CaptureFacts& entry, PreparedSound sound, double maxSeconds);

// A decoded sound with what is read of it before it fills its row: the tags its file carries and
// the quick tempo and key reading of the kept sound. Any thread: it reads only its arguments.
struct ReadCapture
{
    PreparedSound sound;
    FileTagList tags; // the tags the captured file carries
    bool tagsRead = false;
    bool quickRead = false; // bpm and key hold the quick reading of the sound
    double bpm = 0.0;
    juce::String key;
};
// The file's tags are read from its bytes (mp3) or the decoder's metadata and compared with
// clipName, the name the row will carry.
ReadCapture readCapturedSound (const CaptureFacts& entry, SharedAudioBuffer audio, SharedMemoryBlock mp3,
                               const juce::StringPairArray& metadata, double maxSeconds, const juce::String& clipName);
// The row addCapturedClip filled takes the rest of what was read: the file's tags, which keep the
// page's description unless they carry one of their own; the quick reading where the user set no
// tempo or key; and its info rows.
void completeCapturedRow (ClipRecord& clip, ReadCapture& read);

// The status text's tail when the list could not be stored.
juce::String notStoredSuffix();
