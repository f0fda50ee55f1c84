#include "clips/clip-list-file.h"
#include "clips/clip-list-ops.h"
#include "clips/clip-list.h"
#include "clips/clip-text-limits.h"
#include "clips/session-sweep.h"

#include "rig/ffprobe-entry.h"

#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <sys/resource.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
// A private library folder (created atomically, so parallel test processes never share one).
struct LibraryFolder
{
    rig::TempFolder temp;
    juce::File folder = temp.get();
};

ClipRecord toneClip (const juce::String& id, const juce::String& name, int frames, double rate = 48000.0)
{
    ClipRecord clip;
    clip.id = id;
    clip.name = name;
    clip.audio = makeSharedBuffer (2, frames);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            clip.audio->setSample (c, i, 0.25f * std::sin (0.01f * (float)i * (float)(c + 1)));
    clip.sampleRate = rate;
    clip.channels = 2;
    clip.lengthSeconds = frames / rate;
    clip.state = ClipState::ready;
    return clip;
}

juce::DynamicObject::Ptr parseObject (const juce::String& json)
{
    return juce::JSON::parse (json).getDynamicObject();
}

ClipRecord readEntry (const juce::String& json, int frames = 1000)
{
    ClipRecord clip;
    clip.audio = makeSharedBuffer (1, frames);
    clip.audio->clear();
    clip.sampleRate = 1000.0;
    auto o = parseObject (json);
    readClipFields (*o, clip);
    readClipCrop (*o, clip);
    return clip;
}
} // namespace

TEST (ClipListFile, EmptyListIsTheExactTextWithCrlf)
{
    LibraryFolder library;
    ClipListFile file (library.folder);
    std::vector<ClipRecord> clips;
    ASSERT_TRUE (file.save (clips));
    EXPECT_EQ (file.listFile().loadFileAsString(), juce::String ("{\r\n  \"version\": 2,\r\n  \"clips\": []\r\n}"));
    EXPECT_FALSE (file.tempListFile().exists());
}

TEST (ClipListFile, ClipKeysComeInTheirOrder)
{
    auto clip = toneClip ("c1", "Kick", 100);
    clip.sessionFile = juce::File ("/tmp/x/c1-2740.wav");
    const auto holder = clipToVar (clip);
    auto* o = holder.getDynamicObject();
    juce::StringArray keys;
    for (const auto& p : o->getProperties())
        keys.add (p.name.toString());

    juce::StringArray expected{"id",     "name",  "nameEdited", "normalize", "mono", "spread",
                               "dither", "eqLow", "eqHigh",     "eqCurve",   "eqOn", "eqPointShown"};
    for (int n = 0; n < 8; ++n)
        for (auto f : {"on", "type", "hz", "db", "q", "slope"})
            expected.add ("eqP" + juce::String (n) + f);
    expected.addArray ({"limitOn",
                        "limitThreshold",
                        "limitRelease",
                        "limitCeiling",
                        "limitGain",
                        "driveOn",
                        "driveAmount",
                        "driveFilter",
                        "driveMix",
                        "driveMode",
                        "driveWave",
                        "color",
                        "fxKind",
                        "fxType",
                        "fxMix",
                        "fxA",
                        "fxB",
                        "fxOn",
                        "fxShown",
                        "fxReverbOn",
                        "fxReverbMix",
                        "fxReverbA",
                        "fxReverbB",
                        "fxDelayOn",
                        "fxDelayMix",
                        "fxDelayA",
                        "fxDelayB",
                        "fxChorusOn",
                        "fxChorusMix",
                        "fxChorusA",
                        "fxChorusB",
                        "fxExtra",
                        "glitchKind",
                        "glitchA",
                        "glitchB",
                        "glitchC",
                        "glitchStyle",
                        "glitchFilter",
                        "glitchTone",
                        "glitchMix",
                        "glitchSteps",
                        "glitchOn",
                        "compOn",
                        "compThreshold",
                        "compRatio",
                        "compAttack",
                        "compRelease",
                        "compMakeup",
                        "deEssOn",
                        "deEssFreq",
                        "deEssThreshold",
                        "deEssRange",
                        "loop",
                        "fadeIn",
                        "fadeOut",
                        "pitch",
                        "fine",
                        "editVolume",
                        "editAttack",
                        "editDecay",
                        "editRelease",
                        "editSustain",
                        "editLength",
                        "editLow",
                        "editHigh",
                        "editPan",
                        "editWidth",
                        "editReverse",
                        "kind",
                        "kindEdited",
                        "bpmEdited",
                        "keyEdited",
                        "lengthText",
                        "rateText",
                        "quality",
                        "bitText",
                        "pageUrl",
                        "pageTitle",
                        "description",
                        "fileTags",
                        "savedFile",
                        "cropStart",
                        "cropEnd",
                        "bpm",
                        "key",
                        "analysisDetailed",
                        "bitDepth",
                        "bitFloat",
                        "session"});
    EXPECT_EQ (keys, expected);
    EXPECT_EQ (o->getProperty ("session").toString(), "c1-2740.wav");

    clip.editOff = true;
    clip.editStash = "stash";
    const auto stashed = clipToVar (clip);
    auto* withStash = stashed.getDynamicObject();
    EXPECT_TRUE (withStash->hasProperty ("editStash"));
}

TEST (ClipListFile, SessionWavIsFloatWithTheTitle)
{
    if (!hasFfprobe())
        GTEST_SKIP() << "ffprobe missing";
    LibraryFolder library;
    ClipListFile file (library.folder);
    std::vector<ClipRecord> clips{toneClip ("c1", "My Kick", 4800)};
    ASSERT_TRUE (file.save (clips));
    const auto wav = file.sessionFolder().getChildFile ("c1-2740.wav");
    ASSERT_TRUE (wav.existsAsFile());
    EXPECT_EQ (probeEntry (wav, "stream=codec_name"), "pcm_f32le");
    EXPECT_EQ (probeEntry (wav, "format_tags=title"), "My Kick");
    EXPECT_FALSE (clips[0].sessionDirty);

    const auto loaded = file.load();
    ASSERT_EQ (loaded.clips.size(), 1u);
    EXPECT_EQ (loaded.clips[0].name, "My Kick");
    EXPECT_EQ (loaded.clips[0].audio->getNumSamples(), 4800);
    EXPECT_EQ (loaded.clips[0].state, ClipState::ready);
}

