#include "page-test-support.h"

#include "app/sound-budget.h"
#include "platform/process-runner.h"
#include "rig/run-tool.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
juce::var beginMessage (const juce::String& id, const juce::String& format, int channels, double rate)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("op", "begin");
    o->setProperty ("id", id);
    o->setProperty ("format", format);
    o->setProperty ("name", "  Kick  ");
    o->setProperty ("sampleRate", rate);
    o->setProperty ("channels", channels);
    return juce::var (o);
}

juce::var chunkMessage (const juce::String& id, int seq, const void* data, size_t size)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("id", id);
    o->setProperty ("seq", seq);
    o->setProperty ("b64", juce::Base64::toBase64 (data, size));
    return juce::var (o);
}

juce::var chunkText (const juce::String& id, int seq, const juce::String& b64)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("id", id);
    o->setProperty ("seq", seq);
    o->setProperty ("b64", b64);
    return juce::var (o);
}

juce::var endMessage (const juce::String& id, int count)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("id", id);
    o->setProperty ("count", count);
    return juce::var (o);
}

using rig::runTool;

// Sends bytes as the capture script does: begin, 24576-byte chunks, end.
void sendAll (page::CaptureAssembler& a, const juce::var& begin, const juce::MemoryBlock& bytes)
{
    const auto id = begin["id"].toString();
    a.begin (begin, 1);
    int seq = 0;
    for (size_t off = 0; off < bytes.getSize(); off += 24576, ++seq)
        a.chunk (chunkMessage (id, seq, static_cast<const char*> (bytes.getData()) + off,
                               juce::jmin<size_t> (24576, bytes.getSize() - off)),
                 1);
    a.end (endMessage (id, seq));
}
} // namespace

TEST (Base64Strict, AcceptsOnlyCanonicalPadding)
{
    juce::MemoryBlock out;
    EXPECT_TRUE (page::decodeBase64Strict ("", out));
    EXPECT_EQ (out.getSize(), 0u);
    EXPECT_TRUE (page::decodeBase64Strict ("TWFu", out));
    EXPECT_EQ (out.toString(), "Man");
    EXPECT_TRUE (page::decodeBase64Strict ("TWE=", out));
    EXPECT_EQ (out.toString(), "Ma");
    EXPECT_TRUE (page::decodeBase64Strict ("TQ==", out));
    EXPECT_EQ (out.toString(), "M");
    for (auto bad : {"TWF", "TW=u", "T===", "=TWE", "TQ==TWFu", "TW-u", "TWFu\n", "TQ=a"})
        EXPECT_FALSE (page::decodeBase64Strict (bad, out)) << bad;
}

TEST (CaptureAssembler, RawFloatsDeinterleaveAndIgnoreTrailingBytes)
{
    pagetest::FakeRows rows;
    page::CaptureAssembler a (rows);

    std::vector<float> samples (250);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = (float)i * 0.001f * (i % 2 == 0 ? 1.0f : -1.0f);
    juce::MemoryBlock bytes (samples.data(), samples.size() * 4);
    bytes.append ("x", 1); // 1001 bytes
    sendAll (a, beginMessage ("c1", "f32", 2, 48000.0), bytes);

    ASSERT_EQ (rows.added.size(), 1u);
    auto& clip = rows.added[0];
    EXPECT_EQ (clip.info.name, "Kick");
    EXPECT_EQ (clip.info.quality, "Page audio 48kHz");
    ASSERT_EQ (clip.audio->getNumChannels(), 2);
    ASSERT_EQ (clip.audio->getNumSamples(), 125);
    EXPECT_FLOAT_EQ (clip.audio->getSample (0, 10), samples[20]);
    EXPECT_FLOAT_EQ (clip.audio->getSample (1, 10), samples[21]);
    EXPECT_EQ (a.getPendingBytes(), 0);

    // Ten channels keep the first eight of each frame.
    std::vector<float> wide (10 * 40);
    for (size_t i = 0; i < wide.size(); ++i)
        wide[i] = (float)(i % 10);
    sendAll (a, beginMessage ("c2", "f32", 10, 44100.0), juce::MemoryBlock (wide.data(), wide.size() * 4));
    ASSERT_EQ (rows.added.size(), 2u);
    EXPECT_EQ (rows.added[1].audio->getNumChannels(), 8);
    EXPECT_EQ (rows.added[1].audio->getNumSamples(), 40);
    EXPECT_FLOAT_EQ (rows.added[1].audio->getSample (7, 3), 7.0f);
    EXPECT_EQ (rows.added[1].info.quality, "Page audio 44.1kHz");
}

