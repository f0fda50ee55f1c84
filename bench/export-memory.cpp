// The memory a long export takes beside sox doing the same work: a clip of `seconds` (600 by
// default) stereo at 48 kHz, held as the program holds a stored clip (its samples in a file of
// their own, mapped, nothing of it resident), exported through the export job; each export runs
// in a child process of its own that reads its resident memory every 5 ms, and prints the peak
// above what it held before the export began. The tool's figure is its whole peak (its maximum
// resident set), which a streaming tool keeps at a few megabytes.
//
//   bench-export-memory [seconds]
// (needs sox, lame and ffmpeg on PATH). Each row runs once: memory does not vary from run to run as time does.
#include "app/audio-formats.h"
#include "app/shared-audio.h"
#include "bench-jobs.h"
#include "clips/clip-export.h"
#include "fx/master-chain-settings.h"
#include "process-probe.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace
{
long long residentKilobytes()
{
    std::ifstream status ("/proc/self/status");
    for (std::string line; std::getline (status, line);)
        if (line.rfind ("VmRSS:", 0) == 0)
            return std::atoll (line.c_str() + 6);
    return -1;
}

ClipJob jobFor (const std::string& row)
{
    ClipJob job = row == "render" || row == "render-normalize" ? reverbEqCompJob() : ClipJob{};
    job.name = "bench";
    const auto limiter = parseMasterSettings ("chain2|1|-14|img:0:1:0:0.5:8:0|4:1:0;-3");
    if (row == "flac")
    {
        job.formatIndex = 2;
        job.bitDepth = 16;
        job.master = limiter;
    }
    else if (row == "mp3")
    {
        job.formatIndex = 4;
        job.bitDepth = 16;
    }
    else if (row == "normalize" || row == "render-normalize")
    {
        job.normalize = true;
        job.bitDepth = 24;
    }
    else if (row == "rate-dither")
    {
        job.outputRate = 44100.0;
        job.bitDepth = 16;
        job.dither = 2;
    }
    else if (row == "ogg")
        job.formatIndex = 3;
    else if (row == "opus")
    {
        job.formatIndex = 5;
        job.master = limiter;
    }
    return job;
}

// The child: the clip held as a stored clip, then one export; prints "<rest kB> <peak kB> <ms>".
int runChild (const std::string& row, const std::string& input, const std::string& folder)
{
    juce::AudioFormatManager formats;
    registerAudioFormats (formats);
    auto reader = createFileReader (formats, juce::File (input));
    if (reader == nullptr)
        return 1;
    const juce::File sounds (folder + "/sounds");
    sounds.createDirectory();
    auto job = jobFor (row);
    job.sampleRate = reader->sampleRate;
    job.audio = readAudioIntoFiles (*reader, sounds);
    reader.reset();
    if (job.audio == nullptr || !isFileBacked (job.audio))
        return 1;
    const juce::File saved (folder + "/saved");
    saved.createDirectory();
    job.saveFolder = saved.getFullPathName();

    const auto rest = residentKilobytes();
    std::atomic<bool> done{false};
    std::atomic<long long> peak{rest};
    std::thread watch (
        [&]
        {
            while (!done)
            {
                peak = std::max (peak.load(), residentKilobytes());
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }
        });
    const auto t0 = std::chrono::steady_clock::now();
    const auto result = saveClipFile (job);
    const double ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - t0).count();
    done = true;
    watch.join();
    peak = std::max (peak.load(), residentKilobytes());
    if (!result.ok)
    {
        std::fprintf (stderr, "%s\n", result.error.toRawUTF8());
        return 1;
    }
    std::printf ("%lld %lld %.0f\n", rest, peak.load(), ms);
    return 0;
}