TEST (ClipListFile, ReadRules)
{
    auto c = readEntry (R"({"name":"  ","cropStart":-10,"cropEnd":0,"bpm":250,"analysisDetailed":true,
                            "dither":9,"pitch":-40,"editWidth":5,"fadeIn":-3,"eqPointShown":5})");
    EXPECT_EQ (c.name, "clip");
    EXPECT_EQ (c.cropStart, 0);
    EXPECT_EQ (c.cropEnd, 1000);
    EXPECT_EQ (c.dither, 3);
    EXPECT_EQ (c.pitch, -24);
    EXPECT_FLOAT_EQ (c.editWidth, 2.0f);
    EXPECT_EQ (c.fadeIn, 0);
    EXPECT_EQ (c.eqPointShown, 0); // without eqP0on, limitOn and driveOn the group keeps its defaults
    EXPECT_EQ (c.eqCurve, 1);
    EXPECT_TRUE (c.devices.eq.on);
    EXPECT_EQ (c.description, "clip");
    EXPECT_EQ (c.kind, "short");

    auto legacyFx = readEntry (R"({"fxKind":2,"fxOn":true,"fxMix":0.5})");
    EXPECT_TRUE (legacyFx.devices.fx.delay.on);
    EXPECT_FLOAT_EQ (legacyFx.devices.fx.delay.mix, 0.5f);
    EXPECT_EQ (legacyFx.devices.fxShown, 2);
    EXPECT_FALSE (legacyFx.devices.fx.reverb.on);
    EXPECT_FALSE (legacyFx.devices.fx.chorus.on);

    auto crush = readEntry (R"({"glitchKind":3,"glitchOn":true,"glitchA":0.9,"glitchB":0.1})");
    EXPECT_EQ (crush.devices.glitch.glitchKind, 1);
    EXPECT_FALSE (crush.devices.glitch.glitchOn);
    EXPECT_TRUE (crush.devices.drive.color.crushOn);
    EXPECT_FLOAT_EQ (crush.devices.drive.color.bits, 0.9f);

    auto texts = readEntry (R"({"mono":"TRUE","spread":1,"normalize":"yes","compRatio":"30x","glitchB":null})");
    EXPECT_TRUE (texts.mono);
    EXPECT_TRUE (texts.spread);
    EXPECT_FALSE (texts.normalize);
    EXPECT_FLOAT_EQ (texts.devices.comp.compRatio, 20.0f);
    EXPECT_FLOAT_EQ (texts.devices.glitch.glitchB, 0.7f);
}

TEST (ClipListFile, LegacyListIsUpgraded)
{
    LibraryFolder library;
    const auto source = library.folder.getChildFile ("My_Song.wav");
    juce::String error;
    juce::AudioBuffer<float> tone (1, 48000);
    tone.clear();
    tone.setSample (0, 10, 0.5f);
    ASSERT_TRUE (writeClipExport (
                     [&]
                     {
                         ClipJob job;
                         job.audio = makeSharedBufferFrom (std::move (tone));
                         job.sampleRate = 48000.0;
                         return job;
                     }(),
                     source)
                     .ok);
    ClipListFile file (library.folder);
    file.setSavedFileFolders ({library.folder});
    ASSERT_TRUE (file.listFile().replaceWithText ("{\"version\":1,\"files\":[\"" + source.getFullPathName() +
                                                  "\", \"/no/such.wav\"]}"));
    auto loaded = file.load();
    ASSERT_EQ (loaded.clips.size(), 1u);
    EXPECT_TRUE (loaded.needsSave);
    EXPECT_EQ (loaded.clips[0].name, "My Song");
    EXPECT_EQ (loaded.clips[0].state, ClipState::saved);
    EXPECT_EQ (loaded.clips[0].kind, "short");
    EXPECT_TRUE (loaded.clips[0].id.startsWith ("disk-"));
    ASSERT_TRUE (file.save (loaded.clips));
    EXPECT_EQ ((int)juce::JSON::parse (file.listFile().loadFileAsString()).getProperty ("version", 0), 2);
    EXPECT_TRUE (loaded.clips[0].sessionFile.existsAsFile());
}

// A stored "savedFile" is the clip's saved file only inside the save folders, as a work file's
// is: a path elsewhere, through "..", or a link out of them names no saved file and is never
// renamed; one inside is kept and follows a rename. The sound itself is read wherever the list
// names it, and the ids a restore compares are those a load brings back.
TEST (ClipListFile, SavedFilesCountOnlyInsideTheSaveFolders)
{
    LibraryFolder library;
    rig::TempFolder elsewhere;
    const auto saves = elsewhere / "Saves";
    saves.createDirectory();
    const auto writeTone = [] (const juce::File& to)
    {
        ClipJob job;
        job.audio = makeSharedBuffer (1, 480);
        job.audio->clear();
        job.sampleRate = 48000.0;
        return writeClipExport (job, to).ok;
    };
    const auto inside = saves.getChildFile ("kept_48kHz.wav");
    const auto victim = elsewhere / "notes.txt";
    const auto victimSound = elsewhere / "theirs_48kHz.wav";
    ASSERT_TRUE (writeTone (inside) && writeTone (victimSound));
    ASSERT_TRUE (victim.replaceWithText ("the user's own"));
    const auto link = saves.getChildFile ("link_48kHz.wav");
    ASSERT_TRUE (victimSound.createSymbolicLink (link, true));

    ClipListFile file (library.folder);
    file.setSavedFileFolders ({saves});
    std::vector<ClipRecord> clips;
    for (const auto& path : {inside.getFullPathName(), victim.getFullPathName(), victimSound.getFullPathName(),
                             saves.getFullPathName() + "/../notes.txt", link.getFullPathName()})
    {
        clips.push_back (toneClip ("c" + juce::String ((int)clips.size()), "Clip", 480));
        clips.back().savedFile = path;
    }
    ASSERT_TRUE (file.save (clips));
    // Without their session WAVs, both come back from the sound their saved file holds.
    file.sessionFolder().getChildFile (clips[2].sessionFile.getFileName()).deleteFile();
    file.sessionFolder().getChildFile (clips[0].sessionFile.getFileName()).deleteFile();

    auto loaded = file.load();
    ASSERT_EQ (loaded.clips.size(), 5u);
    EXPECT_EQ (loaded.clips[0].savedFile, inside.getFullPathName());
    EXPECT_EQ (loaded.clips[0].state, ClipState::saved);
    for (size_t i = 1; i < loaded.clips.size(); ++i)
    {
        EXPECT_TRUE (loaded.clips[i].savedFile.isEmpty()) << loaded.clips[i].id;
        EXPECT_EQ (loaded.clips[i].state, ClipState::ready);
    }
    EXPECT_EQ (clipAudioLength (loaded.clips[2]), 480);
    EXPECT_EQ (file.storedIds(), juce::StringArray ({"c0", "c1", "c2", "c3", "c4"}));

    ClipList list;
    list.replaceAll (std::move (loaded.clips), true);
    list.getCommands().setSaveFolders ({saves});
    for (const auto& id : {"c0", "c1", "c2", "c3", "c4"})
        list.getCommands().renameClip (id, "Renamed by user");
    EXPECT_EQ (victim.loadFileAsString(), "the user's own");
    EXPECT_TRUE (victimSound.existsAsFile() && link.isSymbolicLink());
    EXPECT_FALSE (inside.exists());
    EXPECT_TRUE (saves.getChildFile ("renamed_by_user_48kHz.wav").existsAsFile());
    EXPECT_EQ (elsewhere.get().getNumberOfChildFiles (juce::File::findFiles), 2);
}

