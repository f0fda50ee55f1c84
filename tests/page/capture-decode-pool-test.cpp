#include "app/audio-formats.h"
#include "page/capture-rows.h"
#include "platform/process-runner.h"
#include "rig/media-fixture.h"
#include "rig/message-loop.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

// A finished capture is decoded and made ready on a pool while the window keeps answering, and
// its row is filled back on the message thread only when it is still there.
namespace
{
juce::var message (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [name, value] : properties)
        o->setProperty (name, value);
    return juce::var (o);
}

struct Rig
{
    Rig() { juce::MessageManager::getInstance(); }

    // begin, chunks of 24576 bytes and end, as the capture script sends them; the end is left
    // to the caller, so that it may watch what the end sets off.
    void sendAllButEnd (const juce::String& id, const juce::MemoryBlock& bytes, const juce::String& mime)
    {
        assembler.begin (message ({{"id", id},
                                   {"format", "file"},
                                   {"name", "Long"},
                                   {"pageUrl", "https://example.org/"},
                                   {"mime", mime}}),
                         1);
        chunks = 0;
        for (size_t off = 0; off < bytes.getSize(); off += 24576, ++chunks)
            assembler.chunk (
                message ({{"id", id},
                          {"seq", chunks},
                          {"b64", juce::Base64::toBase64 (static_cast<const char*> (bytes.getData()) + off,
                                                          juce::jmin<size_t> (24576, bytes.getSize() - off))}}),
                1);
    }
    void end (const juce::String& id) { assembler.end (message ({{"id", id}, {"count", chunks}})); }

    ClipList list;
    juce::String status;
    page::ClipListRows::Hooks hooks{[this] (const juce::String& text, StatusKind) { status = text; }};
    juce::ThreadPool pool{1};
    page::ClipListRows rows{list, hooks, &pool};
    page::CaptureAssembler assembler{rows, &pool};
    int chunks = 0;
};

// The machine's own lateness with nothing to do: a machine too busy for that cannot judge the window.
double idleLatenessMs()
{
    rig::LatenessProbe quiet (5);
    rig::runMessagesUntil ({}, 1000);
    return quiet.worstGapMs();
}

// A small AIFF (16-bit mono, 8 kHz) whose comment chunk claims far more comments than it holds.
juce::MemoryBlock aiffClaimingComments (int claimed, int frames)
{
    juce::MemoryOutputStream out;
    const auto chunk = [&out] (const char* name, const juce::MemoryBlock& body)
    {
        out.write (name, 4);
        out.writeIntBigEndian ((int)body.getSize());
        out << body;
        if ((body.getSize() & 1) != 0)
            out.writeByte (0);
    };
    juce::MemoryOutputStream comm;
    comm.writeShortBigEndian (1);
    comm.writeIntBigEndian (frames);
    comm.writeShortBigEndian (16);
    const juce::uint8 rate8k[10] = {0x40, 0x0b, 0xfa, 0, 0, 0, 0, 0, 0, 0}; // 8000 as an 80-bit float
    comm.write (rate8k, 10);
    juce::MemoryOutputStream comt;
    comt.writeShortBigEndian ((short)claimed);
    comt.writeIntBigEndian (0); // one whole comment: time stamp, marker, "hi"
    comt.writeShortBigEndian (0);
    comt.writeShortBigEndian (2);
    comt.write ("hi", 2);
    juce::MemoryOutputStream ssnd;
    ssnd.writeIntBigEndian (0);
    ssnd.writeIntBigEndian (0);
    for (int i = 0; i < frames; ++i)
        ssnd.writeShortBigEndian ((short)(i % 2 == 0 ? 8000 : -8000));

    chunk ("COMM", comm.getMemoryBlock());
    chunk ("COMT", comt.getMemoryBlock());
    chunk ("SSND", ssnd.getMemoryBlock());
    const auto inner = out.getMemoryBlock();

    juce::MemoryOutputStream file;
    file.write ("FORM", 4);
    file.writeIntBigEndian ((int)inner.getSize() + 4);
    file.write ("AIFF", 4);
    file << inner;
    return file.getMemoryBlock();
}
} // namespace

