/*
 * Checks the program's sound loading, resampling, cubic interpolation, MP3 frame-size scan and
 * sound-file extension test against outside tools, worked numbers and a reader that can fail on
 * demand. Sounds come either from files made by command-line encoders and read through readFile,
 * or from ScriptedReader and hand-built WAV bytes passed straight to readAudioShared. Expected
 * lengths and spectra come from ffprobe and sox, and tests that need a missing tool are skipped.
 * Tests that limit memory do so in a death-test child, because the cap on the address space holds
 * for the whole process. The helpers share no state, so the tests can run in any order.
 */
#include "app/audio-formats.h"
#include "app/import-kinds.h"
#include "app/shared-audio.h"

#include "rig/test-environment.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
// Runs a tool with an argument list (no shell) and gives its standard output; ok
// tells whether it started and exited with status 0.
juce::String runTool (const juce::StringArray& arguments, bool& ok)
{
    // A tool that cannot be started leaves ok false and gives an empty string. Only standard
    // output is captured, so error text from the tool is not part of the result.
    juce::ChildProcess process;
    ok = false;

    if (!process.start (arguments, juce::ChildProcess::wantStdOut))
        return {};

    // The output is read to its end before the wait. In the other order a tool that fills the pipe
    // would block on writing while this process waits for it to exit.
    const auto output = process.readAllProcessOutput();
    // A tool still running 60 seconds after its output ended counts as failed, as does any exit
    // status other than 0.
    ok = process.waitForProcessToFinish (60000) && process.getExitCode() == 0;
    return output;
}

// "key=value" lines of ffprobe's default writer without section wrappers.
juce::StringPairArray ffprobeStream (const juce::File& file, const juce::String& entries)
{
    bool ok = false;
    const auto text = runTool ({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                "stream=" + entries, "-of", "default=nw=1", file.getFullPathName()},
                               ok);
    juce::StringPairArray values;

    // After a failed run the array stays empty, so a caller's getIntValue gives 0 and its check
    // for a positive rate catches the failure.
    if (ok)
        for (auto& line : juce::StringArray::fromLines (text))
            if (line.containsChar ('='))
                values.set (line.upToFirstOccurrenceOf ("=", false, false),
                            line.fromFirstOccurrenceOf ("=", false, false).trim());

    return values;
}

// The number of samples per channel that ffprobe's decoder hands out.
juce::int64 ffprobeDecodedSamples (const juce::File& file)
{
    bool ok = false;
    // The csv writer with p=0 prints bare numbers, one frame to a line, so the lines can simply be
    // added up. A blank line counts as 0.
    const auto text = runTool ({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_frames", "-show_entries",
                                "frame=nb_samples", "-of", "csv=p=0", file.getFullPathName()},
                               ok);
    juce::int64 total = 0;

    for (auto& line : juce::StringArray::fromLines (text))
        total += line.trim().getLargeIntValue();

    // A failed run gives -1 and not a partial sum, so a count cut short cannot pass for a true
    // length.
    return ok ? total : -1;
}

bool haveTools (std::initializer_list<const char*> names)
{
    // One missing program is enough for false, and the calling test then skips itself instead of
    // failing.
    for (auto* name : names)
        if (!rig::hasProgram (name))
            return false;

    return true;
}

// Reads through the program's reader (the file read ahead in large blocks), or through the
// format manager's own when plainReader is set.
SharedAudioBuffer readFile (const juce::File& file, juce::String* error = nullptr, bool plainReader = false)
{
    juce::AudioFormatManager formats;
    registerAudioFormats (formats);
    // Both arms of the conditional must have the same type, so createFileReader's owner releases
    // its pointer, and the new unique_ptr takes it over at once.
    std::unique_ptr<juce::AudioFormatReader> reader (plainReader ? formats.createReaderFor (file)
                                                                 : createFileReader (formats, file).release());

    // A file that no reader opens gives an empty handle and leaves error as the caller set it.
    // Only readAudioShared writes a reason.
    if (reader == nullptr)
        return {};

    // Only JUCE's MP3 reader counts frames of 1152; the program's own gives the true length.
    const int samplesPerFrame =
        reader->getFormatName().containsIgnoreCase ("mp3") ? readMp3SamplesPerFrame (file) : defaultSamplesPerFrame;
    return readAudioShared (*reader, samplesPerFrame, maxSharedAudioSamples, error);
}

// A reader whose samples are a known ramp and which can be told to fail.
class ScriptedReader final : public juce::AudioFormatReader
{
public:
    // The base class gets no stream, since the samples are computed in readSamples. Length and
    // rate are taken as given, zero included, so that the refusal cases can pass bad values.
    ScriptedReader (int channels, juce::int64 length, double rate) : juce::AudioFormatReader (nullptr, "Scripted")
    {
        numChannels = (unsigned int)channels;
        lengthInSamples = length;
        sampleRate = rate;
        bitsPerSample = 32;
        // With this flag the base class treats the int destinations as holding floats, which is
        // why readSamples casts them and writes float values.
        usesFloatingPointData = true;
    }

    // Channel 1, sample 1000 gives 1.001. The channel number is the whole part, so swapped
    // channels show, and the step of 1e-6 is wider than the float spacing near 1 (about 1.2e-7),
    // so a shift by one sample shows too.
    static float valueAt (int channel, juce::int64 sample) { return (float)channel + (float)sample * 1.0e-6f; }

    // A read that reaches this sample fails; -1 never fails.
    juce::int64 failFrom = -1;
    // Fails every read longer than this many samples (the one-call read of the whole sound).
    int failReadsLongerThan = std::numeric_limits<int>::max();

    bool readSamples (int* const* dest, int numDest, int offset, juce::int64 start, int count) override
    {
        // The end of the read decides: with failFrom 5000, a read ending at 5000 succeeds and one
        // ending at 5001 fails. A failing read writes nothing at all, not even the samples before
        // failFrom.
        if (count > failReadsLongerThan || (failFrom >= 0 && start + count > failFrom))
            return false;

        // A null destination means that channel is not wanted. The offset moves only the place
        // written to, while start alone picks the ramp values.
        for (int c = 0; c < numDest; ++c)
            if (dest[c] != nullptr)
                for (int i = 0; i < count; ++i)
                    reinterpret_cast<float*> (dest[c])[offset + i] = valueAt (c, start + i);

        return true;
    }
};