TEST (CaptureAssembler, ChunkOrderRepeatsAndGaps)
{
    pagetest::FakeRows rows;
    page::CaptureAssembler a (rows);
    float data[64] = {};
    data[0] = 0.5f;

    // "end" before the last chunk, and a repeated chunk that must not count twice.
    a.begin (beginMessage ("c1", "f32", 1, 48000.0), 1);
    a.chunk (chunkMessage ("c1", 0, data, sizeof (data)), 1);
    a.chunk (chunkMessage ("c1", 0, data, sizeof (data)), 1);
    a.end (endMessage ("c1", 2));
    EXPECT_TRUE (rows.added.empty());
    EXPECT_EQ (rows.states["c1"], "capturing");
    a.chunk (chunkMessage ("c1", 1, data, sizeof (data)), 1);
    ASSERT_EQ (rows.added.size(), 1u);
    EXPECT_EQ (rows.added[0].audio->getNumSamples(), 128);

    // Chunks numbered 0, 1, 5 with a count of 3.
    a.begin (beginMessage ("c2", "f32", 1, 48000.0), 1);
    for (int seq : {0, 1, 5})
        a.chunk (chunkMessage ("c2", seq, data, sizeof (data)), 1);
    a.end (endMessage ("c2", 3));
    EXPECT_EQ (rows.states["c2"], "incomplete capture");

    // A repeated "begin" adds no second row.
    a.begin (beginMessage ("c3", "f32", 1, 48000.0), 1);
    a.begin (beginMessage ("c3", "f32", 1, 48000.0), 1);
    EXPECT_EQ (rows.inserted, 3);

    // Invalid Base64 drops the chunk; empty ids do nothing.
    a.chunk (chunkText ("c3", 0, "@@@@"), 1);
    a.chunk (chunkMessage ("", 0, data, sizeof (data)), 1);
    a.end (endMessage ("c3", 1));
    EXPECT_EQ (rows.states["c3"], "capturing");
    EXPECT_EQ (a.find ("c3")->chunks.size(), 0u);

    // Empty data and unreadable samples.
    a.begin (beginMessage ("c4", "f32", 1, 48000.0), 1);
    a.end (endMessage ("c4", 0));
    EXPECT_EQ (rows.states["c4"], "empty");
    sendAll (a, beginMessage ("c5", "f32", 0, 48000.0), juce::MemoryBlock (data, sizeof (data)));
    EXPECT_EQ (rows.states["c5"], "could not read samples");
    sendAll (a, beginMessage ("c6", "file", 0, 0.0), juce::MemoryBlock (data, sizeof (data)));
    EXPECT_EQ (rows.states["c6"], "could not read audio");
}

TEST (CaptureAssembler, ACaptureFillsOnlyTheRowItBegan)
{
    pagetest::FakeRows rows;
    page::CaptureAssembler a (rows);
    float data[64] = {};

    // A page that names an existing clip's id cannot overwrite it.
    rows.states["k123"] = "ready";
    sendAll (a, beginMessage ("k123", "f32", 1, 48000.0), juce::MemoryBlock (data, sizeof (data)));
    EXPECT_TRUE (rows.added.empty());
    EXPECT_EQ (rows.states["k123"], "ready");
    EXPECT_EQ (rows.inserted, 0);

    // Chunks and "end" without a "begin" fill nothing, even for a capturing row.
    rows.states["c9"] = "capturing";
    a.chunk (chunkMessage ("c9", 0, data, sizeof (data)), 1);
    a.end (endMessage ("c9", 1));
    EXPECT_TRUE (rows.added.empty());

    // A row removed meanwhile gets nothing.
    a.begin (beginMessage ("c10", "f32", 1, 48000.0), 1);
    rows.states.erase ("c10");
    a.chunk (chunkMessage ("c10", 0, data, sizeof (data)), 1);
    a.end (endMessage ("c10", 1));
    EXPECT_TRUE (rows.added.empty());
    EXPECT_EQ (rows.rowState ("c10"), "");
}