// Runs a command to its end; its peak resident set in kB, or -1.
long long peakOf (const std::vector<std::string>& command, std::string* output = nullptr)
{
    int out[2];
    if (::pipe (out) != 0)
        return -1;
    const pid_t pid = probe::spawn (command[0], {command.begin() + 1, command.end()}, {}, out[1]);
    ::close (out[1]);
    const auto text = probe::readToEnd (out[0]);
    int status = 0;
    struct rusage usage
    {
    };
    if (::wait4 (pid, &status, 0, &usage) != pid || !WIFEXITED (status) || WEXITSTATUS (status) != 0)
        return -1;
    if (output != nullptr)
        *output = text;
    return usage.ru_maxrss;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc == 5 && std::string (argv[1]) == "--child")
        return runChild (argv[2], argv[3], argv[4]);

    const int seconds = argc > 1 ? std::max (1, std::atoi (argv[1])) : 600;
    char folder[] = "/tmp/export-memory-XXXXXX";
    if (::mkdtemp (folder) == nullptr)
        return 2;
    const std::string base (folder), input = base + "/in.wav";
    if (peakOf ({"sox", "-R", "-n", "-r", "48000", "-c", "2", "-e", "floating-point", "-b", "32", input, "synth",
                 std::to_string (seconds), "sine", "220-880", "pinknoise", "gain", "-9"}) < 0)
    {
        std::fprintf (stderr, "could not make the input with sox\n");
        return 1;
    }
    peakOf ({"sox", input, "-b", "16", base + "/in16.wav"});
    struct Row
    {
        const char* name;
        std::string ours;
        std::vector<std::string> tool;
    };
    const std::vector<Row> rows = {
        {"render reverb + EQ + compressor to WAV",
         "render",
         {"sox", input, base + "/sox.wav", "reverb", "30", "equalizer", "1000", "1q", "3", "compand", "0.012,0.14",
          "6:-18,-18,-6", "0"}},
        {"FLAC 16 bit through the master limiter",
         "flac",
         {"sox", input, "-b", "16", base + "/sox.flac", "gain", "-3"}},
        {"MP3 320 kbit/s (lame, from 16 bits)",
         "mp3",
         {"lame", "--quiet", "-b", "320", base + "/in16.wav", base + "/lame.mp3"}},
        {"Normalize to a 24-bit WAV", "normalize", {"sox", input, "-b", "24", base + "/sox.wav", "gain", "-n"}},
        {"reverb + EQ + compressor, then Normalize",
         "render-normalize",
         {"sox", input, "-b", "24", base + "/sox.wav", "reverb", "30", "equalizer", "1000", "1q", "3", "compand",
          "0.012,0.14", "6:-18,-18,-6", "0", "gain", "-n"}},
        {"44.1 kHz 16 bit with triangular dither",
         "rate-dither",
         {"sox", input, "-b", "16", base + "/sox.wav", "rate", "44100", "dither"}},
        {"Ogg Vorbis quality 8", "ogg", {"sox", input, "-C", "8", base + "/sox.ogg"}},
        {"Opus 320 kbit/s through the master limiter (ffmpeg)",
         "opus",
         {"ffmpeg", "-v", "quiet", "-y", "-i", input, "-c:a", "libopus", "-b:a", "320k", base + "/tool.opus"}},
    };
    const auto self = probe::besideBuild ("bench-export-memory", true);
    std::printf ("%d s of stereo at 48 kHz (%.0f MB of float samples)\n", seconds, seconds * 48000.0 * 8 / 1e6);
    std::printf ("%-52s %14s %10s %12s\n", "export", "above rest", "time", "tool's peak");
    bool ok = true;
    for (const auto& row : rows)
    {
        const auto work = base + "/" + row.ours;
        ::mkdir (work.c_str(), 0700);
        std::string text;
        const auto childPeak = peakOf ({self, "--child", row.ours, input, work}, &text);
        long long rest = 0, peak = 0;
        double ms = 0.0;
        const bool read = childPeak >= 0 && std::sscanf (text.c_str(), "%lld %lld %lf", &rest, &peak, &ms) == 3;
        const auto soxPeak = peakOf (row.tool);
        ok = ok && read;
        std::printf ("%-52s %11.1f MB %8.0fms ", row.name, read ? (peak - rest) / 1024.0 : -1.0, ms);
        if (soxPeak >= 0)
            std::printf ("%9.1f MB\n", soxPeak / 1024.0);
        else
            std::printf ("%12s\n", "n/a");
        std::system (("rm -rf '" + work + "'").c_str());
    }
    std::system (("rm -rf '" + base + "'").c_str());
    return ok ? 0 : 1;
}