// Builds a 44-byte PCM WAV header at 44100 Hz followed by zero bytes. dataBytes is what the header
// claims and dataBytesPresent is what really follows, so the two can be made to disagree.
juce::MemoryBlock wavHeader (int channels, int bitsPerSample, juce::uint32 dataBytes, int dataBytesPresent)
{
    juce::MemoryOutputStream out;
    // Bytes per frame over all channels: 9 channels of 16 bits give 18.
    const int blockAlign = channels * bitsPerSample / 8;
    out.write ("RIFF", 4);
    // The RIFF length counts what follows its own field: 36 more header bytes plus the claimed
    // data, not the data present.
    out.writeInt ((int)(36 + dataBytes));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort ((short)channels);
    out.writeInt (44100);
    out.writeInt (44100 * blockAlign);
    out.writeShort ((short)blockAlign);
    out.writeShort ((short)bitsPerSample);
    out.write ("data", 4);
    out.writeInt ((int)dataBytes);
    out.writeRepeatedByte (0, (size_t)dataBytesPresent);
    return out.getMemoryBlock();
}

std::unique_ptr<juce::AudioFormatReader> wavReaderFor (const juce::MemoryBlock& bytes)
{
    // The memory stream keeps its own copy of the bytes, so the block may go away before the
    // reader. The last argument has the format delete the stream if the header is rejected;
    // otherwise the reader owns it.
    juce::WavAudioFormat wav;
    return std::unique_ptr<juce::AudioFormatReader> (
        wav.createReaderFor (new juce::MemoryInputStream (bytes, true), true));
}
// Caps the address space 256 MiB above its current size; exits 4 where it cannot.
void capAddressSpaceOrExit()
{
    // VmSize is given in KiB. If the line is not found this stays 0, and the check below ends the
    // process instead of setting a cap far below what is already in use.
    juce::int64 virtualKiB = 0;

    for (auto& line : juce::StringArray::fromLines (juce::File ("/proc/self/status").loadFileAsString()))
        if (line.startsWith ("VmSize:"))
            virtualKiB = line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();

    rlimit limit{};
    // 256 << 20 is 268435456 bytes on top of the present size. That is room for ordinary work, but
    // not for the gigabytes the test headers claim.
    limit.rlim_cur = (rlim_t)(virtualKiB * 1024 + (256 << 20));
    limit.rlim_max = RLIM_INFINITY;

    // _Exit ends the process without running destructors or exit handlers. Code 4 differs from the
    // 0 the tests expect, so a cap that was not set cannot look like a pass.
    if (virtualKiB <= 0 || setrlimit (RLIMIT_AS, &limit) != 0)
        std::_Exit (4);
}

// In a death-test child: caps the address space 256 MiB above its current size, reads
// the WAV bytes, and exits 0 when the read was refused with a reason or gave no more frames
// than the bytes hold (3 otherwise). An allocation of the claimed size fails under the cap
// and ends the child abnormally.
[[noreturn]] void readWithCappedMemoryAndExit (const juce::MemoryBlock& bytes)
{
    // The cap comes before the reader is made, so opening the header is held to the same limit as
    // reading the samples.
    capAddressSpaceOrExit();

    auto reader = wavReaderFor (bytes);
    juce::String error;
    const auto read =
        reader != nullptr ? readAudioShared (*reader, defaultSamplesPerFrame, maxSharedAudioSamples, &error) : nullptr;
    // A refusal counts only with a reader and a reason. If the WAV cannot be opened at all,
    // neither this nor held is true, and the child exits 3.
    const bool refused = reader != nullptr && read == nullptr && error.isNotEmpty();
    // The factor 2 is the bytes of one 16-bit sample. With 4096 data bytes after the header, 1024
    // stereo frames take 4096 bytes and pass, while a full block of 1152 frames would take 4608
    // and exceed the 4140 bytes there are.
    const bool held = read != nullptr &&
                      (juce::int64)read->getNumSamples() * read->getNumChannels() * 2 <= (juce::int64)bytes.getSize();
    std::_Exit (refused || held ? 0 : 3);
}
} // namespace

