// Time from a capture's "end" message to its clip being ready in the list, for a 3-minute
// MP3 sent by the page in 24576-byte chunks, beside ffmpeg decoding the same
// file to 32-bit floats. Prints both medians and their ratio.
#include "platform/process-runner.h"
#include "ready-rows.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace
{
// Builds a test MP3 with sox and lame in a temporary folder, cuts it into Base64 messages, then in
// each round times a new CaptureAssembler's end call and an ffmpeg decode of the same file. The
// external tools go through runQuiet, which discards their output and reports success only for a
// process that started, finished in time and exited with 0. Once the folder exists, each return
// from main deletes it first.
bool runQuiet (const juce::StringArray& arguments, int timeoutMs = 120000)
{
    platform::ProcessRunner::Options o;
    o.arguments = arguments;
    o.stdoutMode = platform::ProcessRunner::Output::discard;
    o.stderrMode = platform::ProcessRunner::Output::discard;
    const auto r = platform::ProcessRunner::run (o, timeoutMs);
    return r.started && !r.timedOut && r.exitCode == 0;
}

// Takes a copy, so sorting leaves the caller's order alone. The vector must not be empty; five
// values give index 2, the middle one, and an even count gives the upper of the two middle values.
double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v[v.size() / 2];
}
} // namespace

int main()
{
    const auto folder = juce::File::createTempFile ("page-capture-bench");
    folder.createDirectory();
    const auto wav = folder.getChildFile ("x.wav");
    const auto mp3 = folder.getChildFile ("x.mp3");
    // Makes 180 seconds of stereo, a 220 to 880 Hz sweep on one channel and a steady 330 Hz on the
    // other. At 192 kbit/s the MP3 comes to about 4.3 MB.
    if (!runQuiet ({"sox", "-R", "-n", "-r", "44100", "-c", "2", "-b", "16", wav.getFullPathName(), "synth", "180",
                    "sine", "220-880", "sine", "330", "gain", "-6"}) ||
        !runQuiet ({"lame", "--quiet", "-b", "192", wav.getFullPathName(), mp3.getFullPathName()}))
    {
        std::fprintf (stderr, "could not make the MP3 with sox and lame\n");
        folder.deleteRecursively();
        return 1;
    }

    juce::MemoryBlock bytes;
    mp3.loadFileAsData (bytes);

    // The page's messages, made once: Base64 work is the page's, not the host's "end".
    std::vector<juce::var> chunks;
    // 24576 divides by 3, so each full chunk encodes to 32768 characters without padding. The min
    // below shortens the last chunk to the bytes that remain.
    for (size_t off = 0, seq = 0; off < bytes.getSize(); off += 24576, ++seq)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("id", "c1");
        o->setProperty ("seq", (int)seq);
        o->setProperty ("b64", juce::Base64::toBase64 (static_cast<const char*> (bytes.getData()) + off,
                                                       std::min<size_t> (24576, bytes.getSize() - off)));
        // The var takes a counted reference to the object, so nothing here deletes it. The same
        // messages are reused in each round.
        chunks.push_back (juce::var (o));
    }

    constexpr int rounds = 5;
    std::vector<double> hostMs, ffmpegMs;
    int samples = 0;
    for (int round = 0; round < rounds; ++round)
    {
        // The list holds one earlier clip, so the duplicate test has a sound to compare against.
        ReadyRows rows;
        rows.sounds = folder; // the session folder the program decodes captures into
        rows.addEarlierClip();
        page::CaptureAssembler assembler (rows);
        auto* begin = new juce::DynamicObject();
        begin->setProperty ("id", "c1");
        begin->setProperty ("format", "file");
        begin->setProperty ("name", "bench");
        begin->setProperty ("mime", "audio/mpeg");
        assembler.begin (juce::var (begin), 1);
        for (auto& c : chunks)
            assembler.chunk (c, 1);

        auto* end = new juce::DynamicObject();
        end->setProperty ("id", "c1");
        end->setProperty ("count", (int)chunks.size());
        // Beginning, feeding the chunks and building the end message all happen before the clock
        // starts, so only the end call is measured.
        const auto t0 = std::chrono::steady_clock::now();
        assembler.end (juce::var (end));
        const auto t1 = std::chrono::steady_clock::now();
        // Checked straight after end returns, with no wait, so the clip must be in the list by
        // then for the round to count.
        if (rows.last == nullptr)
        {
            std::fprintf (stderr, "the capture did not decode: %s\n", rows.states["c1"].toRawUTF8());
            folder.deleteRecursively();
            return 1;
        }
        samples = rows.last->getNumSamples();
        hostMs.push_back (std::chrono::duration<double, std::milli> (t1 - t0).count());

        // This span includes starting the ffmpeg process as well as the decode, whose samples go
        // to a discarded stdout.
        const auto f0 = std::chrono::steady_clock::now();
        if (!runQuiet ({"ffmpeg", "-v", "quiet", "-i", mp3.getFullPathName(), "-f", "f32le", "-"}))
        {
            std::fprintf (stderr, "ffmpeg failed\n");
            folder.deleteRecursively();
            return 1;
        }
        ffmpegMs.push_back (std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - f0).count());
    }

    const double host = median (hostMs), ffmpeg = median (ffmpegMs);
    std::printf ("3-minute MP3 (%zu bytes, %zu chunks, %d samples per channel)\n", bytes.getSize(), chunks.size(),
                 samples);
    std::printf ("end -> clip ready: %.1f ms (median of %d)\n", host, rounds);
    std::printf ("ffmpeg -i x.mp3 -f f32le -: %.1f ms (median of %d)\n", ffmpeg, rounds);
    // Below 1 the host was faster: 150 ms against 300 ms prints 0.50.
    std::printf ("ratio host / ffmpeg: %.2f\n", host / ffmpeg);
    folder.deleteRecursively();
    return 0;
}