// An older list names the user's sound files by path, wherever they lie: each is read, and the
// list is stored at once in the current form with a session WAV of each. What is no sound, a
// folder, a pipe or a missing file gives no clip; a file outside the save folders is read and
// never becomes a saved file a rename would move.
TEST (ClipListFile, AnOlderListReadsItsSoundsWhereverTheyLie)
{
    LibraryFolder library;
    rig::TempFolder elsewhere;
    const auto song = elsewhere / "My_Song.wav";
    {
        ClipJob job;
        job.audio = makeSharedBuffer (2, 4800);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 4800; ++i)
                job.audio->setSample (ch, i, 0.25f * std::sin (i * 0.05f));
        job.sampleRate = 48000.0;
        ASSERT_TRUE (writeClipExport (job, song).ok);
    }
    const auto text = elsewhere / "notes.txt";
    ASSERT_TRUE (text.replaceWithText ("no sound"));
    const auto fifo = elsewhere / "pipe.wav";
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto before = song.loadFileAsString();

    ClipListFile file (library.folder);
    file.setSavedFileFolders ({library.folder.getChildFile ("Saves")});
    const auto listed = [] (const juce::File& f) { return juce::JSON::toString (f.getFullPathName()); };
    for (const auto& form : {juce::String ("{\"version\":1,\"files\":[") + listed (song) + "," + listed (text) + "," +
                                 listed (fifo) + "," + listed (elsewhere.get()) + ",\"/no/such.wav\"]}",
                             "{\"files\":[{\"path\":" + listed (song) + ",\"kind\":\"LINK\"}]}"})
    {
        ASSERT_TRUE (file.listFile().replaceWithText (form));
        auto loaded = file.load();
        ASSERT_EQ (loaded.clips.size(), 1u) << form;
        EXPECT_TRUE (loaded.needsSave);
        EXPECT_EQ (loaded.clips[0].name, "My Song");
        EXPECT_EQ (loaded.clips[0].description, "My Song");
        EXPECT_EQ (loaded.clips[0].id, "disk-" + clipTextHashHex (song.getFullPathName()));
        EXPECT_EQ (clipAudioLength (loaded.clips[0]), 4800);
        EXPECT_EQ (loaded.clips[0].channels, 2);
        EXPECT_TRUE (loaded.clips[0].savedFile.isEmpty());
        EXPECT_TRUE (file.storedIds().contains (loaded.clips[0].id));

        ASSERT_TRUE (file.save (loaded.clips));
        const auto reread = file.load();
        ASSERT_EQ (reread.clips.size(), 1u);
        EXPECT_EQ (reread.clips[0].id, loaded.clips[0].id);
        EXPECT_EQ (clipAudioLength (reread.clips[0]), 4800);
        EXPECT_EQ (reread.clips[0].sessionFile.getParentDirectory(), file.sessionFolder());
    }
    EXPECT_EQ (song.loadFileAsString(), before);
}

