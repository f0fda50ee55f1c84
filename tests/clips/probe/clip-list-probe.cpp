// Saves a list of clips over and over into a library folder until it is killed.
// Usage: clip-list-probe <library folder> <clip count>
//        clip-list-probe --work <target.jx> <session WAV>   (a one- and a two-clip work in turns)
//        clip-list-probe --open <work.jx> <unpack folder>     (opens the work over and over)
//        clip-list-probe --rename <library folder> <id> <name>   (another copy renames one clip, once)
//        clip-list-probe --crop <library folder>   (its clips get a new sound, are cropped and change
//                                                   rate in turns, the list saved after each step)
#include "clips/clip-list-file.h"
#include "clips/clip-list-ops.h"
#include "clips/clip-metadata.h"
#include "clips/work-file-open.h"
#include "clips/work-file-save.h"

namespace
{
int saveWorksUntilKilled (const juce::File& target, const juce::File& session)
{
    std::vector<WorkFileEntry> one = {{session, "audio/a.wav"}};
    std::vector<WorkFileEntry> two = {{session, "audio/a.wav"}, {session, "audio/b.wav"}};
    const auto text = [] (int count)
    {
        juce::String clips;
        for (int i = 0; i < count; ++i)
            clips << (i > 0 ? "," : "") << "{\"id\":\"c" << i << "\",\"name\":\"C\",\"audio\":\"audio/"
                  << (i == 0 ? "a" : "b") << ".wav\"}";
        return "{\"format\":\"tundrel-work\",\"version\":1,\"clips\":[" + clips + "]}";
    };
    WorkArchiveWriter writer;
    for (int round = 0;; ++round)
        if (writer.write (target, text (round % 2 + 1), round % 2 == 0 ? one : two).isNotEmpty())
            return 1;
}
} // namespace

namespace cropprobe
{
// Generation g's sound: every sample one level, as long as lengthOf (g).
int lengthOf (int g)
{
    return 3000 + (g % 5) * 200;
}
float levelOf (int g)
{
    return (float)(g % 500 + 1) / 1000.0f;
}

int cropUntilKilled (const juce::File& library)
{
    ClipListFile file (library);
    file.analyzeClip = nullptr;
    file.rebuildInfoRows = nullptr;
    auto clips = file.load().clips;
    if (clips.empty())
        return 1;
    for (int step = 0;; ++step)
    {
        const int g = step / 3;
        for (auto& clip : clips)
        {
            bool changed = false;
            if (step % 3 == 0)
            {
                // A new sound with a loop set, as an undo of a crop brings back.
                clip.audio = makeSharedBuffer (2, lengthOf (g));
                for (int c = 0; c < 2; ++c)
                    juce::FloatVectorOperations::fill (clip.audio->getWritePointer (c), levelOf (g), lengthOf (g));
                clip.sampleRate = 48000.0;
                clip.cropStart = 100;
                clip.cropEnd = lengthOf (g) - 100;
                clip.sessionDirty = true;
                clip.description = juce::String (g) + " loop";
            }
            else if (step % 3 == 1)
            {
                if (!cropClipToRange (clip))
                    return 1;
                clip.description = juce::String (g) + " crop";
            }
            else
            {
                applyMetadataLines (clip, {{"Rate", "32 kHz"}}, changed);
                if (!changed || clip.sampleRate != 32000.0)
                    return 1;
                clip.description = juce::String (g) + " rate";
            }
        }
        if (!file.save (clips))
            return 1;
        if (step == 0)
            std::printf ("ready\n"), std::fflush (stdout);
    }
}
} // namespace cropprobe

int main (int argc, char** argv)
{
    if (argc < 3)
        return 2;
    if (juce::String (argv[1]) == "--open" && argc >= 4)
    {
        WorkArchiveReader reader;
        reader.tempRoot = juce::File (juce::String::fromUTF8 (argv[3]));
        reader.machineBytes = (juce::int64)1 << 40;
        for (;;)
            if (!reader.read (juce::File (juce::String::fromUTF8 (argv[2])), "Tundrel").ok)
                return 1;
    }
    if (juce::String (argv[1]) == "--rename" && argc >= 5)
    {
        ClipListFile file (juce::File (juce::String::fromUTF8 (argv[2])));
        file.analyzeClip = nullptr;
        auto clips = file.load().clips;
        for (auto& clip : clips)
            if (clip.id == juce::String::fromUTF8 (argv[3]))
                clip.name = juce::String::fromUTF8 (argv[4]);
        return file.save (clips) ? 0 : 1;
    }
    if (juce::String (argv[1]) == "--crop")
        return cropprobe::cropUntilKilled (juce::File (juce::String::fromUTF8 (argv[2])));
    if (juce::String (argv[1]) == "--work" && argc >= 4)
        return saveWorksUntilKilled (juce::File (juce::String::fromUTF8 (argv[2])),
                                     juce::File (juce::String::fromUTF8 (argv[3])));
    const juce::File library (juce::String::fromUTF8 (argv[1]));
    const int count = juce::String (argv[2]).getIntValue();
    auto audio = makeSharedBuffer (1, 64);
    audio->clear();

    ClipListFile file (library);
    for (int round = 0;; ++round)
    {
        std::vector<ClipRecord> clips;
        for (int i = 0; i < count; ++i)
        {
            ClipRecord clip;
            clip.id = "c" + juce::String (i);
            clip.name = "Clip " + juce::String (i) + " round " + juce::String (round);
            clip.audio = audio;
            clip.sampleRate = 48000.0;
            clip.channels = 1;
            clip.sessionDirty = false; // the WAVs are written when missing
            clip.sessionFile = file.sessionFolder().getChildFile (sessionClipName (clip) + ".wav");
            clips.push_back (std::move (clip));
        }
        if (!file.save (clips))
            return 1;
        if (round == 0)
            std::printf ("ready\n"), std::fflush (stdout);
    }
}