// Each file is made by an encoder, measured by ffprobe and read by readFile. Length, channels and
// level must agree, and then the two reading paths must agree bit for bit.
TEST (SharedAudio, DecodedLengthsMatchFfprobe)
{
    if (!haveTools ({"sox", "ffmpeg", "ffprobe", "lame", "opusenc"}))
        GTEST_SKIP() << "needs sox, ffmpeg, ffprobe, lame and opusenc";

    rig::TempFolder temp;
    // 1.234 seconds at 44100 Hz is about 54419 samples, which is not a multiple of 1152 (47 frames
    // are 54144), so a length rounded to whole codec frames would not match.
    const auto tone = [&] (const char* name, int rate, int channels, int bits)
    {
        const auto file = temp / name;
        bool ok = false;
        runTool ({"sox", "-n", "-r", juce::String (rate), "-c", juce::String (channels), "-b", juce::String (bits),
                  file.getFullPathName(), "synth", "1.234", "sine", "440", "vol", "0.5"},
                 ok);
        EXPECT_TRUE (ok) << name;
        return file;
    };

    // These two files are a test case and the input for nearly all the encoder commands below, so
    // they must exist before the table's commands run.
    const auto wav44 = tone ("tone-44k.wav", 44100, 2, 16);
    const auto wav22 = tone ("tone-22k.wav", 22050, 1, 16);

    // How ffprobe's length is taken: from the stream's duration in samples, or from the
    // samples its decoder hands out (Opus: pre-skip and end trim applied; MP3: the encoder
    // delay and padding its LAME or Lavf tag names cut, as the program's reader does).
    enum class Measure
    {
        streamDuration,
        decodedFrames
    };
    struct Case
    {
        const char* name;
        // An empty command means that the file was already made by tone above. Otherwise the
        // command must write a file with exactly this case's name, because that is the path the
        // loop opens.
        juce::StringArray command;
        Measure measure;
    };

    const auto path = [&] (const char* name) { return (temp / name).getFullPathName(); };
    const Case cases[] = {
        {"tone-44k.wav", {}, Measure::streamDuration},
        {"tone-96k-24.wav",
         {"sox", "-n", "-r", "96000", "-c", "1", "-b", "24", path ("tone-96k-24.wav"), "synth", "0.777", "sine", "1000",
          "vol", "0.5"},
         Measure::streamDuration},
        {"tone.aiff", {"sox", wav44.getFullPathName(), path ("tone.aiff")}, Measure::streamDuration},
        {"tone.flac", {"sox", wav44.getFullPathName(), path ("tone.flac")}, Measure::streamDuration},
        {"tone-sox.ogg", {"sox", wav44.getFullPathName(), path ("tone-sox.ogg")}, Measure::streamDuration},
        {"tone-ffmpeg.ogg",
         {"ffmpeg", "-v", "error", "-i", wav22.getFullPathName(), "-c:a", "libvorbis", path ("tone-ffmpeg.ogg")},
         Measure::streamDuration},
        {"tone.opus", {"opusenc", "--quiet", wav44.getFullPathName(), path ("tone.opus")}, Measure::decodedFrames},
        {"tone-mono.opus",
         {"opusenc", "--quiet", "--bitrate", "48", wav22.getFullPathName(), path ("tone-mono.opus")},
         Measure::decodedFrames},
        {"mpeg1.mp3", {"lame", "--quiet", wav44.getFullPathName(), path ("mpeg1.mp3")}, Measure::decodedFrames},
        {"mpeg2-id3.mp3",
         {"lame", "--quiet", "--add-id3v2", "--tt", "Tone", "--ta", "Tundrel", wav22.getFullPathName(),
          path ("mpeg2-id3.mp3")},
         Measure::decodedFrames},
        {"mpeg25.mp3",
         {"ffmpeg", "-v", "error", "-i", wav22.getFullPathName(), "-ar", "11025", "-c:a", "libmp3lame",
          path ("mpeg25.mp3")},
         Measure::decodedFrames},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = temp / c.name;

        if (!c.command.isEmpty())
        {
            bool ok = false;
            runTool (c.command, ok);
            // The run stops here if the encoder failed, since every later check would only measure
            // a missing file.
            ASSERT_TRUE (ok && file.existsAsFile());
        }

        const auto info = ffprobeStream (file, "sample_rate,channels,time_base,duration_ts");
        const auto rate = info["sample_rate"].getIntValue();
        ASSERT_GT (rate, 0);

        juce::int64 expected = -1;

        switch (c.measure)
        {
        case Measure::streamDuration:
            // A time base of 1/rate makes one tick one sample, so duration_ts can be used as a
            // sample count without conversion.
            ASSERT_EQ (info["time_base"], "1/" + juce::String (rate));
            expected = info["duration_ts"].getLargeIntValue();
            break;
        case Measure::decodedFrames:
            expected = ffprobeDecodedSamples (file);
            break;
        }

        // This also catches the -1 of a failed ffprobeDecodedSamples and the 0 of a duration that
        // ffprobe did not report.
        ASSERT_GT (expected, 0);

        juce::String error;
        const auto buffer = readFile (file, &error);
        ASSERT_NE (buffer, nullptr) << error;
        EXPECT_TRUE (error.isEmpty());
        EXPECT_EQ (buffer->getNumSamples(), expected);
        EXPECT_EQ (buffer->getNumChannels(), info["channels"].getIntValue());

        // The middle of the tone decodes as sound at about its level (RMS 0.35).
        const int middle = buffer->getNumSamples() / 2;
        // A sine of peak 0.5 has an RMS of 0.5 / sqrt(2) = 0.3536, and the tolerance leaves room
        // for lossy codecs. The shortest sound, at 11025 Hz, has about 13600 samples, so 4000
        // around the middle stay inside it.
        EXPECT_NEAR (buffer->getRMSLevel (0, middle - 2000, 4000), 0.3536f, 0.05f);

        // Reading ahead changes no sample: the manager's own reader gives the same.
        const auto plain = readFile (file, nullptr, true);
        ASSERT_NE (plain, nullptr);
        // Lengths are settled before the memcmp below, which reads the same number of bytes from
        // both buffers.
        ASSERT_EQ (plain->getNumSamples(), buffer->getNumSamples());
        for (int ch = 0; ch < buffer->getNumChannels(); ++ch)
            EXPECT_EQ (std::memcmp (plain->getReadPointer (ch), buffer->getReadPointer (ch),
                                    sizeof (float) * (size_t)buffer->getNumSamples()),
                       0)
                << "channel " << ch;
    }

    // As with the manager, a file is read only by the formats its extension names.
    juce::AudioFormatManager formats;
    registerAudioFormats (formats);
    const auto renamed = temp / "tone.xyz";
    // The copy is still a whole WAV under another name, so a null reader here can only be due to
    // the extension.
    ASSERT_TRUE (wav44.copyFileTo (renamed));
    EXPECT_EQ (createFileReader (formats, renamed), nullptr);
    EXPECT_EQ (createFileReader (formats, temp / "missing.wav"), nullptr);
}

TEST (SharedAudio, HugeHeaderClaimsAreNeverAllocated)
{
    // Nine channels of almost nothing: refused by count, with a reason.
    {
        // This header tells the truth: 1800 bytes are claimed and present, which is 100 frames.
        // Only the channel count is left as a cause for refusal.
        const auto reader = wavReaderFor (wavHeader (9, 16, 9 * 2 * 100, 9 * 2 * 100));
        ASSERT_NE (reader, nullptr);
        juce::String error;
        EXPECT_EQ (readAudioShared (*reader, defaultSamplesPerFrame, maxSharedAudioSamples, &error), nullptr);
        EXPECT_TRUE (error.contains ("9 channels")) << error;
    }

    // Headers whose claims would take gigabytes, read under a capped address space.
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    struct Case
    {
        const char* name;
        int channels;
        juce::uint32 dataBytes;
    };
    // The first claim is 2,000,000,000 bytes, a million frames of 1000 channels. The second is
    // 4026531840 bytes, or 1006632960 stereo frames, which still fits an int. As 32-bit floats
    // both would need twice their bytes, far more than the 256 MiB the child is allowed.
    const Case cases[] = {
        {"1000 channels", 1000, 1000u * 2u * 1000000u},
        {"stereo, 3.75 GiB of data", 2, 0xf0000000u},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Only 4096 bytes of data really follow the header, which is 1024 stereo frames or two
        // whole frames of 1000 channels.
        const auto bytes = wavHeader (c.channels, 16, c.dataBytes, 4096);

        // The reader believes the header: the claim reaches readAudioShared whole.
        const auto claimed = wavReaderFor (bytes);
        // Without these checks a reader that shortened the length by itself would let the child
        // pass without readAudioShared ever meeting the large claim.
        ASSERT_NE (claimed, nullptr);
        EXPECT_EQ ((int)claimed->numChannels, c.channels);
        EXPECT_EQ (claimed->lengthInSamples, (juce::int64)c.dataBytes / (2 * c.channels));

        // The cap applies to the child process only, so the parent can go on to the next case. An
        // abnormal end, 3 or 4 all fail the expectation.
        EXPECT_EXIT (readWithCappedMemoryAndExit (bytes), ::testing::ExitedWithCode (0), "");
    }
}