// A stored list the reader cannot take whole goes aside under a name of its own, with a sentence
// that names it, and what the start stores next never writes over it.
TEST (ClipListFile, AListTheReaderCannotTakeIsKeptAsideAndNeverWrittenOver)
{
    LibraryFolder library;
    ClipListFile file (library.folder);
    std::vector<ClipRecord> one{toneClip ("c7", "Snare", 480)};
    ASSERT_TRUE (file.save (one));
    const auto session = one[0].sessionFile.getFileName();

    // Past the clip list's bound: soundless clips up to the last one it reads, then three more.
    juce::StringArray objects;
    for (int i = 0; i < ClipListFile::maxClips - 1; ++i)
        objects.add ("{\"id\": \"n" + juce::String (i) + "\"}");
    for (int i = 0; i < 4; ++i)
        objects.add ("{\"id\": \"s" + juce::String (i) + "\", \"name\": \"s" + juce::String (i) +
                     "\", \"session\": \"" + session + "\"}");
    const auto crowded = "{\"version\": 2, \"clips\": [" + objects.joinIntoString (",") + "]}";

    struct Case
    {
        const char* what;
        std::function<void (const juce::File&)> write;
        const char* says;
        size_t clipsRead;
    };
    const Case cases[] = {
        {"broken", [] (const juce::File& f) { f.replaceWithText ("{\"version\": 2, \"cli"); },
         "Could not read the stored clip list: it was kept as ", 0},
        {"nested past the parser's depth",
         [] (const juce::File& f) { f.replaceWithText (juce::String::repeatedString ("[", 100000)); },
         "Could not read the stored clip list: it was kept as ", 0},
        {"too large",
         [] (const juce::File& f)
         {
             f.replaceWithText ("{\"version\": 2, \"clips\": []}");
             ASSERT_EQ (truncate (f.getFullPathName().toRawUTF8(), (off_t)ClipListFile::maxListBytes + 1), 0);
         },
         "The stored clip list is larger than 256 MB, more than it may be: it was kept as ", 0},
        {"too many clips", [&crowded] (const juce::File& f) { f.replaceWithText (crowded); },
         "The stored clip list holds 32,771 clips, more than the 32,768 it may hold: it was kept as ", 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        for (const auto& kept : library.folder.findChildFiles (juce::File::findFiles, false, "clip-list-kept-*"))
            kept.deleteFile();
        c.write (file.listFile());
        ::chmod (file.listFile().getFullPathName().toRawUTF8(), 0644); // as another program may leave it
        const auto bytes = file.listFile().getSize();
        const auto loaded = file.load();
        EXPECT_EQ (loaded.clips.size(), c.clipsRead);
        if (c.clipsRead > 0)
            EXPECT_EQ (loaded.clips[0].id, "s0"); // the last one within the bound
        ASSERT_TRUE (loaded.keptAside.existsAsFile());
        EXPECT_EQ (loaded.keptAside.getSize(), bytes);
        EXPECT_TRUE (loaded.keptAside.getFileName().startsWith ("clip-list-kept-"));
        struct stat kept
        {
        };
        ASSERT_EQ (::stat (loaded.keptAside.getFullPathName().toRawUTF8(), &kept), 0);
        EXPECT_EQ (kept.st_mode & 0777, 0600u) << "the list kept aside is the owner's alone";
        EXPECT_TRUE (loaded.notice.startsWith (c.says)) << loaded.notice;
        EXPECT_TRUE (loaded.notice.contains (loaded.keptAside.getFileName())) << loaded.notice;
        EXPECT_FALSE (file.listFile().exists());
        EXPECT_TRUE (loaded.needsSave);

        // The start stores what it has; the list kept aside stays as it was.
        auto now = loaded.clips;
        ASSERT_TRUE (file.save (now));
        EXPECT_EQ (loaded.keptAside.getSize(), bytes);
        EXPECT_TRUE (file.load().notice.isEmpty());
    }

    // A whole list written by an earlier save stands in for a missing one.
    ASSERT_TRUE (file.save (one));
    file.listFile().moveFileTo (file.tempListFile());
    const auto loaded = file.load();
    ASSERT_EQ (loaded.clips.size(), 1u);
    EXPECT_EQ (loaded.clips[0].name, "Snare");
    EXPECT_TRUE (loaded.notice.isEmpty());
}

// A list of more clips than a start reads back is stored only as far as that: the rest stay in
// memory, named as not stored, so the next start never has to cut the list or put it aside.
TEST (ClipListFile, AListPastTheBoundIsStoredOnlyAsFarAsAStartReads)
{
    LibraryFolder library;
    ClipListFile file (library.folder);
    file.analyzeClip = nullptr;
    file.rebuildInfoRows = nullptr;
    const auto tone = toneClip ("t", "Tone", 48);
    std::vector<ClipRecord> clips;
    clips.reserve (ClipListFile::maxClips + 3);
    for (int i = 0; i < ClipListFile::maxClips + 3; ++i)
    {
        auto clip = tone; // one sound for all
        clip.id = "c" + juce::String (i);
        clips.push_back (std::move (clip));
    }
    ClipListFile::SaveReport report;
    EXPECT_FALSE (file.save (clips, &report, false));
    EXPECT_TRUE (report.listWritten);
    EXPECT_EQ (report.error, "Could not store every clip: the clip list holds at most 32,768 clips");
    EXPECT_EQ (report.storedIds.size(), (size_t)ClipListFile::maxClips);
    EXPECT_EQ (report.storedIds.count ("c32768"), 0u);
    EXPECT_EQ (file.sessionFolder().getNumberOfChildFiles (juce::File::findFiles, "*.wav"), 1);

    const auto loaded = file.load();
    EXPECT_EQ (loaded.clips.size(), (size_t)ClipListFile::maxClips);
    EXPECT_TRUE (loaded.notice.isEmpty()) << loaded.notice;
    EXPECT_EQ (loaded.keptAside, juce::File());
    EXPECT_TRUE (file.listFile().existsAsFile());
    EXPECT_EQ (loaded.clips.back().id, "c32767");
}

// Clips that hold one sound (duplicates, clips of a work file that name one entry) share one
// session WAV; a clip whose sound changes gets a file of its own, and the shared file goes only
// with the last clip that names it.
TEST (ClipListFile, ClipsOfOneSoundShareOneSessionFile)
{
    LibraryFolder library;
    ClipListFile file (library.folder);
    const auto shared = toneClip ("a", "A", 4800);
    std::vector<ClipRecord> clips;
    for (const char* id : {"a", "b", "c"})
    {
        auto clip = shared;
        clip.id = id;
        clips.push_back (clip);
    }
    clips.push_back (toneClip ("d", "D", 960));
    ClipListFile::SaveReport report;
    ASSERT_TRUE (file.save (clips, &report));
    EXPECT_EQ (file.sessionFolder().getNumberOfChildFiles (juce::File::findFiles, "*.wav"), 2);
    EXPECT_EQ (clips[1].sessionFile, clips[0].sessionFile);
    EXPECT_EQ (clips[2].sessionFile, clips[0].sessionFile);
    EXPECT_EQ (clips[1].audio, clips[0].audio); // one file-backed copy for the three
    EXPECT_EQ (report.movedSounds.size(), 2u);

    // "b" takes a sound of its own: a file of its own, and the others' file keeps their sound.
    const auto before = clips[0].sessionFile.loadFileAsString();
    clips[1].audio = toneClip ("b", "B", 2400).audio;
    clips[1].sessionDirty = true;
    ASSERT_TRUE (file.save (clips));
    EXPECT_NE (clips[1].sessionFile, clips[0].sessionFile);
    EXPECT_EQ (clips[0].sessionFile.loadFileAsString(), before);
    const auto loaded = file.load();
    ASSERT_EQ (loaded.clips.size(), 4u);
    EXPECT_EQ (loaded.clips[0].audio->getNumSamples(), 4800);
    EXPECT_EQ (loaded.clips[1].audio->getNumSamples(), 2400);
    EXPECT_EQ (loaded.clips[2].audio->getNumSamples(), 4800);
    EXPECT_EQ (loaded.clips[2].audio, loaded.clips[0].audio); // read once for both

    // A clip given back a sound a later row holds stored (its edit undone) names that row's file
    // again: no second file of one sound.
    {
        std::vector<ClipRecord> undone{clips[1], clips[2]};
        undone[0].audio = undone[1].audio;
        undone[0].sessionDirty = true;
        const auto files = file.sessionFolder().getNumberOfChildFiles (juce::File::findFiles, "*.wav");
        ASSERT_TRUE (file.save (undone));
        EXPECT_EQ (undone[0].sessionFile, clips[2].sessionFile);
        EXPECT_EQ (file.sessionFolder().getNumberOfChildFiles (juce::File::findFiles, "*.wav"), files);
    }

    // Removing "a" keeps the file "c" names; removing "c" too lets it go.
    ClipList list;
    list.replaceAll (clips, true);
    const auto deleteSession = [&file] (const ClipRecord& clip) { file.deleteSessionFile (clip); };
    list.removeClips ({"a"}, deleteSession);
    EXPECT_TRUE (clips[0].sessionFile.existsAsFile());
    list.removeClips ({"c", "d"}, deleteSession);
    EXPECT_FALSE (clips[0].sessionFile.existsAsFile());
    EXPECT_FALSE (clips[3].sessionFile.existsAsFile());
    EXPECT_TRUE (clips[1].sessionFile.existsAsFile());
}

TEST (ClipListFile, SessionNamesStayInsideTheFolder)
{
    ClipRecord c;
    c.id = "c1";
    EXPECT_EQ (sessionClipName (c), "c1-2740");
    c.id = "!?";
    EXPECT_TRUE (sessionClipName (c).startsWith ("__-"));
    EXPECT_FALSE (isBareSessionName ("../x.wav"));
    EXPECT_FALSE (isBareSessionName ("a/b.wav"));
    EXPECT_FALSE (isBareSessionName (".."));
    EXPECT_TRUE (isBareSessionName ("c1-2740.wav"));

    LibraryFolder library;
    const auto outside = library.folder.getChildFile ("precious.wav");
    outside.replaceWithText ("keep");
    ClipListFile file (library.folder);
    file.listFile().replaceWithText (R"({"version":2,"clips":[{"id":"x","session":"../precious.wav"}]})");
    EXPECT_TRUE (file.load().clips.empty());

    ClipRecord stray;
    stray.sessionFile = outside;
    EXPECT_FALSE (file.deleteSessionFile (stray));
    EXPECT_TRUE (outside.existsAsFile());
}

// A changed sound that cannot be written leaves the stored clip as it was, its sound with its
// fields; once it can, the sound goes to a fresh session WAV and the old one goes after the list
// that names the new one.
TEST (ClipListFile, FailedWavKeepsTheEntryWithItsOldFile)
{
    LibraryFolder library;
    ClipListFile file (library.folder);
    std::vector<ClipRecord> clips{toneClip ("c1", "Kick", 48000)};
    clips[0].cropStart = 1000;
    clips[0].cropEnd = 47000;
    ASSERT_TRUE (file.save (clips));
    const auto before = clips[0].sessionFile;
    ASSERT_TRUE (cropClipToRange (clips[0]));
    clips[0].description = "cropped";

    // A file-size limit lets the small list through but not the 360 KB WAV, and
    // holds for root too (a read-only folder would not).
    rlimit old{};
    ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &old), 0);
    const auto previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &small), 0);
    const bool saved = file.save (clips);
    setrlimit (RLIMIT_FSIZE, &old);
    std::signal (SIGXFSZ, previousHandler);

    EXPECT_FALSE (saved);
    EXPECT_TRUE (clips[0].sessionDirty);
    EXPECT_EQ (clips[0].sessionFile, before);
    {
        const auto loaded = file.load();
        ASSERT_EQ (loaded.clips.size(), 1u);
        ASSERT_NE (loaded.clips[0].audio, nullptr);
        EXPECT_EQ (loaded.clips[0].audio->getNumSamples(), 48000);
        EXPECT_EQ (loaded.clips[0].cropStart, 1000);
        EXPECT_EQ (loaded.clips[0].cropEnd, 47000);
        EXPECT_EQ (loaded.clips[0].description, "Kick");
    }

    ClipListFile::SaveReport report;
    ASSERT_TRUE (file.save (clips, &report));
    EXPECT_NE (clips[0].sessionFile, before);
    EXPECT_FALSE (before.exists());
    EXPECT_TRUE (report.replacedFiles.empty());
    const auto loaded = file.load();
    ASSERT_EQ (loaded.clips.size(), 1u);
    EXPECT_EQ (loaded.clips[0].audio->getNumSamples(), 46000);
    EXPECT_EQ (loaded.clips[0].cropStart, 0);
    EXPECT_EQ (loaded.clips[0].cropEnd, 46000);
    EXPECT_EQ (loaded.clips[0].description, "cropped");
    EXPECT_EQ (file.sessionFolder().getNumberOfChildFiles (juce::File::findFiles, "*.wav"), 1);
}