TEST (CaptureAssembler, CountsPendingCapturesAndBytesAreCapped)
{
    pagetest::FakeRows rows;
    page::CaptureAssembler a (rows);

    // Sequence numbers and counts outside the range are refused.
    char byte = 1;
    a.begin (beginMessage ("c1", "f32", 1, 48000.0), 1);
    a.chunk (chunkMessage ("c1", -1, &byte, 1), 1);
    a.chunk (chunkMessage ("c1", page::CaptureAssembler::maxChunks, &byte, 1), 1);
    EXPECT_EQ (a.find ("c1")->chunks.size(), 0u);
    a.end (endMessage ("c1", 2000000000));
    EXPECT_EQ (rows.states["c1"], "incomplete capture");

    // One capture may hold at most 80 MiB.
    juce::MemoryBlock big (24576, true);
    a.begin (beginMessage ("c2", "f32", 1, 48000.0), 1);
    const auto b64 = juce::Base64::toBase64 (big.getData(), big.getSize());
    const int fits = (int)(page::CaptureAssembler::maxCaptureBytes / 24576);
    for (int seq = 0; seq <= fits; ++seq)
        a.chunk (chunkText ("c2", seq, b64), 1);
    EXPECT_EQ (rows.states["c2"], "capture too large");
    EXPECT_EQ (a.getPendingBytes(), 0);

    // Unfinished captures are limited in number.
    for (int i = 0; i < page::CaptureAssembler::maxPendingCaptures + 10; ++i)
        a.begin (beginMessage ("p" + juce::String (i), "f32", 1, 48000.0), 1);
    EXPECT_EQ (a.getNumPending(), page::CaptureAssembler::maxPendingCaptures);
}

// Counts and rates that no int or sound holds read as none, so the capture fails as one
// without them rather than with whatever an undefined conversion gave.
TEST (CaptureAssembler, OutOfRangeNumbersFromThePageReadAsNone)
{
    struct Case
    {
        juce::var channels, frames, rate;
        int expectedChannels;
        juce::int64 expectedFrames;
        double expectedRate;
    };
    const Case cases[] = {
        {1e10, 1e30, 48000.0, 0, 0, 48000.0},
        {-1e10, -1e300, 1e300, 0, 0, 0.0},
        {2, (juce::int64)1 << 40, -44100.0, 2, (juce::int64)1 << 40, 0.0},
        {"8", "12", "44100", 8, 12, 44100.0},
        {2147483648.0, 9.3e18, 2.0e6, 0, 0, 0.0},
    };
    for (const auto& c : cases)
    {
        pagetest::FakeRows rows;
        page::CaptureAssembler a (rows);
        auto begin = beginMessage ("c1", "f32", 0, 0.0);
        begin.getDynamicObject()->setProperty ("channels", c.channels);
        begin.getDynamicObject()->setProperty ("frames", c.frames);
        begin.getDynamicObject()->setProperty ("sampleRate", c.rate);
        a.begin (begin, 1);
        const auto* info = a.find ("c1");
        ASSERT_NE (info, nullptr);
        EXPECT_EQ (info->channels, c.expectedChannels) << c.channels.toString();
        EXPECT_EQ (info->frames, c.expectedFrames) << c.frames.toString();
        EXPECT_EQ (info->sampleRate, c.expectedRate) << c.rate.toString();
    }

    // A capture that came with 1e10 channels fails as one with none.
    pagetest::FakeRows rows;
    page::CaptureAssembler a (rows);
    float data[16] = {};
    auto begin = beginMessage ("c2", "f32", 0, 48000.0);
    begin.getDynamicObject()->setProperty ("channels", 1e10);
    sendAll (a, begin, juce::MemoryBlock (data, sizeof (data)));
    EXPECT_TRUE (rows.added.empty());
    EXPECT_EQ (rows.states["c2"], "could not read samples");
}

