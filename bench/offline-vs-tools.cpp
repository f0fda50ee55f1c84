// Each offline path of Tundrel beside the command-line tool a user would reach for instead,
// on the same file, alternating ours and the tool over several rounds. Prints the median of
// each, the ratio ours / tool (at or below 1: we are at least as fast) and the same ratio of CPU
// time (user and system, all of ours against the tool's process): what the time's ratio comes
// to on a machine with no core to spare.
//   bench-offline-vs-tools [rounds] [words]   rounds default 5; words picks the rows whose name holds them
// (needs sox, flac, lame and ffmpeg on PATH).
// The last rows compare whole processes (our render program against sox), so start-up cost shows.

#include "analysis/sound-file-writers.h"
#include "app/atomic-file.h"
#include "app/audio-formats.h"
#include "app/shared-audio.h"
#include "bench-jobs.h"
#include "clips/clip-export.h"
#include "clips/clip-list-ops.h"
#include "clips/clip-render.h"
#include "fx/master-chain-settings.h"
#include "platform/process-runner.h"
#include "ready-rows.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <sys/resource.h>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

double millisecondsSince (Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - t0).count();
}

// A path's time in milliseconds, or -1 when it failed.
using TimedPath = std::function<double()>;

TimedPath timed (std::function<bool()> run)
{
    return [run]
    {
        const auto t0 = Clock::now();
        return run() ? millisecondsSince (t0) : -1.0;
    };
}

double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

bool runQuiet (const juce::StringArray& arguments)
{
    platform::ProcessRunner::Options o;
    o.arguments = arguments;
    o.stdoutMode = platform::ProcessRunner::Output::discard;
    o.stderrMode = platform::ProcessRunner::Output::discard;
    const auto r = platform::ProcessRunner::run (o, 300000);
    return r.started && !r.timedOut && r.exitCode == 0;
}

SharedAudioBuffer readFile (const juce::File& file, double& rate)
{
    juce::AudioFormatManager formats;
    registerAudioFormats (formats);
    auto reader = createFileReader (formats, file);
    if (reader == nullptr)
        return {};
    rate = reader->sampleRate;
    return readAudioShared (*reader);
}

// The road of the export button from a file: the file read as a clip's sound (which the clip
// list goes on holding), then the job's devices and the writer, into an empty save folder.
bool exportFileThroughJob (const juce::File& in, const juce::File& folder, ClipJob job)
{
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false))
        f.deleteFile(); // as sox truncates the file it overwrites
    const auto t0 = Clock::now();
    const auto sound = readFile (in, job.sampleRate);
    if (sound == nullptr)
        return false;
    const double tr = millisecondsSince (t0);
    job.audio = sound;
    job.name = "ours";
    job.saveFolder = folder.getFullPathName();
    const bool ok = saveClipFile (job).ok;
    std::fprintf (stderr, "read %.1f save %.1f\n", tr, millisecondsSince (t0) - tr);
    return ok;
}

// The FLAC export as it ran before our own writer: JUCE's FLAC writer at its quality option 5
// (which loosens the level's stereo coding), fed rounded left-justified integers in blocks of
// 8192, through the atomic writer.
bool formerFlacExport (const juce::AudioBuffer<float>& audio, double rate, const juce::File& file)
{
    AtomicFile target (file, 0666);
    if (!target.openedOk())
        return false;
    {
        juce::FlacAudioFormat flac;
        std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (
            target.createStream().release(), rate, (unsigned int)audio.getNumChannels(), 16, {}, 5));
        if (writer == nullptr)
            return false;
        constexpr int block = 8192;
        std::vector<int> data ((size_t)audio.getNumChannels() * block);
        std::vector<const int*> pointers ((size_t)audio.getNumChannels() + 1, nullptr);
        for (int c = 0; c < audio.getNumChannels(); ++c)
            pointers[(size_t)c] = data.data() + (size_t)c * block;
        for (int start = 0; start < audio.getNumSamples(); start += block)
        {
            const int n = std::min (block, audio.getNumSamples() - start);
            for (int c = 0; c < audio.getNumChannels(); ++c)
            {
                const float* in = audio.getReadPointer (c, start);
                int* out = data.data() + (size_t)c * block;
                for (int i = 0; i < n; ++i)
                    out[i] = (int)juce::jlimit (-32768.0, 32767.0, std::round ((double)in[i] * 32768.0)) * 65536;
            }
            if (!writer->write (pointers.data(), n))
                return false;
        }
    }
    return target.commit();
}

juce::var object (std::initializer_list<std::pair<const char*, juce::var>> fields)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [key, value] : fields)
        o->setProperty (key, value);
    return juce::var (o);
}

// Milliseconds from "end" to the clip in the list; the chunks before it are the page's work.
double captureEndToReady (const std::vector<juce::var>& chunks, const juce::File& sounds)
{
    // One earlier clip in the list, so the duplicate test has a sound to compare against.
    ReadyRows rows;
    rows.sounds = sounds;
    rows.addEarlierClip();
    page::CaptureAssembler assembler (rows);
    assembler.begin (object ({{"id", "c1"}, {"format", "file"}, {"name", "bench"}, {"mime", "audio/mpeg"}}), 1);
    for (const auto& c : chunks)
        assembler.chunk (c, 1);
    const auto end = object ({{"id", "c1"}, {"count", (int)chunks.size()}});
    const auto t0 = Clock::now();
    assembler.end (end);
    const double ms = millisecondsSince (t0);
    return rows.last != nullptr ? ms : -1.0;
}