// A crop, a rate change or an undo that gives a clip another sound, killed at any moment of
// its save: each stored clip is as it was or as it is, its sound with its fields, never one's
// sound under the other's crop or rate.
TEST (ClipListFile, KilledCropsLeaveEachClipAsItWasOrAsItIs)
{
    LibraryFolder library;
    {
        ClipListFile file (library.folder);
        std::vector<ClipRecord> clips;
        for (int i = 0; i < 6; ++i)
            clips.push_back (toneClip ("c" + juce::String (i), "Clip " + juce::String (i), 4000));
        ASSERT_TRUE (file.save (clips));
    }
    juce::Random random (79);
    std::map<juce::String, int> seen;
    for (int round = 0; round < 60; ++round)
    {
        int out[2];
        ASSERT_EQ (pipe (out), 0);
        const pid_t child = fork();
        ASSERT_GE (child, 0);
        if (child == 0)
        {
            dup2 (out[1], 1);
            close (out[0]);
            execl (CLIP_LIST_PROBE, CLIP_LIST_PROBE, "--crop", library.folder.getFullPathName().toRawUTF8(), nullptr);
            _exit (127);
        }
        close (out[1]);
        char ready[8] = {};
        ASSERT_GT (read (out[0], ready, sizeof (ready)), 0) << "the probe did not start";
        usleep ((useconds_t)random.nextInt (300000));
        kill (child, SIGKILL);
        close (out[0]);
        int status = 0;
        waitpid (child, &status, 0);
        ASSERT_TRUE (WIFSIGNALED (status)) << "the probe ended by itself: " << WEXITSTATUS (status);

        ClipListFile file (library.folder);
        file.analyzeClip = nullptr;
        const auto listed = file.load();
        ASSERT_EQ (listed.clips.size(), 6u) << "round " << round;
        for (const auto& clip : listed.clips)
        {
            const auto stage = clip.description.fromFirstOccurrenceOf (" ", false, false);
            const int g = clip.description.upToFirstOccurrenceOf (" ", false, false).getIntValue();
            const int frames = clipAudioLength (clip);
            const int whole = 3000 + (g % 5) * 200;
            const auto at = [&] { return "round " + std::to_string (round) + " " + clip.description.toStdString(); };
            ++seen[stage];
            ASSERT_NEAR (clip.audio->getSample (0, frames / 2), (float)(g % 500 + 1) / 1000.0f, 2.0e-4) << at();
            if (stage == "loop")
            {
                EXPECT_EQ (frames, whole) << at();
                EXPECT_EQ (clip.sampleRate, 48000.0) << at();
                EXPECT_EQ (clip.cropStart, 100) << at();
                EXPECT_EQ (clip.cropEnd, whole - 100) << at();
            }
            else if (stage == "crop")
            {
                EXPECT_EQ (frames, whole - 200) << at();
                EXPECT_EQ (clip.sampleRate, 48000.0) << at();
                EXPECT_EQ (clip.cropStart, 0) << at();
                EXPECT_EQ (clip.cropEnd, frames) << at();
            }
            else
            {
                EXPECT_EQ (stage, "rate") << at();
                EXPECT_EQ (clip.sampleRate, 32000.0) << at();
                EXPECT_NEAR (frames, (whole - 200) * 2 / 3, 2) << at();
                EXPECT_EQ (clip.cropStart, 0) << at();
            }
        }
        // What a killed save left beside the list goes at the next start: then the session WAVs
        // are the ones the list names.
        sweepUnnamedSessionFiles (library.folder, juce::Time::getCurrentTime() + juce::RelativeTime::seconds (1),
                                  [] { return false; });
        EXPECT_EQ (file.sessionFolder().getNumberOfChildFiles (juce::File::findFiles, "*.wav"), 6) << round;
    }
    // The kills fell in every step.
    EXPECT_GT (seen["loop"], 0);
    EXPECT_GT (seen["crop"], 0);
    EXPECT_GT (seen["rate"], 0);
}

TEST (ClipListFile, KilledSavesLeaveTheOldOrTheNewList)
{
    LibraryFolder library;
    {
        // The old list: the same 200 clips with their session WAVs.
        ClipListFile file (library.folder);
        std::vector<ClipRecord> clips;
        for (int i = 0; i < 200; ++i)
            clips.push_back (toneClip ("c" + juce::String (i), "Old " + juce::String (i), 64));
        ASSERT_TRUE (file.save (clips));
    }
    juce::Random random (1234);
    for (int round = 0; round < 100; ++round)
    {
        const pid_t child = fork();
        ASSERT_GE (child, 0);
        if (child == 0)
        {
            const int devNull = ::open ("/dev/null", O_WRONLY);
            dup2 (devNull, 1);
            execl (CLIP_LIST_PROBE, CLIP_LIST_PROBE, library.folder.getFullPathName().toRawUTF8(), "200", nullptr);
            _exit (127);
        }
        usleep ((useconds_t)(30000 + random.nextInt (150000)));
        kill (child, SIGKILL);
        int status = 0;
        waitpid (child, &status, 0);

        ClipListFile file (library.folder);
        const auto listed = file.load();
        ASSERT_EQ (listed.clips.size(), 200u) << "round " << round;
        for (const auto& clip : listed.clips)
            ASSERT_TRUE (clip.name.startsWith ("Old ") || clip.name.startsWith ("Clip ")) << clip.name;
    }
}