TEST (CaptureAssembler, StaleCapturesFinishFifteenSecondsAfterTheirLastMessage)
{
    pagetest::FakeRows rows;
    page::CaptureAssembler a (rows);
    float data[64] = {};

    a.begin (beginMessage ("play-1", "f32", 1, 48000.0), 1000);
    a.chunk (chunkMessage ("play-1", 0, data, sizeof (data)), 2000);
    a.chunk (chunkMessage ("play-1", 1, data, sizeof (data)), 2500);
    a.begin (beginMessage ("play-2", "f32", 1, 48000.0), 1000);
    a.chunk (chunkMessage ("play-2", 1, data, sizeof (data)), 2500);

    a.sweepStale (17000);
    EXPECT_TRUE (rows.added.empty());
    a.sweepStale (17900); // within a second of the last sweep: not looked at
    EXPECT_TRUE (rows.added.empty());
    a.sweepStale (19000);
    ASSERT_EQ (rows.added.size(), 1u);
    EXPECT_EQ (rows.added[0].audio->getNumSamples(), 128);
    EXPECT_EQ (rows.states["play-2"], "incomplete capture");

    // A capture whose row was removed is let go at the next sweep, without waiting.
    a.begin (beginMessage ("play-3", "f32", 1, 48000.0), 19200);
    a.chunk (chunkMessage ("play-3", 0, data, sizeof (data)), 19200);
    EXPECT_EQ (a.getNumPending(), 1);
    rows.states.erase ("play-3");
    a.sweepStale (19500); // within a second of the last sweep
    EXPECT_EQ (a.getNumPending(), 1);
    a.sweepStale (20100);
    EXPECT_EQ (a.getNumPending(), 0);
    EXPECT_EQ (a.getPendingBytes(), 0);
    a.chunk (chunkMessage ("play-3", 1, data, sizeof (data)), 20200);
    a.end (endMessage ("play-3", 2));
    EXPECT_EQ (rows.added.size(), 1u);
    EXPECT_EQ (rows.rowState ("play-3"), "");
}

TEST (CaptureAssembler, WavFileDecodesToTheSamplesSoxReads)
{
    if (!rig::hasProgram ("sox"))
        GTEST_SKIP() << "sox is not installed";
    rig::TempFolder folder;
    const auto wav = folder / "tone.wav";
    const auto raw = folder / "tone.f32";
    auto made = runTool ({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav.getFullPathName(), "synth", "0.7",
                          "sine", "440", "sine", "660", "gain", "-3"});
    ASSERT_EQ (made.exitCode, 0) << made.errorText;
    auto decoded = runTool ({"sox", wav.getFullPathName(), "-t", "f32", "-e", "floating-point", raw.getFullPathName()});
    ASSERT_EQ (decoded.exitCode, 0) << decoded.errorText;

    juce::MemoryBlock bytes;
    ASSERT_TRUE (wav.loadFileAsData (bytes));
    pagetest::FakeRows rows;
    page::CaptureAssembler a (rows);
    auto begin = beginMessage ("c1", "file", 0, 0.0);
    begin.getDynamicObject()->setProperty ("mime", "audio/wav");
    sendAll (a, begin, bytes);

    ASSERT_EQ (rows.added.size(), 1u);
    const auto& audio = *rows.added[0].audio;
    EXPECT_EQ (rows.added[0].info.sampleRate, 44100.0);
    EXPECT_EQ (rows.added[0].info.bitDepth, 16);
    EXPECT_FALSE (rows.added[0].hasMp3);

    juce::MemoryBlock reference;
    ASSERT_TRUE (raw.loadFileAsData (reference));
    const auto* ref = static_cast<const float*> (reference.getData());
    const int frames = (int)(reference.getSize() / 8);
    ASSERT_EQ (audio.getNumChannels(), 2);
    ASSERT_EQ (audio.getNumSamples(), frames);
    float worst = 0.0f;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c)
            worst = juce::jmax (worst, std::abs (audio.getSample (c, i) - ref[i * 2 + c]));
    EXPECT_LT (worst, 1.0e-6f);
}