// A WAV whose data is whole but one of its other chunks claims gigabytes more than follow it
// (the reader makes room for such a chunk's claim before it reads it): the program's reader
// opens it and reads its samples under a capped address space, each such chunk alike.
TEST (SharedAudio, AChunkClaimingGigabytesDoesNotMakeRoomForThem)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    // Chunk names take exactly four bytes, hence the space in "cue ". The write below relies on
    // that length.
    for (const char* chunk : {"smpl", "cue ", "bext", "inst", "LIST"})
    {
        SCOPED_TRACE (chunk);
        juce::MemoryOutputStream out;
        // The header claims 8 data bytes but brings none, and the four samples written next supply
        // them. The temporary block lives until the end of the statement, so its pointer is valid
        // for the write.
        out.write (wavHeader (1, 16, 8, 0).getData(), 44);
        for (short v : {1000, -1000, 2000, -2000})
            out.writeShort (v);
        out.write (chunk, 4);
        // The chunk claims 2147483632 bytes, and 16 follow.
        out.writeInt (0x7ffffff0);
        out.writeRepeatedByte (0, 16);
        auto bytes = out.getMemoryBlock();
        // The file is 44 + 8 + 4 + 4 + 16 = 76 bytes, so the length becomes 68. wavHeader had put
        // 44 there, which would end the RIFF before the added chunk and might keep a reader from
        // looking at it.
        const auto riffLength = (juce::uint32)bytes.getSize() - 8u; // the chunk is inside the RIFF
        // WAV numbers are little-endian, so the lowest byte goes first, at offset 4 right after
        // "RIFF".
        for (int i = 0; i < 4; ++i)
            static_cast<juce::uint8*> (bytes.getData())[4 + i] = (juce::uint8) ((riffLength >> (8 * i)) & 0xff);

        // The child exits 0 only if all four samples came through and the third is 2000 / 32768,
        // about 0.061. A reader that is null or cut short exits 3, and a failed allocation ends
        // the child abnormally.
        EXPECT_EXIT (
            {
                capAddressSpaceOrExit();
                juce::AudioFormatManager formats;
                registerAudioFormats (formats);
                std::unique_ptr<juce::AudioFormatReader> reader (
                    formats.findFormatForFileExtension (".wav")->createReaderFor (
                        new juce::MemoryInputStream (bytes, true), true));
                const auto read = reader != nullptr ? readAudioShared (*reader, defaultSamplesPerFrame) : nullptr;
                const bool whole = read != nullptr && read->getNumSamples() == 4 &&
                                   std::abs (read->getSample (0, 2) - 2000.0f / 32768.0f) < 1.0e-6f;
                std::_Exit (whole ? 0 : 3);
            },
            ::testing::ExitedWithCode (0), "");
    }
}

TEST (SharedAudio, MpegFrameSizeCorrectsOnlyWholeFramesOf1152)
{
    struct Case
    {
        juce::int64 reported;
        int samplesPerFrame;
        juce::int64 expected;
    };
    // The length is scaled only when it is a whole number of 1152-sample frames: 115200 is 100
    // frames, so at 576 it becomes 57600, while 115201 is left alone. Three frames at 384 give
    // 1152, which is itself a whole frame, so correcting twice would shorten it again.
    const Case cases[] = {
        {1152 * 100, 576, 576 * 100}, // MPEG-2 Layer III counted as 1152 per frame
        {1152 * 100 + 1, 576, 1152 * 100 + 1},
        {1000, 576, 1000}, // shorter than one frame
        {1152, 576, 576},
        {1152 * 3, 384, 384 * 3},
        {1152 * 100, 1152, 1152 * 100},
        {0, 576, 0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.reported) + " / " + juce::String (c.samplesPerFrame));
        ScriptedReader reader (2, c.reported, 22050.0);
        EXPECT_EQ (correctMp3Length (reader, c.samplesPerFrame), c.expected);

        const auto buffer = readAudioShared (reader, c.samplesPerFrame);

        // A length of 0 stays 0 after the correction, and readAudioShared answers it with an empty
        // handle instead of a buffer without samples.
        if (c.expected == 0)
        {
            EXPECT_EQ (buffer, nullptr);
            continue;
        }

        ASSERT_NE (buffer, nullptr);
        ASSERT_EQ (buffer->getNumSamples(), c.expected);
        const int last = buffer->getNumSamples() - 1;
        // The last sample must hold the ramp value of its own position, which shows that the
        // shortened buffer was filled right to its end. Channel 1 is used so that a mix-up with
        // channel 0 shows as well.
        EXPECT_EQ (buffer->getSample (1, last), ScriptedReader::valueAt (1, last));
    }
}

TEST (SharedAudio, ReaderRefusalsGiveAReason)
{
    struct Case
    {
        const char* name;
        int channels;
        juce::int64 length;
        double rate;
        int samplesPerFrame;
        juce::int64 maxSamples;
    };
    // Each row spoils one thing and keeps the rest valid, so the refusal can be pinned to it. In
    // the last row the length is 2147483648, one more than an int holds, and the limit is raised
    // out of the way so that it cannot be the cause.
    const Case cases[] = {
        {"no channels", 0, 1000, 44100.0, 1152, maxSharedAudioSamples},
        {"nine channels", 9, 1000, 44100.0, 1152, maxSharedAudioSamples},
        {"no rate", 2, 1000, 0.0, 1152, maxSharedAudioSamples},
        {"no frame size", 2, 1000, 44100.0, 0, maxSharedAudioSamples},
        {"empty", 2, 0, 44100.0, 1152, maxSharedAudioSamples},
        {"one past the limit", 2, 1001, 44100.0, 1152, 1000},
        {"past an int", 1, (juce::int64)std::numeric_limits<int>::max() + 1, 44100.0, 1152,
         std::numeric_limits<juce::int64>::max()},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScriptedReader reader (c.channels, c.length, c.rate);
        juce::String error;
        EXPECT_EQ (readAudioShared (reader, c.samplesPerFrame, c.maxSamples, &error), nullptr);
        EXPECT_TRUE (error.isNotEmpty());
    }

    // The largest values still accepted: 8 channels, and a length equal to the limit. The sound is
    // also shorter than one frame of 1152, which is no reason for refusal.
    ScriptedReader atLimit (8, 1000, 44100.0);
    // A successful read must clear text left from an earlier failure, so the string starts out
    // filled.
    juce::String error = "stale";
    const auto buffer = readAudioShared (atLimit, 1152, 1000, &error);
    ASSERT_NE (buffer, nullptr);
    EXPECT_EQ (buffer->getNumChannels(), 8);
    EXPECT_EQ (buffer->getNumSamples(), 1000);
    EXPECT_TRUE (error.isEmpty());
}