// Two copies of the program on one folder: a store that finds the list written by the other
// since it last read it keeps that list aside, says so and stores its own; once seen, the next
// store does not keep it again.
TEST (ClipListFile, AListAnotherCopyStoredIsKeptAsideAndSaid)
{
    LibraryFolder library;
    ClipListFile file (library.folder);
    file.analyzeClip = nullptr;
    {
        std::vector<ClipRecord> first{toneClip ("c1", "Kick", 480), toneClip ("c2", "Snare", 480)};
        ASSERT_TRUE (file.save (first));
    }
    // The clips as this copy's start read them.
    auto clips = file.load().clips;
    const auto other = [&] (const char* id, const char* name)
    {
        const pid_t child = fork();
        if (child == 0)
        {
            execl (CLIP_LIST_PROBE, CLIP_LIST_PROBE, "--rename", library.folder.getFullPathName().toRawUTF8(), id, name,
                   nullptr);
            _exit (127);
        }
        int status = 0;
        waitpid (child, &status, 0);
        return WIFEXITED (status) && WEXITSTATUS (status) == 0;
    };
    ASSERT_TRUE (other ("c1", "Renamed by the other copy"));

    clips.push_back (toneClip ("c3", "Hat", 480));
    ClipListFile::SaveReport report;
    ASSERT_TRUE (file.save (clips, &report));
    ASSERT_NE (report.keptOthers, juce::File());
    EXPECT_TRUE (report.keptOthers.loadFileAsString().contains ("Renamed by the other copy"));
    EXPECT_EQ (report.notice, "Another copy of Tundrel changed the clip list since this one read it: its list, with 1 "
                              "clip this one lacks or holds otherwise, was kept as " +
                                  report.keptOthers.getFileName() + " in " + library.folder.getFullPathName() + ".");
    EXPECT_TRUE (file.listFile().loadFileAsString().contains ("\"Hat\""));
    clips = file.load().clips; // as this copy holds them from now on

    // Seen now: the next store keeps nothing more.
    ClipListFile::SaveReport again;
    ASSERT_TRUE (file.save (clips, &again));
    EXPECT_EQ (again.keptOthers, juce::File());
    EXPECT_TRUE (again.notice.isEmpty());
    EXPECT_EQ (library.folder.findChildFiles (juce::File::findFiles, false, "clip-list-kept-*.json").size(), 1);

    // What the other copy wrote of a list the same as this one's is no loss: nothing is kept.
    ASSERT_TRUE (other ("c9", "No such clip"));
    ClipListFile::SaveReport same;
    ASSERT_TRUE (file.save (clips, &same));
    EXPECT_EQ (same.keptOthers, juce::File());
    EXPECT_EQ (library.folder.findChildFiles (juce::File::findFiles, false, "clip-list-kept-*.json").size(), 1);
}

// A list kept aside reads back as a start reads a list: the clips it still gives, each with its
// sound, the damaged one left out; the file stays byte for byte. Nothing comes of a file that is
// gone or holds no list.
TEST (ClipListFile, AKeptListReadsBackTheClipsItStillGives)
{
    LibraryFolder library;
    ClipListFile file (library.folder);
    file.analyzeClip = nullptr;
    std::vector<ClipRecord> clips{toneClip ("c1", "Kick", 480), toneClip ("c2", "Snare", 480),
                                  toneClip ("c3", "Hat", 720)};
    ASSERT_TRUE (file.save (clips));
    const auto text = file.listFile().loadFileAsString();
    ASSERT_TRUE (file.listFile().replaceWithText (text.replace ("\"Snare\"", "\"Snare\", \"bpm\": 1e99999")));
    const auto loaded = file.load();
    ASSERT_TRUE (loaded.keptAside.existsAsFile()) << loaded.notice;
    juce::MemoryBlock before;
    loaded.keptAside.loadFileAsData (before);

    const auto kept = file.readKept (loaded.keptAside);
    ASSERT_EQ (kept.size(), 2u);
    EXPECT_EQ (kept[0].id, "c1");
    EXPECT_EQ (kept[1].id, "c3");
    for (size_t i = 0; i < kept.size(); ++i)
    {
        const auto& original = clips[i == 0 ? 0 : 2];
        ASSERT_NE (kept[i].audio, nullptr);
        ASSERT_EQ (kept[i].audio->getNumSamples(), original.audio->getNumSamples());
        EXPECT_EQ (kept[i].name, original.name);
        for (int s = 0; s < original.audio->getNumSamples(); s += 37)
            EXPECT_FLOAT_EQ (kept[i].audio->getSample (1, s), original.audio->getSample (1, s));
    }
    juce::MemoryBlock after;
    loaded.keptAside.loadFileAsData (after);
    EXPECT_EQ (after, before);

    const auto noList = library.folder.getChildFile ("clip-list-kept-none.json");
    EXPECT_TRUE (file.readKept (noList).empty());
    ASSERT_TRUE (noList.replaceWithText ("not a list"));
    EXPECT_TRUE (file.readKept (noList).empty());
}

TEST (ClipListFile, TheListAndTheSessionAudioAreTheUsersAlone)
{
    LibraryFolder library;
    ClipListFile file (library.folder);
    std::vector<ClipRecord> clips{toneClip ("c1", "One", 64)};
    ASSERT_TRUE (file.save (clips));
    const auto modeOf = [] (const juce::File& f)
    {
        struct stat info
        {
        };
        return ::stat (f.getFullPathName().toRawUTF8(), &info) == 0 ? (int)(info.st_mode & 0777) : -1;
    };
    EXPECT_EQ (modeOf (library.folder.getChildFile ("clip-list.json")), 0600);
    EXPECT_EQ (modeOf (file.sessionFolder()), 0700);
    EXPECT_EQ (modeOf (clips[0].sessionFile), 0600);
}