TEST (CaptureDecodePool, ATwentyMinuteMp3IsDecodedWhileTheWindowAnswers)
{
    if (!rig::hasProgram ("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    const auto mp3 = rig::mediaFixture ("long.mp3");
    ASSERT_TRUE (mp3.existsAsFile()) << "the shared twenty-minute MP3 could not be made";
    juce::MemoryBlock bytes;
    ASSERT_TRUE (mp3.loadFileAsData (bytes));

    Rig rig;
    if (const auto idle = idleLatenessMs(); idle > 50.0)
        GTEST_SKIP() << "the machine is too busy: the idle message loop ran " << idle << " ms late";

    rig.sendAllButEnd ("c-long", bytes, "audio/mpeg");
    rig::LatenessProbe probe (5);
    rig::SleeperLateness machine;
    rig::runMessagesUntil ({}, 50); // the probe's first ticks, which its gaps are measured from
    rig.end ("c-long");
    EXPECT_EQ (rig.rows.rowState ("c-long"), "capturing"); // while the pool decodes
    ASSERT_TRUE (rig::runMessagesUntil ([&] { return rig.rows.rowState ("c-long") == "ready"; }, 120000))
        << rig.rows.rowState ("c-long");
    rig::runMessagesUntil ({}, 100);
    machine.measuring = false;
    const auto window = rig::judgeWindow (probe, machine, 50.0);

    const auto* clip = rig.list.find ("c-long");
    ASSERT_NE (clip, nullptr);
    EXPECT_NEAR (clip->lengthSeconds, 1200.0, 0.1);
    EXPECT_EQ (clip->sampleRate, 44100.0);
    EXPECT_EQ (clip->quality, "MP3 44.1kHz");
    EXPECT_TRUE (rig.status.startsWith ("Sampling: Long (")) << rig.status;
    EXPECT_EQ (rig.assembler.getNumPending(), 0);

    // A row removed while its sound is decoded stays removed, and the rows beside it are untouched.
    rig.sendAllButEnd ("c-gone", bytes, "audio/mpeg");
    rig.end ("c-gone");
    EXPECT_EQ (rig.assembler.getNumDecoding(), 1);
    rig.list.removeIf ([] (const ClipRecord& c) { return c.id == "c-gone"; });
    ASSERT_TRUE (rig::runMessagesUntil (
        [&] { return rig.assembler.getNumDecoding() == 0 && rig.pool.getNumJobs() == 0; }, 120000));
    rig::runMessagesUntil ({}, 200);
    EXPECT_EQ (rig.list.find ("c-gone"), nullptr);
    EXPECT_EQ (rig.list.size(), 1);
    EXPECT_EQ (rig.list.find ("c-long")->state, ClipState::ready);
    RIG_EXPECT_ON_TIME (window, "the window while twenty minutes of MP3 were decoded");
}

TEST (CaptureDecodePool, RowsAndAssemblerMayGoWhileTheirDecodeRuns)
{
    juce::MessageManager::getInstance();
    std::vector<float> samples (48000 * 20);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.3f * (float)std::sin ((double)i * 0.05);
    juce::ThreadPool pool{1};
    {
        ClipList list;
        page::ClipListRows rows{list, {}, &pool};
        page::CaptureAssembler assembler{rows, &pool};
        assembler.begin (
            message ({{"id", "c1"}, {"format", "f32"}, {"name", "n"}, {"sampleRate", 48000.0}, {"channels", 1}}), 1);
        assembler.chunk (
            message ({{"id", "c1"}, {"seq", 0}, {"b64", juce::Base64::toBase64 (samples.data(), samples.size() * 4)}}),
            1);
        assembler.end (message ({{"id", "c1"}, {"count", 1}}));
        EXPECT_EQ (assembler.getNumDecoding(), 1);
    }
    // The decode's answer finds nobody, and says nothing.
    pool.removeAllJobs (false, 20000);
    rig::runMessagesUntil ({}, 200);
}

TEST (CaptureDecodePool, AnAiffThatClaimsThousandsOfCommentsIsReadInBoundedTime)
{
    const auto aiff = aiffClaimingComments (56551, 400);
    ASSERT_LT (aiff.getSize(), 1024u);

    // The count becomes what the chunk holds; nothing else changes.
    juce::MemoryBlock bounded;
    ASSERT_TRUE (boundAiffNoteCounts (aiff, bounded));
    ASSERT_EQ (bounded.getSize(), aiff.getSize());
    int differing = 0;
    for (size_t i = 0; i < aiff.getSize(); ++i)
        differing += aiff[i] != bounded[i] ? 1 : 0;
    EXPECT_EQ (differing, 2);
    {
        juce::AudioFormatManager formats;
        registerAudioFormats (formats);
        std::unique_ptr<juce::AudioFormatReader> reader (
            formats.createReaderFor (std::make_unique<juce::MemoryInputStream> (bounded, false)));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->metadataValues["NumCueNotes"], "1");
        EXPECT_EQ (reader->metadataValues["CueNote0Text"], "hi");
        EXPECT_EQ (reader->lengthInSamples, 400);
    }
    // The reader every road uses bounds the counts itself: over a stream it is handed (as a work
    // file's entry or an import reaches it) and over a file.
    {
        rig::TempFolder folder;
        const auto file = folder.get().getChildFile ("claims.aiff");
        ASSERT_TRUE (file.replaceWithData (aiff.getData(), aiff.getSize()));
        juce::AudioFormatManager formats;
        registerAudioFormats (formats);
        std::unique_ptr<juce::AudioFormatReader> fromStream (
            formats.findFormatForFileExtension (".aiff")->createReaderFor (new juce::MemoryInputStream (aiff, false),
                                                                           true));
        const auto fromFile = createFileReader (formats, file);
        for (auto* reader : {fromStream.get(), fromFile.get()})
        {
            ASSERT_NE (reader, nullptr);
            EXPECT_EQ (reader->metadataValues["NumCueNotes"], "1");
            EXPECT_EQ (reader->metadataValues["CueNote0Text"], "hi");
            EXPECT_EQ (reader->lengthInSamples, 400);
        }
        // Bytes it cannot read are left to their owner when it is asked to keep them.
        juce::MemoryOutputStream noSound;
        noSound.write ("FORM", 4);
        noSound.writeIntBigEndian (14);
        noSound.write ("AIFFCOMT", 8);
        noSound.writeIntBigEndian (2);
        noSound.writeShortBigEndian (5000);
        juce::MemoryInputStream broken (noSound.getData(), noSound.getDataSize(), false);
        EXPECT_EQ (formats.findFormatForFileExtension (".aiff")->createReaderFor (&broken, false), nullptr);
        EXPECT_EQ (broken.getTotalLength(), 22);
    }
    // A comment chunk that claims no bytes: the reader takes its count and comments from what
    // follows it, so those are bounded by what the file holds from there.
    {
        auto tail = aiffClaimingComments (1, 400);
        juce::MemoryOutputStream empty;
        empty.write ("COMT", 4);
        empty.writeIntBigEndian (0);
        empty.writeShortBigEndian ((short)0xffff);
        for (int i = 0; i < 40; ++i)
            empty.writeByte (0);
        tail.append (empty.getData(), empty.getDataSize());
        const auto formSize = (juce::uint32)tail.getSize() - 8; // the FORM holds the new chunk too
        for (int i = 0; i < 4; ++i)
            static_cast<juce::uint8*> (tail.getData())[4 + i] = (juce::uint8) (formSize >> (24 - 8 * i));
        juce::MemoryBlock lowered;
        ASSERT_TRUE (boundAiffNoteCounts (tail, lowered));
        juce::AudioFormatManager formats;
        registerAudioFormats (formats);
        std::unique_ptr<juce::AudioFormatReader> reader (formats.findFormatForFileExtension (".aiff")->createReaderFor (
            new juce::MemoryInputStream (tail, false), true));
        ASSERT_NE (reader, nullptr);
        EXPECT_LE (reader->metadataValues["NumCueNotes"].getIntValue(), 6);
        EXPECT_EQ (reader->lengthInSamples, 400);
    }
    // An honest file, and bytes that are no AIFF, are left alone.
    juce::MemoryBlock untouched;
    EXPECT_FALSE (boundAiffNoteCounts (aiffClaimingComments (1, 400), untouched));
    EXPECT_FALSE (boundAiffNoteCounts (juce::MemoryBlock ("RIFF0000WAVE", 12), untouched));
    EXPECT_TRUE (untouched.isEmpty());

    // Through the page layer: decoded on the pool in bounded time, with the window answering.
    Rig rig;
    if (const auto idle = idleLatenessMs(); idle > 50.0)
        GTEST_SKIP() << "the machine is too busy: the idle message loop ran " << idle << " ms late";
    rig.sendAllButEnd ("c-aiff", aiff, "audio/aiff");
    rig::LatenessProbe probe (5);
    rig::SleeperLateness machine;
    rig::runMessagesUntil ({}, 50);
    rig::Span decode;
    rig.end ("c-aiff");
    ASSERT_TRUE (rig::runMessagesUntil ([&] { return rig.rows.rowState ("c-aiff") == "ready"; }, 30000))
        << rig.rows.rowState ("c-aiff");
    decode.stop();
    machine.measuring = false;
    EXPECT_EQ (rig.list.find ("c-aiff")->audio->getNumSamples(), 400);
    RIG_EXPECT_ON_TIME (decode.judge (2000.0, 100.0), "the decode of the lying AIFF");
    RIG_EXPECT_ON_TIME (rig::judgeWindow (probe, machine, 50.0), "the window while the lying AIFF was decoded");
}