TEST (SharedAudio, ReaderFailingPartWayKeepsTheFramesBeforeTheFailure)
{
    struct Case
    {
        const char* name;
        juce::int64 length;
        juce::int64 failFrom;
        int failReadsLongerThan;
        int expected; // 0: empty handle
    };
    // What is kept are whole frames of 1152 before the failure. Sample 5000 lies in the fifth
    // frame, so 4 x 1152 = 4608 remain. With 3000 samples the last frame runs from 2304 to 3000
    // and its read reaches 2999, so 2304 remain. In the third row the read of 10000 in one call is
    // refused, but reads of up to 1152 succeed and nothing is lost.
    const Case cases[] = {
        {"fails at sample 5000", 10000, 5000, std::numeric_limits<int>::max(), 1152 * 4},
        {"fails in the first frame", 10000, 10, std::numeric_limits<int>::max(), 0},
        {"only the one-call read fails", 10000, -1, 1152, 10000},
        {"fails in the short last frame", 3000, 2999, std::numeric_limits<int>::max(), 2304},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScriptedReader reader (2, c.length, 48000.0);
        reader.failFrom = c.failFrom;
        reader.failReadsLongerThan = c.failReadsLongerThan;
        juce::String error;
        const auto buffer = readAudioShared (reader, 1152, maxSharedAudioSamples, &error);

        if (c.expected == 0)
        {
            EXPECT_EQ (buffer, nullptr);
            EXPECT_TRUE (error.isNotEmpty());
            continue;
        }

        ASSERT_NE (buffer, nullptr);
        ASSERT_EQ (buffer->getNumSamples(), c.expected);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < c.expected; i += 97)
                ASSERT_EQ (buffer->getSample (ch, i), ScriptedReader::valueAt (ch, i)) << ch << ", " << i;

        // The steps of 97 can miss the final sample, where a wrong cut would show, so it is
        // checked by itself.
        EXPECT_EQ (buffer->getSample (1, c.expected - 1), ScriptedReader::valueAt (1, c.expected - 1));
    }
}

TEST (SharedAudio, SharedBuffersTakeSamplesWithoutCopying)
{
    const auto made = makeSharedBuffer (3, 64);
    ASSERT_NE (made, nullptr);
    EXPECT_EQ (made->getNumChannels(), 3);
    EXPECT_EQ (made->getNumSamples(), 64);

    juce::AudioBuffer<float> source (2, 100);
    source.clear();
    source.setSample (1, 99, 0.25f);
    // The address is taken before the move. Finding the same address afterwards proves that the
    // storage was handed over, not copied.
    const float* samples = source.getReadPointer (1);
    const auto shared = makeSharedBufferFrom (std::move (source));
    EXPECT_EQ (shared->getReadPointer (1), samples);
    EXPECT_EQ (shared->getSample (1, 99), 0.25f);

    // Negative sizes count as zero and still give a buffer, not an empty handle.
    const auto none = makeSharedBuffer (-1, -5);
    EXPECT_EQ (none->getNumChannels(), 0);
    EXPECT_EQ (none->getNumSamples(), 0);
}

namespace
{
// Noise between -1 and 1 that is the same on each run for a given seed. One generator fills the
// channels in turn, so they differ from each other and a swap would be noticed.
juce::AudioBuffer<float> noiseBuffer (int channels, int length, juce::int64 seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (channels, length);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            buffer.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);

    return buffer;
}

// Compares exactly, without a tolerance. Sizes are compared first, so the sample loop never reads
// outside the smaller buffer.
bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;

    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample (c, i) != b.getSample (c, i))
                return false;

    return true;
}
} // namespace

TEST (SharedAudio, ResampleLengthsAndPlainCopies)
{
    struct Case
    {
        double from, to;
        int length;
        int expected;
        bool plainCopy;
    };
    // The expected length is length x to / from, rounded, and at least 1 for a sound that is not
    // empty: 1 x 8000 / 48000 = 0.17 would round to 0 and is kept at 1. Rates 0.4 Hz apart count
    // as equal and 0.7 Hz apart do not. A rate of 999 on either side gives back the source
    // unchanged.
    const Case cases[] = {
        {44100.0, 48000.0, 44100, 48000, false}, {48000.0, 44100.0, 48000, 44100, false},
        {44100.0, 48000.0, 1, 1, false},         {48000.0, 8000.0, 1, 1, false},  // rounds to none, kept at one
        {8000.0, 48000.0, 100, 600, false},      {44100.0, 22050.0, 3, 2, false}, // 1.5 rounds away from zero
        {44100.0, 44100.4, 1000, 1000, true},    {44100.0, 44100.7, 44100, 44101, false},
        {999.0, 48000.0, 500, 500, true},        {48000.0, 999.0, 500, 500, true},
        {44100.0, 44100.0, 10, 10, true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.from) + " to " + juce::String (c.to) + ", " + juce::String (c.length));
        const auto source = noiseBuffer (2, c.length, 7);
        const auto result = resampleBuffer (source, c.from, c.to);
        EXPECT_EQ (result.getNumChannels(), 2);
        EXPECT_EQ (result.getNumSamples(), c.expected);
        // This works both ways: a plain copy must equal the source exactly, and a real conversion
        // must not.
        EXPECT_EQ (sameSamples (result, source), c.plainCopy);
    }

    const juce::AudioBuffer<float> empty;
    // An empty source stays empty; the minimum of one sample does not apply to it.
    EXPECT_EQ (resampleBuffer (empty, 44100.0, 48000.0).getNumSamples(), 0);
}

TEST (SharedAudio, WholeRateTablesMatchTheKernelReadAtEachPosition)
{
    // Whole-number rates read their weights from a table of phases; a rate a hair
    // away from a whole number computes each weight at its position. They agree.
    const std::pair<double, double> rates[] = {
        {44100.0, 48000.0}, {48000.0, 44100.0}, {8000.0, 48000.0}, {96000.0, 44100.0}};
    const auto source = noiseBuffer (2, 6400, 5);

    for (const auto& [from, to] : rates)
    {
        SCOPED_TRACE (juce::String (from) + " to " + juce::String (to));
        const auto table = resampleBuffer (source, from, to);
        // At 48000 the factor adds about 5e-9 Hz, enough for the rate not to be a whole number in
        // a double. Over 6400 frames it moves the positions by less than 1e-9 of a frame, so the
        // lengths stay equal and any difference in the samples comes from how the weights were
        // made.
        const auto direct = resampleBuffer (source, from, to * (1.0 + 1.0e-13));
        ASSERT_EQ (table.getNumSamples(), direct.getNumSamples());

        float worst = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < table.getNumSamples(); ++i)
                worst = std::max (worst, std::abs (table.getSample (c, i) - direct.getSample (c, i)));
        EXPECT_LT (worst, 1.0e-5f);
        // Two silent results would agree perfectly, so the output must also have some level.
        EXPECT_GT (table.getMagnitude (0, table.getNumSamples()), 0.1f);
    }
}

