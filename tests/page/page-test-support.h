/*
 * Two test doubles keep in plain public fields what page code hands them, so a test reads the
 * outcome straight from the object. One plays the clip list: it tracks a state string per row id
 * and keeps the sounds that arrive. The other receives routed page messages, logs each call by
 * name in order, and keeps the details of several kinds. Capture messages are logged first and
 * then go on to an assembler if one was given, so the log stands even without one.
 */
#pragma once

#include "page/capture-assembler.h"
#include "page/page-message.h"

#include <limits>
#include <map>
#include <vector>

namespace pagetest
{
// A clip list of rows by id, as the main component would keep it.
struct FakeRows : page::CaptureRows
{
    struct Added
    {
        page::CaptureInfo info;
        SharedAudioBuffer audio;
        // Tells whether an mp3 block came with the sound; the block itself is not kept.
        bool hasMp3 = false;
    };

    std::map<juce::String, juce::String> states;
    std::vector<Added> added;
    int inserted = 0;
    juce::int64 room = std::numeric_limits<juce::int64>::max(); // bytes the next sound may take
    juce::int64 refusedBytes = 0;                               // what the last refused sound needed

    juce::int64 roomForSound() override { return room; }
    void soundTooLarge (const page::CaptureInfo& info, juce::int64 neededBytes) override
    {
        // The room stays as it was: a refused sound takes nothing from it, and only the row's
        // state changes.
        refusedBytes = neededBytes;
        states[info.id] = tooLargeState;
    }

    juce::String rowState (const juce::String& id) override
    {
        // Looked up with find, because indexing the map would create a row just by asking; an
        // empty string means there is no such row.
        auto it = states.find (id);
        return it == states.end() ? juce::String() : it->second;
    }
    void insertCapturingRow (const page::CaptureInfo& info) override
    {
        states[info.id] = "capturing";
        // Counts calls, not ids: inserting the same id twice leaves one state but a count of 2.
        ++inserted;
    }
    void setRowState (const juce::String& id, const juce::String& state) override { states[id] = state; }
    void addCapturedClip (const page::CaptureInfo& info, SharedAudioBuffer audio,
                          std::shared_ptr<const juce::MemoryBlock> mp3, const juce::StringPairArray&) override
    {
        states[info.id] = "ready";
        added.push_back ({info, std::move (audio), mp3 != nullptr});
    }
};

// Records what the router hands on; capture messages go to an assembler.
struct RecordingSink : page::PageMessageSink
{
    explicit RecordingSink (page::CaptureAssembler* assemblerToUse = nullptr) : assembler (assemblerToUse) {}

    // Not owned, so it must outlive the sink; null means capture messages are recorded and go no
    // further.
    page::CaptureAssembler* assembler;
    juce::StringArray ops; // every call, by name
    std::vector<juce::var> begins;
    int chunks = 0, ends = 0;
    std::vector<page::LinkedAudioRequest> downloads;
    std::vector<page::EditCommand> commands;
    juce::StringArray infos;
    std::vector<std::pair<float, bool>> ownReports;
    juce::StringArray direct;

    void captureBegin (const juce::var& p) override
    {
        ops.add ("begin");
        begins.push_back (p);
        if (assembler)
            assembler->begin (p, juce::Time::getMillisecondCounter());
    }
    void captureChunk (const juce::var& p) override
    {
        ops.add ("chunk");
        ++chunks;
        if (assembler)
            assembler->chunk (p, juce::Time::getMillisecondCounter());
    }
    void captureEnd (const juce::var& p) override
    {
        ops.add ("end");
        ++ends;
        if (assembler)
            assembler->end (p);
    }
    void downloadLinkedAudio (const page::LinkedAudioRequest& r) override
    {
        ops.add ("url");
        downloads.push_back (r);
    }
    // The id is part of the entry, so a start and an end for id "7" read "loading:7" and then
    // "loaded:7".
    void pageDownloadStarted (const juce::String& id, const juce::String&) override { ops.add ("loading:" + id); }
    void pageDownloadEnded (const juce::String& id) override { ops.add ("loaded:" + id); }
    void showPageInfo (const juce::String& text) override
    {
        ops.add ("info");
        infos.add (text);
    }
    void ownLevelReported (float gain, bool playing) override
    {
        ops.add ("own");
        ownReports.push_back ({gain, playing});
    }
    void directTakeRequested (const juce::String& a, const juce::String& b, const juce::String&,
                              bool fromLocalPage) override
    {
        ops.add ("direct");
        // One string per request, so "p" and "s" from a local page give "p|s local"; the third
        // string is dropped.
        direct.add (a + "|" + b + (fromLocalPage ? " local" : " foreign"));
    }
    void pageLocationChanged() override { ops.add ("location"); }
    void editCommand (page::EditCommand c) override
    {
        ops.add ("edit");
        commands.push_back (c);
    }
};

juce::var parseObject (const juce::String& json);
} // namespace pagetest
