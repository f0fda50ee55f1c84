#pragma once

// The clip list a capture benchmark hands to the capture assembler: rows by id with their
// state, and the audio of the last clip that was added.

#include "clips/captured-clip.h"
#include "page/capture-assembler.h"

#include <map>
#include <vector>

struct ReadyRows : page::CaptureRows
{
    std::map<juce::String, juce::String> states;
    SharedAudioBuffer last;
    std::vector<ClipRecord> clips;
    // Where the decoded sounds go, as the program's session folder takes them; the heap when unset.
    juce::File sounds;

    juce::File soundFolder() override { return sounds; }

    // One earlier clip of three minutes of silence, so the duplicate test has a sound to compare against.
    void addEarlierClip()
    {
        ClipRecord earlier;
        earlier.id = "cearlier";
        earlier.state = ClipState::ready;
        earlier.sampleRate = 44100.0;
        earlier.audio = makeSharedBuffer (2, 44100 * 180);
        earlier.audio->clear();
        clips.push_back (earlier);
    }

    juce::String rowState (const juce::String& id) override { return states.count (id) ? states[id] : juce::String(); }
    void insertCapturingRow (const page::CaptureInfo& info) override
    {
        states[info.id] = "capturing";
        ClipRecord row;
        row.id = info.id;
        row.state = ClipState::capturing;
        clips.insert (clips.begin(), row);
    }
    void setRowState (const juce::String& id, const juce::String& state) override { states[id] = state; }
    void addCapturedClip (const page::CaptureInfo& info, SharedAudioBuffer audio,
                          std::shared_ptr<const juce::MemoryBlock>, const juce::StringPairArray&) override
    {
        const auto added = ::addCapturedClip (clips, info, audio, nullptr, 0.0);
        if (added.outcome == AddedCapture::Outcome::added)
        {
            states[info.id] = "ready";
            last = clips[(size_t)added.row].audio;
        }
    }
};