TEST (SharedAudio, ResampleSharedHasItsOwnTolerances)
{
    const auto source = noiseBuffer (2, 4410, 11);

    // Here 0.7 Hz still counts as the same rate, while resampleBuffer converts at that distance.
    // The length cannot tell the two apart, as 4410 x 44100.7 / 44100 rounds to 4410 again, so the
    // samples are compared.
    const auto nearlySame = resampleShared (source, 44100.0, 44100.7);
    ASSERT_NE (nearlySame, nullptr);
    EXPECT_TRUE (sameSamples (*nearlySame, source));
    // Even when nothing is converted the result has its own storage, so it does not depend on the
    // life of the source.
    EXPECT_NE (nearlySame->getReadPointer (0), source.getReadPointer (0));

    const auto converted = resampleShared (source, 44100.0, 48000.0);
    ASSERT_NE (converted, nullptr);
    EXPECT_TRUE (sameSamples (*converted, resampleBuffer (source, 44100.0, 48000.0)));
    EXPECT_EQ (converted->getNumSamples(), 4800);

    // For rates this low resampleBuffer returns a plain copy, but resampleShared gives an empty
    // handle. Callers must check for it.
    EXPECT_EQ (resampleShared (source, 999.0, 48000.0), nullptr);
    EXPECT_EQ (resampleShared (source, 48000.0, 999.0), nullptr);
    // A source without channels or without samples also gives an empty handle.
    EXPECT_EQ (resampleShared (juce::AudioBuffer<float>(), 44100.0, 48000.0), nullptr);
    EXPECT_EQ (resampleShared (juce::AudioBuffer<float> (0, 100), 44100.0, 48000.0), nullptr);
    EXPECT_EQ (resampleShared (juce::AudioBuffer<float> (2, 0), 44100.0, 48000.0), nullptr);
}

TEST (SharedAudio, ResamplerPassesTheBandAndRejectsAliases)
{
    // Constant level: unity gain away from the ends, each channel on its own.
    juce::AudioBuffer<float> level (2, 8000);
    level.clear();
    juce::FloatVectorOperations::fill (level.getWritePointer (0), 0.5f, 8000);
    const auto up = resampleBuffer (level, 44100.0, 48000.0);

    // The 200 samples at each end are left out, because near the ends the kernel reaches past the
    // sound and the level is not constant there. Channel 1 must be exactly 0, so not even a trace
    // of channel 0 may leak into it.
    for (int i = 200; i < up.getNumSamples() - 200; i += 13)
    {
        ASSERT_NEAR (up.getSample (0, i), 0.5f, 1.0e-3f) << i;
        ASSERT_EQ (up.getSample (1, i), 0.0f) << i;
    }

    // A 12 kHz tone taken from 48 kHz down to 16 kHz lies above the new Nyquist
    // frequency: it must not fold back to 4 kHz.
    juce::AudioBuffer<float> tone (1, 48000);

    for (int i = 0; i < 48000; ++i)
        tone.setSample (0, i, (float)std::sin (juce::MathConstants<double>::twoPi * 12000.0 * i / 48000.0));

    const auto down = resampleBuffer (tone, 48000.0, 16000.0);
    ASSERT_EQ (down.getNumSamples(), 16000);
    // The tone's own RMS is 0.7071, and a thousandth of it is 60 dB down. The window from 1000 to
    // 15000 leaves out the ends, where the tone starts and stops abruptly.
    EXPECT_LT (down.getRMSLevel (0, 1000, 14000), 0.7071f * 1.0e-3f);
}

TEST (SharedAudio, ResamplerMatchesSoxVeryHighQualityBelow18kHz)
{
    if (!haveTools ({"sox"}))
        GTEST_SKIP() << "needs sox";

    // Seventeen tones from 100 Hz to 17.9 kHz, each at amplitude 0.05, two seconds at 44.1 kHz.
    constexpr double sourceRate = 44100.0, targetRate = 48000.0;
    constexpr int length = 88200;
    std::vector<double> tones;

    // Gives 16 tones, from 100 up to 16600 Hz; the one at 17900 Hz is added by hand below.
    for (double f = 100.0; f < 17000.0; f += 1100.0)
        tones.push_back (f);

    tones.push_back (17900.0);

    juce::AudioBuffer<float> input (1, length);

    for (int i = 0; i < length; ++i)
    {
        double sum = 0.0;

        // Each tone starts at its own phase of k radians, so the peaks do not all line up. Even if
        // they did, 17 x 0.05 = 0.85 stays below full scale and nothing clips.
        for (size_t k = 0; k < tones.size(); ++k)
            sum += 0.05 * std::sin (juce::MathConstants<double>::twoPi * tones[k] * i / sourceRate + (double)k);

        input.setSample (0, i, (float)sum);
    }

    rig::TempFolder temp;
    const auto inFile = temp / "tones.wav";
    const auto outFile = temp / "tones-48k.wav";
    {
        // The block ends the writer's life before sox opens the file. Its destructor finishes the
        // header and flushes the data, so without the block sox could see an incomplete WAV.
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (inFile), sourceRate, 1, 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (input, 0, length));
    }

    bool ok = false;
    // Float output keeps rounding to integers out of the reference, so the difference measured
    // below belongs to the resamplers.
    runTool ({"sox", "-V1", inFile.getFullPathName(), "-e", "floating-point", "-b", "32", outFile.getFullPathName(),
              "rate", "-v", "48000"},
             ok);
    ASSERT_TRUE (ok);

    const auto reference = readFile (outFile);
    ASSERT_NE (reference, nullptr);
    const auto ours = resampleBuffer (input, sourceRate, targetRate);
    ASSERT_EQ (ours.getNumSamples(), reference->getNumSamples());

    // Spectra of one windowed stretch from the middle: the difference (ours minus sox)
    // must stay 60 dB below the level of one tone in every bin under 16 kHz, and 50 dB
    // below it up to 18 kHz, where the 24-crossing kernel starts to droop (0.03 dB).
    constexpr int order = 15, size = 1 << order;
    const int start = ours.getNumSamples() / 2 - size / 2;
    juce::dsp::FFT fft (order);
    // The window is not normalised. That changes nothing in the result, because both spectra use
    // the same window and only their ratio is judged.
    juce::dsp::WindowingFunction<float> window ((size_t)size, juce::dsp::WindowingFunction<float>::blackmanHarris,
                                                false);
    const auto spectrum = [&] (auto sampleAt)
    {
        // The frequency-only transform works in place and needs room for twice its size, though
        // only the first half is filled. Afterwards just the bins from 0 to half the sample rate
        // are kept.
        std::vector<float> data (2 * (size_t)size, 0.0f);

        for (int i = 0; i < size; ++i)
            data[(size_t)i] = sampleAt (start + i);

        window.multiplyWithWindowingTable (data.data(), (size_t)size);
        fft.performFrequencyOnlyForwardTransform (data.data());
        data.resize ((size_t)size / 2 + 1);
        return data;
    };

    const auto referenceSpectrum = spectrum ([&] (int i) { return reference->getSample (0, i); });
    // The subtraction is done on the samples, before the transform, so errors in phase or timing
    // count too. Subtracting the two magnitude spectra would hide them.
    const auto differenceSpectrum =
        spectrum ([&] (int i) { return ours.getSample (0, i) - reference->getSample (0, i); });

    // The tones all have the same amplitude, so the highest bin stands for the level of one tone.
    const float toneLevel = *std::max_element (referenceSpectrum.begin(), referenceSpectrum.end());
    ASSERT_GT (toneLevel, 0.0f);

    // Starts at 1 to leave out the constant part in bin 0.
    for (int bin = 1; bin * targetRate / size < 18000.0; ++bin)
    {
        // The small added term keeps the logarithm finite where the difference is exactly 0,
        // giving -240 dB.
        const double db = 20.0 * std::log10 (differenceSpectrum[(size_t)bin] / toneLevel + 1.0e-12);
        const double limit = bin * targetRate / size < 16000.0 ? -60.0 : -50.0;
        ASSERT_LT (db, limit) << "at " << bin * targetRate / size << " Hz";
    }
}