struct Row
{
    const char* name;
    TimedPath ours, tool;
    std::vector<double> oursMs, toolMs, oursCpuMs, toolCpuMs;
};

// CPU time (user and system) so far of this process's threads and of its waited-for children, in ms.
double cpuMs (int who)
{
    rusage usage{};
    ::getrusage (who, &usage);
    const auto ms = [] (const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms (usage.ru_utime) + ms (usage.ru_stime);
}
} // namespace

int main (int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max (1, std::atoi (argv[1])) : 5;
    const auto folder = juce::File::createTempFile ("offline-vs-tools");
    folder.createDirectory();
    const auto path = [&folder] (const char* name) { return folder.getChildFile (name).getFullPathName(); };

    const bool madeInputs =
        runQuiet ({"sox", "-R", "-n", "-r", "48000", "-c", "2", "-e", "floating-point", "-b", "32", path ("in60.wav"),
                   "synth", "60", "sine", "220-880", "pinknoise", "gain", "-9"}) &&
        runQuiet ({"sox", "-R", "-n", "-r", "44100", "-c", "2", "-b", "16", path ("in180.wav"), "synth", "180", "sine",
                   "220-880", "pinknoise", "gain", "-9"}) &&
        runQuiet ({"sox", "-R", "-n", "-r", "44100", "-c", "2", "-b", "16", path ("in10.wav"), "synth", "10", "sine",
                   "440", "pinknoise", "gain", "-9"}) &&
        runQuiet ({"lame", "--quiet", "-b", "192", path ("in180.wav"), path ("in180.mp3")});
    if (!madeInputs)
    {
        std::fprintf (stderr, "could not make the inputs with sox and lame\n");
        folder.deleteRecursively();
        return 1;
    }

    const juce::File in60 (path ("in60.wav")), in180 (path ("in180.wav")), in10 (path ("in10.wav"));
    double rate180 = 0.0, rate10 = 0.0;
    const auto audio180 = readFile (in180, rate180);
    const auto audio10 = readFile (in10, rate10);

    juce::MemoryBlock mp3;
    juce::File (path ("in180.mp3")).loadFileAsData (mp3);
    std::vector<juce::var> chunks;
    for (size_t off = 0, seq = 0; off < mp3.getSize(); off += 24576, ++seq)
        chunks.push_back (object ({{"id", "c1"},
                                   {"seq", (int)seq},
                                   {"b64", juce::Base64::toBase64 (static_cast<const char*> (mp3.getData()) + off,
                                                                   std::min<size_t> (24576, mp3.getSize() - off))}}));

    const auto exportJob = [&] (int format, int bits)
    {
        ClipJob job;
        job.audio = audio180;
        job.sampleRate = rate180;
        job.formatIndex = (uint8_t)format;
        job.bitDepth = bits;
        return job;
    };
    const juce::String renderProgram = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                           .getSiblingFile ("bench-fx-render")
                                           .getFullPathName();

    const auto rendered = folder.getChildFile ("rendered");
    rendered.createDirectory();
    std::vector<Row> rows;
    const auto add = [&rows] (const char* name, std::function<bool()> ours, std::function<bool()> tool) {
        rows.push_back ({name, timed (std::move (ours)), timed (std::move (tool)), {}, {}});
    };
    add (
        "render reverb + EQ + compressor, 60 s 48 kHz float",
        [&] { return exportFileThroughJob (in60, rendered, reverbEqCompJob()); },
        [&]
        {
            return runQuiet ({"sox", path ("in60.wav"), path ("sox.wav"), "reverb", "30", "equalizer", "1000", "1q",
                              "3", "compand", "0.012,0.14", "6:-18,-18,-6", "0"});
        });
    add (
        "render with an empty chain (read and write), 60 s",
        [&]
        {
            ClipJob job;
            job.formatIndex = 0;
            job.bitDepth = 32;
            return exportFileThroughJob (in60, rendered, job);
        },
        [&] {
            return runQuiet ({"sox", path ("in60.wav"), path ("sox.wav")});
        });
    add (
        "export FLAC level 5, 3 min 16 bit",
        [&] { return writeClipExport (exportJob (2, 16), juce::File (path ("ours.flac"))).ok; },
        [&] {
            return runQuiet ({"flac", "-5", "-s", "-f", path ("in180.wav"), "-o", path ("tool.flac")});
        });
    // The road of the export button: the job rendered through its (empty) chain, then written.
    const auto saveJob = [&] (int format, bool master = false)
    {
        auto job = exportJob (format, 16);
        if (master)
            job.master = parseMasterSettings ("chain2|1|-14|img:0:1:0:0.5:8:0|4:1:0;-3");
        job.name = "bench";
        job.saveFolder = folder.getChildFile ("saved").getFullPathName();
        return saveClipFile (job).ok;
    };
    add (
        "export FLAC level 5, 3 min, clip export job", [&] { return saveJob (2); },
        [&] {
            return runQuiet ({"flac", "-5", "-s", "-f", path ("in180.wav"), "-o", path ("tool.flac")});
        });
    add (
        "export FLAC level 5, 3 min, clip export job, master limiter", [&] { return saveJob (2, true); },
        [&] {
            return runQuiet ({"flac", "-5", "-s", "-f", path ("in180.wav"), "-o", path ("tool.flac")});
        });
    add (
        "export MP3 320 kbit/s, 3 min, clip export job", [&] { return saveJob (4); },
        [&] {
            return runQuiet ({"lame", "--quiet", "-b", "320", path ("in180.wav"), path ("tool.mp3")});
        });
    add (
        "export FLAC level 5, former path (JUCE's writer)",
        [&] { return formerFlacExport (*audio180, rate180, juce::File (path ("former.flac"))); },
        [&] {
            return runQuiet ({"flac", "-5", "-s", "-f", path ("in180.wav"), "-o", path ("tool.flac")});
        });
    add (
        "export MP3 320 kbit/s, 3 min",
        [&] { return writeClipExport (exportJob (4, 16), juce::File (path ("ours.mp3"))).ok; },
        [&] {
            return runQuiet ({"lame", "--quiet", "-b", "320", path ("in180.wav"), path ("tool.mp3")});
        });
    add (
        "export MP3 320 kbit/s, former path (one thread)",
        [&]
        {
            platform::EncodeOptions former;
            former.blockFrames = 4096;
            former.queuedBlocks = 1;
            former.threaded = false;
            juce::String error;
            return writeMp3File (juce::File (path ("former.mp3")), *audio180, rate180, error, former);
        },
        [&] {
            return runQuiet ({"lame", "--quiet", "-b", "320", path ("in180.wav"), path ("tool.mp3")});
        });
    rows.push_back ({"capture \"end\" to clip ready, 3-min MP3",
                     TimedPath ([&] { return captureEndToReady (chunks, folder); }),
                     timed (
                         [&] {
                             return runQuiet ({"ffmpeg", "-v", "quiet", "-y", "-i", path ("in180.mp3"), "-f", "f32le",
                                               path ("tool.f32")});
                         }),
                     {},
                     {}});
    add (
        "resample 44.1 to 48 kHz, 10 s stereo",
        [&] { return resampleBuffer (*audio10, rate10, 48000.0).getNumSamples() > 0; },
        [&] {
            return runQuiet ({"sox", path ("in10.wav"), path ("sox48.wav"), "rate", "-v", "48000"});
        });
    add (
        "whole process: our render program, empty chain, 60 s",
        [&] {
            return runQuiet ({renderProgram, path ("in60.wav"), path ("ours-cli.wav"), "v1"});
        },
        [&] {
            return runQuiet ({"sox", path ("in60.wav"), path ("sox.wav")});
        });
    add (
        "whole process: our render program, reverb, 60 s",
        [&] {
            return runQuiet ({renderProgram, path ("in60.wav"), path ("ours-cli.wav"), "reverb"});
        },
        [&] {
            return runQuiet ({"sox", path ("in60.wav"), path ("sox.wav"), "reverb", "30"});
        });

    if (argc > 2)
        rows.erase (std::remove_if (rows.begin(), rows.end(),
                                    [words = juce::String (argv[2])] (const Row& row)
                                    { return !juce::String (row.name).contains (words); }),
                    rows.end());

    bool ok = true;
    for (int round = 0; round < rounds; ++round)
        for (auto& row : rows)
            for (const bool tool : {false, true})
            {
                const double cpuBefore = cpuMs (RUSAGE_SELF) + cpuMs (RUSAGE_CHILDREN);
                const double ms = (tool ? row.tool : row.ours)();
                ok = ok && ms >= 0.0;
                (tool ? row.toolMs : row.oursMs).push_back (ms);
                (tool ? row.toolCpuMs : row.oursCpuMs)
                    .push_back (cpuMs (RUSAGE_SELF) + cpuMs (RUSAGE_CHILDREN) - cpuBefore);
            }

    // The CPU ratio is what the time ratio comes to on a machine with no core to spare.
    std::printf ("%-56s %10s %10s %7s %10s\n", "path (median of rounds)", "Tundrel", "tool", "ratio", "CPU ratio");
    for (const auto& row : rows)
    {
        const double ours = median (row.oursMs), tool = median (row.toolMs);
        const double oursCpu = median (row.oursCpuMs), toolCpu = median (row.toolCpuMs);
        std::printf ("%-56s %8.1fms %8.1fms %7.2f %10.2f\n", row.name, ours, tool, tool > 0.0 ? ours / tool : 0.0,
                     toolCpu > 0.0 ? oursCpu / toolCpu : 0.0);
    }
    folder.deleteRecursively();
    if (!ok)
    {
        std::fprintf (stderr, "a path or a tool failed; its times are not comparable\n");
        return 1;
    }
    return 0;
}