// A list written by hand with texts far longer than a page may give: each comes back held to its
// kind's limit, the start says so in one sentence, and the list stored again is small. A clip
// within the limits is read as written.
TEST (ClipListFile, TextsLongerThanAClipKeepsAreCutAndSaid)
{
    LibraryFolder lib;
    ClipListFile file (lib.folder);
    std::vector<ClipRecord> clips{toneClip ("long", "Long", 480), toneClip ("plain", "Plain", 480)};
    clips[1].description = juce::String::repeatedString ("d", cliptext::maxDescriptionLength);
    ASSERT_TRUE (file.save (clips));

    auto root = juce::JSON::parse (file.listFile());
    auto* o = root["clips"][0].getDynamicObject();
    const auto longText = [] (int characters)
    { return juce::String::repeatedString (juce::CharPointer_UTF8 ("\xc3\xa9"), characters); };
    struct Case
    {
        const char* key;
        int written, kept;
    };
    const Case cases[] = {
        {"name", 300000, cliptext::maxNameLength},       {"pageTitle", 300000, cliptext::maxPageTitleLength},
        {"pageUrl", 300000, cliptext::maxPageUrlLength}, {"description", 600000, cliptext::maxDescriptionLength},
        {"kind", 5000, cliptext::maxShortTextLength},    {"lengthText", 5000, cliptext::maxShortTextLength},
        {"quality", 5000, cliptext::maxQualityLength}};
    for (const auto& c : cases)
        o->setProperty (c.key, longText (c.written));
    o->setProperty ("nameEdited", true);
    o->setProperty ("kindEdited", true);
    o->setProperty ("fxExtra", "dt=1;" + juce::String::repeatedString ("x", 100000));
    juce::Array<juce::var> tags;
    for (int i = 0; i < 60; ++i)
    {
        auto* tag = new juce::DynamicObject();
        tag->setProperty ("label", "Label " + juce::String (i) + longText (100));
        tag->setProperty ("value", longText (100000));
        tags.add (juce::var (tag));
    }
    o->setProperty ("fileTags", tags);
    ASSERT_TRUE (file.listFile().replaceWithText (juce::JSON::toString (root)));

    auto loaded = file.load();
    ASSERT_EQ (loaded.clips.size(), 2u);
    const auto& held = loaded.clips[0];
    const std::pair<const juce::String*, const Case*> fields[] = {
        {&held.name, &cases[0]},        {&held.pageTitle, &cases[1]}, {&held.pageUrl, &cases[2]},
        {&held.description, &cases[3]}, {&held.kind, &cases[4]},      {&held.lengthText, &cases[5]},
        {&held.quality, &cases[6]}};
    for (const auto& [text, c] : fields)
    {
        EXPECT_EQ (text->length(), c->kept) << c->key;
        EXPECT_EQ (*text, longText (c->kept)) << c->key;
    }
    EXPECT_EQ ((int)held.fileTags.size(), maxFileTags);
    for (const auto& tag : held.fileTags)
    {
        EXPECT_LE (tag.label.length(), cliptext::maxTagLabelLength);
        EXPECT_EQ (tag.value.length(), maxTagValueLength);
    }
    EXPECT_LE (held.fxExtra.length(), cliptext::maxSettingsTextLength);
    EXPECT_TRUE (held.fxExtra.startsWith ("dt=1;"));
    EXPECT_EQ (loaded.clips[1].description.length(), cliptext::maxDescriptionLength);
    EXPECT_EQ (loaded.textsCut, 1);
    EXPECT_EQ (loaded.notice, "1 clip had a text longer than a clip keeps, cut to its first 200 characters for a "
                              "name, 4,000 for a description and 2,000 for a tag.");

    ASSERT_TRUE (file.save (loaded.clips));
    EXPECT_LT (file.listFile().getSize(), 1 << 20); // it was 40 MB
    EXPECT_EQ (file.load().textsCut, 0);
    EXPECT_EQ (clipTextsCutText (3).upToFirstOccurrenceOf (",", false, false),
               juce::String ("3 clips had texts longer than a clip keeps"));
}

TEST (ClipListFile, FileTagsReadBackTrimmedAndWhole)
{
    const auto json = juce::JSON::parse (R"({"id": "c1", "fileTags": [
        {"label": "  Title ", "value": "\tSong  "},
        {"label": "BPM", "value": 128},
        {"label": "   ", "value": "no label"},
        {"label": "Empty", "value": "  "},
        {"label": "Comment"},
        "not an object",
        {"label": "Comment", "value": "two\nlines "},
        {"label": "Comment", "value": "about it", "field": " description"},
        {"label": "Link", "value": "x", "field": "a=b"}]})");
    ClipRecord clip;
    readClipFields (*json.getDynamicObject(), clip);
    // The file's own field a tag came from, in a field name's capitals, stays with it.
    const FileTagList expected{{"Title", "Song"},
                               {"BPM", "128"},
                               {"Comment", "two\nlines"},
                               {"Comment", "about it", "DESCRIPTION"},
                               {"Link", "x", "AB"}};
    ASSERT_EQ (clip.fileTags.size(), expected.size());
    for (int pass = 0; pass < 2; ++pass)
    {
        for (size_t i = 0; i < expected.size(); ++i)
        {
            EXPECT_EQ (clip.fileTags[i].label, expected[i].label);
            EXPECT_EQ (clip.fileTags[i].value, expected[i].value);
            EXPECT_EQ (clip.fileTags[i].field, expected[i].field);
        }
        // Stored and read again, as the next start reads it.
        ClipRecord again;
        readClipFields (*clipToVar (clip).getDynamicObject(), again);
        clip = again;
    }
    EXPECT_FALSE (juce::JSON::toString (clipToVar (clip)).contains ("\"field\": \"\""));
}

namespace
{
// Eight seconds of a cadence in A major (A, D, E, A; two seconds each), the chord struck on
// every beat at 120 BPM, each note with six harmonics.
ClipRecord pulsingChordClip (const juce::String& id)
{
    auto clip = toneClip (id, "Cadence", 8 * 48000);
    const int chords[4][3] = {{57, 61, 64}, {62, 66, 69}, {64, 68, 71}, {57, 61, 64}};
    for (int i = 0; i < clip.audio->getNumSamples(); ++i)
    {
        const double t = i / 48000.0;
        const double sinceBeat = std::fmod (t, 0.5);
        double v = 0.0;
        for (const int note : chords[juce::jlimit (0, 3, (int)(t / 2.0))])
            for (int h = 1; h <= 6; ++h)
                v += std::sin (2.0 * juce::MathConstants<double>::pi * h * 440.0 * std::pow (2.0, (note - 69) / 12.0) *
                               t) /
                     h;
        const auto sample = (float)(0.1 * v * std::exp (-6.0 * sinceBeat));
        for (int c = 0; c < 2; ++c)
            clip.audio->setSample (c, i, sample);
    }
    return clip;
}
} // namespace