// A file may declare an hour of eight channels of silence: the declared length decides, before
// the buffer is made, and a sound beyond what the clips may still take is refused. A length is
// believed as far as the bytes could hold it, so the file is as long as an hour of its
// smallest frames (a 32-byte frame of eight silent 16-bit channels, each block its largest).
TEST (CaptureAssembler, ASoundLargerThanTheRoomLeftIsRefusedFromItsDeclaredLength)
{
    if (!rig::hasProgram ("sox"))
        GTEST_SKIP() << "sox is not installed";
    rig::TempFolder folder;
    const auto flac = folder / "silence.flac";
    ASSERT_EQ (runTool ({"sox", "-n", "-r", "48000", "-c", "8", "-b", "16", flac.getFullPathName(), "trim", "0", "1"})
                   .exitCode,
               0);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (flac.loadFileAsData (bytes));
    ASSERT_GT (bytes.getSize(), 26u);
    // The stream information's 36-bit sample count: the low half of byte 21, then bytes 22 to 25.
    auto* b = static_cast<juce::uint8*> (bytes.getData());
    const juce::uint64 declared = 172800000; // one hour at 48 kHz, the longest a clip may be
    b[21] = (juce::uint8) ((b[21] & 0xf0) | ((declared >> 32) & 0x0f));
    for (int i = 0; i < 4; ++i)
        b[22 + i] = (juce::uint8) (declared >> (24 - 8 * i));
    const auto largestBlock = (juce::uint64) ((b[10] << 8) | b[11]);
    const std::vector<char> more ((size_t)((declared / largestBlock + 2) * 32), 0);
    bytes.append (more.data(), more.size());

    pagetest::FakeRows rows;
    rows.room = SoundBudget::oneSoundCeiling;
    page::CaptureAssembler a (rows);
    sendAll (a, beginMessage ("c1", "file", 0, 0.0), bytes);
    EXPECT_TRUE (rows.added.empty());
    EXPECT_EQ (rows.states["c1"], page::CaptureRows::tooLargeState);
    EXPECT_EQ (rows.refusedBytes, (juce::int64)declared * 8 * 4);

    // Raw floats are measured the same way; within the room they are kept.
    std::vector<float> samples (2 * 4096, 0.25f);
    const juce::MemoryBlock raw (samples.data(), samples.size() * 4);
    rows.room = (juce::int64)raw.getSize() - 1;
    sendAll (a, beginMessage ("c2", "f32", 2, 48000.0), raw);
    EXPECT_EQ (rows.states["c2"], page::CaptureRows::tooLargeState);
    EXPECT_EQ (rows.refusedBytes, (juce::int64)raw.getSize());
    rows.room = (juce::int64)raw.getSize();
    sendAll (a, beginMessage ("c3", "f32", 2, 48000.0), raw);
    ASSERT_EQ (rows.added.size(), 1u);
    EXPECT_EQ (rows.added[0].audio->getNumSamples(), 4096);
}

TEST (CaptureAssembler, EndedCapturesAreForgottenAndLongIdsIgnored)
{
    pagetest::FakeRows rows;
    page::CaptureAssembler a (rows);
    float data[64] = {};

    // Thousands of captures that end or fail leave nothing behind.
    for (int i = 0; i < 3000; ++i)
    {
        const auto id = "c" + juce::String (i) + juce::String::repeatedString ("x", 200);
        sendAll (a, beginMessage (id, "f32", 1, 48000.0), juce::MemoryBlock (data, sizeof (data)));
        a.begin (beginMessage (id + "-bad", "f32", 1, 48000.0), 1);
        a.end (endMessage (id + "-bad", 2000000000));
        a.end (endMessage (id + "-alone", 1));
    }
    EXPECT_EQ (rows.added.size(), 3000u);
    EXPECT_EQ (a.getNumPending(), 0);
    EXPECT_EQ (a.find ("c0" + juce::String::repeatedString ("x", 200)), nullptr);
    EXPECT_EQ (a.getPendingBytes(), 0);

    // An id longer than 256 characters starts nothing.
    const auto longId = juce::String::repeatedString ("y", page::CaptureAssembler::maxIdLength + 1);
    a.begin (beginMessage (longId, "f32", 1, 48000.0), 1);
    a.chunk (chunkMessage (longId, 0, data, sizeof (data)), 1);
    EXPECT_EQ (a.getNumPending(), 0);
    EXPECT_EQ (rows.inserted, 6000);

    // An ended capture whose chunks never all came fails once it is stale.
    a.begin (beginMessage ("gap", "f32", 1, 48000.0), 1000);
    a.chunk (chunkMessage ("gap", 0, data, sizeof (data)), 1000);
    a.end (endMessage ("gap", 2));
    a.sweepStale (17000);
    EXPECT_EQ (rows.states["gap"], "incomplete capture");
    EXPECT_EQ (a.getNumPending(), 0);
}