TEST (SharedAudio, InterpolateCubicFollowsCatmullRom)
{
    // The textbook form of the Catmull-Rom spline through p1 and p2.
    const auto textbook = [] (const std::vector<float>& t, double x)
    {
        const int n = (int)t.size();
        const int i = (int)std::floor (x);
        const double u = x - i;
        // Neighbours beyond the table repeat its edge entry. Just past the end the curve therefore
        // still bends before it settles: at 6.5 the entries are 2, -0.25, -0.25, -0.25 and the
        // result is about -0.39, not -0.25.
        const auto at = [&] (int k) { return (double)t[(size_t)juce::jlimit (0, n - 1, k)]; };
        const double p0 = at (i - 1), p1 = at (i), p2 = at (i + 1), p3 = at (i + 2);
        return 0.5 * (2.0 * p1 + (p2 - p0) * u + (2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3) * u * u +
                      (3.0 * p1 - p0 - 3.0 * p2 + p3) * u * u * u);
    };

    const std::vector<float> table{0.0f, 1.0f, 0.0f, -1.0f, 0.5f, 2.0f, -0.25f};
    const int n = (int)table.size();

    struct Case
    {
        double position;
        double expected;
    };
    // At 1.5 the four entries are 0, 1, 0, -1 and u is 0.5, so 0.5 x (2 + 0 - 1 + 0.25) = 0.625.
    // The positions of 1e12 lie outside the range of an int, so the position has to be limited
    // before it is turned into an index.
    const Case cases[] = {
        {1.5, 0.625}, // worked by hand
        {0.0, 0.0},    {1.0, 1.0},      {3.0, -1.0},
        {6.0, -0.25},  {-3.7, 0.0}, // far before the start or past the end, the edge entry repeats
        {9.25, -0.25}, {1.0e12, -0.25}, {-1.0e12, 0.0},
    };

    for (const auto& c : cases)
        EXPECT_NEAR (interpolateCubic (table.data(), n, c.position), c.expected, 1.0e-6) << c.position;

    // The step is a sixteenth, exact in binary, so the loop meets the whole positions exactly as
    // well as those between them, from one before the first entry to past the last.
    for (double x = -1.0; x < n + 1.0; x += 0.0625)
        EXPECT_NEAR (interpolateCubic (table.data(), n, x), textbook (table, x), 1.0e-5) << x;

    // A straight line comes back exactly between its points.
    const std::vector<float> line{1.0f, 2.0f, 3.0f, 4.0f, 5.0f};
    EXPECT_NEAR (interpolateCubic (line.data(), 5, 2.25), 3.25f, 1.0e-6f);

    const float single = 0.75f;
    // With a single entry all four neighbours are the same value, and it must come back exactly.
    EXPECT_EQ (interpolateCubic (&single, 1, 0.4), 0.75f);
    // No entries or no table gives 0. For a position that is not a number only a finite result is
    // asked for, not a particular one.
    EXPECT_EQ (interpolateCubic (table.data(), 0, 1.0), 0.0f);
    EXPECT_EQ (interpolateCubic (nullptr, 4, 1.0), 0.0f);
    EXPECT_TRUE (std::isfinite (interpolateCubic (table.data(), n, std::nan (""))));
}

TEST (SharedAudio, Mp3FrameSizeFromHeaderBytes)
{
    using Bytes = std::vector<juce::uint8>;
    const Bytes mpeg1Layer3{0xff, 0xfb, 0x90, 0x00};
    const Bytes mpeg2Layer3{0xff, 0xf3, 0x90, 0x00};
    const Bytes mpeg25Layer3{0xff, 0xe3, 0x90, 0x00};
    const Bytes layer1{0xff, 0xff, 0x90, 0x00};
    const Bytes layer2{0xff, 0xfd, 0x90, 0x00};

    // The gap of zero bytes follows every part, the last one included, so a header is not the very
    // end of the data.
    const auto join = [] (std::initializer_list<Bytes> parts, size_t gap = 0)
    {
        Bytes out;

        for (auto& part : parts)
        {
            out.insert (out.end(), part.begin(), part.end());
            out.insert (out.end(), gap, 0x00);
        }

        return out;
    };

    // An ID3v2 tag of a given body size (synch-safe), the body filled with a decoy header.
    const auto id3 = [&] (size_t body, juce::uint8 fourth = 0x04)
    {
        // Each size byte carries 7 bits: a body of 200 is written as 0, 0, 1, 72, since 1 x 128 +
        // 72 = 200. The size leaves out these ten bytes.
        Bytes out{'I',
                  'D',
                  '3',
                  fourth,
                  0x00,
                  0x00,
                  (juce::uint8) ((body >> 21) & 0x7f),
                  (juce::uint8) ((body >> 14) & 0x7f),
                  (juce::uint8) ((body >> 7) & 0x7f),
                  (juce::uint8) (body & 0x7f)};

        // The body repeats an MPEG-2 Layer III header, so a scan that enters the tag instead of
        // skipping it answers 576.
        for (size_t i = 0; i < body; ++i)
            out.push_back (mpeg2Layer3[i % 4]);

        return out;
    };

    // Zeros up to the offset, then the header, which ends the block.
    const auto headerAt = [] (size_t offset, const Bytes& header)
    {
        Bytes out (offset + header.size(), 0x00);
        std::copy (header.begin(), header.end(), out.begin() + (std::ptrdiff_t)offset);
        return out;
    };

    const auto truncated = [] (Bytes bytes, size_t size)
    {
        bytes.resize (size);
        return bytes;
    };

    struct Case
    {
        const char* name;
        Bytes bytes;
        int expected;
    };
    const Case cases[] = {
        {"MPEG-1 Layer III", join ({mpeg1Layer3}, 4), 1152},
        {"MPEG-2 Layer III", join ({mpeg2Layer3}, 4), 576},
        {"MPEG-2.5 Layer III", join ({mpeg25Layer3}, 4), 576},
        {"Layer I", join ({layer1}, 4), 384},
        {"Layer II", join ({layer2}, 4), 1152},
        {"after leading junk", join ({Bytes (100, 0x12), layer1}, 4), 384},
        {"reserved version skipped", join ({{0xff, 0xeb, 0x90, 0x00}, layer1}, 4), 384},
        {"no layer skipped", join ({{0xff, 0xf9, 0x90, 0x00}, layer1}, 4), 384},
        {"free bit rate skipped", join ({{0xff, 0xf3, 0x00, 0x00}, layer1}, 4), 384},
        {"bad bit rate skipped", join ({{0xff, 0xf3, 0xf0, 0x00}, layer1}, 4), 384},
        {"reserved rate skipped", join ({{0xff, 0xf3, 0x9c, 0x00}, layer1}, 4), 384},
        {"short sync skipped", join ({{0xff, 0xd3, 0x90, 0x00}, layer1}, 4), 384},
        {"ID3 tag skipped", join ({id3 (200), layer1}, 4), 384},
        {"not a tag when the fourth byte is 0xff", join ({id3 (200, 0xff)}, 4), 576},
        {"tag larger than the data", truncated (id3 (4000), 2000), 1152},
        {"header at the last place scanned", join ({id3 (20), headerAt (65532, layer1), Bytes (4)}), 384},
        {"header one byte past the scan", join ({id3 (20), headerAt (65533, layer1), Bytes (4)}), 1152},
        {"no header", Bytes (5000, 0x00), 1152},
        {"three bytes", {0xff, 0xf3, 0x90}, 1152},
    };

    for (const auto& c : cases)
        EXPECT_EQ (mp3SamplesPerFrame (c.bytes.data(), c.bytes.size()), c.expected) << c.name;

    // A null pointer gives the fallback even when the size given is not 0.
    EXPECT_EQ (mp3SamplesPerFrame (nullptr, 100), 1152);

    rig::TempFolder temp;
    EXPECT_EQ (readMp3SamplesPerFrame (temp / "missing.mp3"), 1152);

    const auto bytes = join ({id3 (10), layer1}, 4);
    const auto file = temp / "tiny.mp3";
    ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
    EXPECT_EQ (readMp3SamplesPerFrame (file), 384);

    // Only the first 65536 bytes of a file are looked at.
    const auto late = headerAt (70000, layer1);
    ASSERT_TRUE (file.replaceWithData (late.data(), late.size()));
    EXPECT_EQ (readMp3SamplesPerFrame (file), 1152);
}