// A clip stored without a full reading (a legacy list, or a run that closed before its
// background reading came back) gets the quick one at load and is named for the full one;
// a full reading and the values the user typed come back as they were stored.
TEST (ClipListFile, ClipsWithoutAFullReadingAreReadAgainAtLoad)
{
    struct Case
    {
        const char* what;
        juce::String stored; // JSON members put over the saved entry
        bool readAgain;
        double bpm;      // expected; negative: a quick reading near 120
        const char* key; // expected; null: any key
    };
    const Case cases[] = {
        {"no full reading", R"({"analysisDetailed": false, "bpm": 0, "key": ""})", true, -1.0, nullptr},
        {"a full reading", R"({"analysisDetailed": true, "bpm": 97, "key": "F minor"})", false, 97.0, "F minor"},
        {"typed values", R"({"analysisDetailed": false, "bpm": 88, "key": "G", "bpmEdited": true, "keyEdited": true})",
         false, 88.0, "G"},
        {"a typed key", R"({"analysisDetailed": false, "bpm": 0, "key": "G", "keyEdited": true})", true, -1.0, "G"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        LibraryFolder library;
        ClipListFile file (library.folder);
        std::vector<ClipRecord> clips{pulsingChordClip ("c1")};
        ASSERT_TRUE (file.save (clips));
        auto root = juce::JSON::parse (file.listFile().loadFileAsString());
        auto* entry = root["clips"][0].getDynamicObject();
        ASSERT_NE (entry, nullptr);
        const auto stored = juce::JSON::parse (c.stored);
        for (const auto& member : stored.getDynamicObject()->getProperties())
            entry->setProperty (member.name, member.value);
        ASSERT_TRUE (file.listFile().replaceWithText (juce::JSON::toString (root)));

        auto loaded = ClipListFile (library.folder).load();
        ASSERT_EQ (loaded.clips.size(), 1u);
        const auto& clip = loaded.clips[0];
        EXPECT_EQ (loaded.unreadIds.contains ("c1"), c.readAgain);
        if (c.bpm < 0.0)
            EXPECT_NEAR (clip.bpm, 120.0, 2.0);
        else
            EXPECT_EQ (clip.bpm, c.bpm);
        if (c.key != nullptr)
            EXPECT_EQ (clip.key, juce::String (c.key));
        else
            EXPECT_TRUE (clip.key.isNotEmpty());
        // The table's info rows follow what was read.
        EXPECT_TRUE (std::any_of (clip.fileTags.begin(), clip.fileTags.end(),
                                  [&clip] (const FileTag& t) { return t.label == "Key" && t.value == clip.key; }));
    }
}

TEST (ClipListFile, LegacyClipsGetTheQuickReading)
{
    LibraryFolder library;
    const auto source = library.folder.getChildFile ("Chord.wav");
    ClipJob job;
    job.audio = pulsingChordClip ("x").audio;
    job.sampleRate = 48000.0;
    ASSERT_TRUE (writeClipExport (job, source).ok);
    ClipListFile file (library.folder);
    file.setSavedFileFolders ({library.folder});
    ASSERT_TRUE (file.listFile().replaceWithText ("{\"files\":[\"" + source.getFullPathName() + "\"]}"));
    auto loaded = file.load();
    ASSERT_EQ (loaded.clips.size(), 1u);
    EXPECT_NEAR (loaded.clips[0].bpm, 120.0, 2.0);
    EXPECT_TRUE (loaded.clips[0].key.isNotEmpty());
    EXPECT_TRUE (loaded.unreadIds.contains (loaded.clips[0].id));
}

// A saved file that is a FIFO (or a device) named like a sound file is passed over at once: the
// load neither waits for a writer nor reads it, and the clips beside it load as usual.
TEST (ClipListFile, ASavedFileThatIsAFifoIsPassedOverWithoutWaiting)
{
    LibraryFolder library;
    ClipListFile file (library.folder);
    std::vector<ClipRecord> clips{toneClip ("keep", "Keep", 480)};
    ASSERT_TRUE (file.save (clips));

    const auto fifo = library.folder.getChildFile ("stuck.wav");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto text = file.listFile().loadFileAsString();
    const auto stuck = R"({"id":"stuck","name":"Stuck","savedFile":")" + fifo.getFullPathName() + R"("},)";
    file.listFile().replaceWithText (text.replace (R"("clips": [)", juce::String (R"("clips": [)") + stuck));
    ASSERT_TRUE (file.listFile().loadFileAsString().contains ("stuck.wav"));

    std::atomic<bool> done{false};
    ClipListFile::Loaded loaded;
    std::thread loader (
        [&]
        {
            loaded = ClipListFile (library.folder).load();
            done = true;
        });
    for (int i = 0; i < 500 && !done.load(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    const bool finished = done.load();
    if (!finished)
    {
        // A writer lets a reader stuck in its open go on, so the test can end.
        const int writer = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close (writer);
    }
    loader.join();
    EXPECT_TRUE (finished) << "the load waited on the FIFO";
    ASSERT_EQ (loaded.clips.size(), 1u);
    EXPECT_EQ (loaded.clips[0].id, "keep");
}

// A stored clip's samples leave the heap for their file with every bit kept: the save moves them
// (once), the load reads them straight there, the session WAV is the same either way, and what
// readers touched is given back at the next save. The sound budget then counts them nowhere.
TEST (ClipListFile, StoredSoundsLiveInTheirFilesWithTheSameSamples)
{
    LibraryFolder library;
    ClipListFile file (library.folder);
    std::vector<ClipRecord> clips{toneClip ("c1", "Long", 48000 * 20), toneClip ("c2", "Short", 4800)};
    const auto heapFirst = clips[0].audio;
    std::vector<juce::AudioBuffer<float>> expected;
    for (const auto& clip : clips)
        expected.push_back (*clip.audio);
    EXPECT_GT (heldSoundBytes (clips), 0);

    ClipListFile::SaveReport report;
    ASSERT_TRUE (file.save (clips, &report));
    ASSERT_EQ (report.movedSounds.size(), 2u);
    EXPECT_EQ (report.movedSounds[0].first, heapFirst);
    EXPECT_EQ (report.movedSounds[0].second, clips[0].audio);
    const auto wavBytes = file.sessionFolder().getChildFile (clips[0].sessionFile.getFileName()).getSize();

    const auto sameSamples = [&expected] (const std::vector<ClipRecord>& list)
    {
        for (size_t i = 0; i < list.size(); ++i)
            for (int c = 0; c < 2; ++c)
                if (std::memcmp (list[i].audio->getReadPointer (c), expected[i].getReadPointer (c),
                                 (size_t)expected[i].getNumSamples() * sizeof (float)) != 0)
                    return false;
        return true;
    };
    for (const auto& clip : clips)
        EXPECT_TRUE (isFileBacked (clip.audio)) << clip.id;
    EXPECT_TRUE (sameSamples (clips));
    EXPECT_EQ (heldSoundBytes (clips), 0);
    EXPECT_GT (residentSampleBytes (clips[0].audio), 48000 * 20 * 4); // the check above read them

    // The next save moves nothing and gives back what was read.
    const auto moved = clips[0].audio;
    ASSERT_TRUE (file.save (clips, &report));
    EXPECT_TRUE (report.movedSounds.empty());
    EXPECT_EQ (clips[0].audio, moved);
    EXPECT_EQ (residentSampleBytes (clips[0].audio), 0);

    // A save that may not move (the message thread's) leaves the heap alone.
    std::vector<ClipRecord> kept{toneClip ("c3", "Kept", 4800)};
    ASSERT_TRUE (ClipListFile (library.folder).save (kept, &report, false));
    EXPECT_FALSE (isFileBacked (kept[0].audio));
    EXPECT_TRUE (report.movedSounds.empty());

    ASSERT_TRUE (file.save (clips));
    EXPECT_EQ (file.sessionFolder().getChildFile (clips[0].sessionFile.getFileName()).getSize(), wavBytes);
    auto loaded = file.load();
    ASSERT_EQ (loaded.clips.size(), 2u);
    for (const auto& clip : loaded.clips)
        EXPECT_TRUE (isFileBacked (clip.audio)) << clip.id;
    EXPECT_TRUE (sameSamples (loaded.clips));
    EXPECT_EQ (heldSoundBytes (loaded.clips), 0);
}