TEST (SharedAudio, SoundFilesAreToldByExtension)
{
    struct Case
    {
        const char* name;
        bool expected;
    };
    // Case does not matter, both kinds of slash separate folders, and only the last extension of
    // the file name counts. A dot in a folder name is no extension, nor is the one in a path that
    // ends in a slash.
    const Case cases[] = {
        {"take.WAV", true},
        {"c:\\loops\\loop.Opus", true},
        {"/home/me/loops/loop.Opus", true},
        {"a.aif", true},
        {"a.aiff", true},
        {"a.flac", true},
        {"a.ogg", true},
        {"a.mp3", true},
        {"a.AIFC", true},
        {"a.mp2", true},
        {"a.w64", true},
        {"a.caf", true},
        {"a.m4a", true},
        {"c:\\my.folder\\noext", false},
        {"/home/me/my.folder/noext", false},
        {"/home/me/my.wav/", false},
        {"clip.mp4", false},
        {"clip.wav.txt", false},
        {"clip.", false},
        {"noext", false},
        {"", false},
        {"clip.wave", false},
    };

    for (const auto& c : cases)
        EXPECT_EQ (isImportedSoundFile (c.name), c.expected) << c.name;
}

// A conversion made a block at a time, each block given only the source frames the resampler
// names for it, gives the samples of the conversion of the whole sound.
TEST (SharedAudio, ResamplerInBlocksGivesTheWholeConversion)
{
    struct Case
    {
        double from, to;
        int frames;
    };
    // 44100.5 is not a whole rate, so its weights are computed at each position instead of being
    // read from the table. The sound of 5 frames is there so that both of its ends lie close to
    // every output sample.
    for (const auto& c : {Case{48000.0, 44100.0, 100003}, Case{44100.0, 48000.0, 90001}, Case{96000.0, 48000.0, 70001},
                          Case{22050.0, 48000.0, 40001}, Case{44100.5, 48000.0, 50001}, Case{48000.0, 44100.0, 5}})
    {
        SCOPED_TRACE (juce::String (c.from) + " to " + juce::String (c.to));
        juce::AudioBuffer<float> source (2, c.frames);
        juce::Random random (3);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < c.frames; ++i)
                source.setSample (ch, i, random.nextFloat() - 0.5f);
        const auto whole = resampleBuffer (source, c.from, c.to);

        SoundResampler resampler (c.frames, c.from, c.to);
        ASSERT_TRUE (resampler.converts());
        ASSERT_EQ (resampler.getOutputFrames(), whole.getNumSamples());
        juce::AudioBuffer<float> blocks (2, whole.getNumSamples());
        // The block lengths run 1, 6, 31, 156, 781, 3906, 1529 and so on, never below 1 or above
        // 9001, so block edges fall at uneven places. The position moves on by the old step before
        // the next one is worked out.
        for (juce::int64 at = 0, step = 1; at < resampler.getOutputFrames(); at += step, step = step * 5 % 9001 + 1)
        {
            // The last block is cut to the frames that are left.
            const auto count = (int)std::min (step, resampler.getOutputFrames() - at);
            const auto needed = resampler.sourceFramesFor (at, at + count);
            // The range named must lie within the sound even for blocks at its ends, because the
            // copy below reads the source at exactly these frames.
            ASSERT_GE (needed.getStart(), 0);
            ASSERT_LE (needed.getEnd(), c.frames);
            // Only the named frames, with NaN around them: a read past them shows.
            std::vector<float> window ((size_t)needed.getLength() + 64, std::numeric_limits<float>::quiet_NaN());
            // 32 NaN values stand on each side of the named frames. A NaN that enters a sum makes
            // the result NaN, which the final comparison with the whole conversion would show.
            std::vector<float> other (window);
            for (juce::int64 k = 0; k < needed.getLength(); ++k)
            {
                window[(size_t)(32 + k)] = source.getSample (0, (int)(needed.getStart() + k));
                other[(size_t)(32 + k)] = source.getSample (1, (int)(needed.getStart() + k));
            }
            // The pointers refer to the first named frame, not to frame 0 of the sound, and
            // process is told which frame that is by needed.getStart(). The output pointers are
            // likewise already moved to the block's place.
            const float* from[] = {window.data() + 32, other.data() + 32};
            float* out[] = {blocks.getWritePointer (0, (int)at), blocks.getWritePointer (1, (int)at)};
            resampler.process (from, needed.getStart(), 2, out, at, count);
        }
        // The bytes must be identical, so a caller may choose any block lengths without changing
        // the sound.
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (std::memcmp (blocks.getReadPointer (ch), whole.getReadPointer (ch),
                                    (size_t)whole.getNumSamples() * sizeof (float)),
                       0);
    }
    // Rates 0.3 Hz apart count as the same, as they do for resampleBuffer.
    EXPECT_FALSE (SoundResampler (1000, 48000.0, 48000.3).converts());
}
