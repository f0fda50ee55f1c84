/*
 * Checks what may happen to a clip record and the files behind it: naming and duplicating,
 * cropping with undo, renaming a saved file, working out the selection and the waveform points,
 * and exporting. Each test builds its own records in memory and calls the free functions on them
 * directly, so no test depends on another having run. Tests that touch the disk work under a
 * temporary folder, and the rename tests pass their save folders in explicitly. The export test
 * goes furthest, writing real files and reading them back with ffprobe.
 */
#include "app/start-folders.h"
#include "clips/clip-list-ops.h"
#include "clips/clip-snapshot.h"
#include "clips/saved-file-rule.h"
#include "clips/waveform-overview.h"

#include "rig/ffprobe-entry.h"

#include "rig/test-environment.h"

#include <gtest/gtest.h>

namespace
{
ClipRecord named (const juce::String& name)
{
    ClipRecord c;
    c.name = name;
    return c;
}
} // namespace

TEST (ClipListOps, DuplicateNames)
{
    std::vector<ClipRecord> clips{named ("Kick")};
    // The first duplicate is numbered 2, the source counting as the first. Once "Kick 2" is in the
    // list that number is taken, so the next call moves on to 3.
    const auto second = duplicateClipName (clips, "Kick");
    EXPECT_EQ (second, "Kick 2");
    clips.push_back (named (second));
    EXPECT_EQ (duplicateClipName (clips, "Kick"), "Kick 3");

    // With an empty list, only the name's own shape decides the result. A number after a word and
    // a space is raised and loses its leading zeros, but the result is at least 2, so "Take 0"
    // skips 1. Digits with no word before them, as in "2024" or " 5", count as the name itself and
    // get a new number appended.
    const std::pair<const char*, const char*> cases[] = {
        {"Take 7", "Take 8"},   {"Take 0", "Take 2"}, {"Take 007", "Take 8"}, {"2024", "2024 2"},
        {"Loop A", "Loop A 2"}, {" 5", " 5 2"},       {"", "Clip 2"},
    };
    for (auto [name, expected] : cases)
        EXPECT_EQ (duplicateClipName ({}, name), expected) << name;
}

// A duplicate holds its source's sound and session WAV until one of them changes its sound.
TEST (ClipListOps, DuplicateSharesTheSoundOfItsSource)
{
    ClipRecord source = named ("Kick");
    source.id = "c1";
    source.audio = makeSharedBuffer (1, 100);
    source.audio->clear();
    source.sampleRate = 48000.0;
    source.savedFile = "/tmp/kick.wav";
    source.sessionFile = juce::File ("/tmp/session-clips/c1-2740.wav");
    source.sessionDirty = false;
    const auto copy = makeClipDuplicate (source, "Kick 2");
    EXPECT_TRUE (copy.id.startsWith ("copy-"));
    // The prefix "copy-" is 5 characters and a UUID written with dashes is 36.
    EXPECT_EQ (copy.id.length(), 5 + 36);
    EXPECT_EQ (copy.audio, source.audio);
    EXPECT_EQ (copy.sessionFile, source.sessionFile);
    EXPECT_FALSE (copy.sessionDirty);
    // The copy must not claim the exported file: renaming a clip moves the file its savedFile
    // names, so a shared path would let the copy move the source's file.
    EXPECT_TRUE (copy.savedFile.isEmpty());
    EXPECT_TRUE (copy.nameEdited);
    EXPECT_EQ (copy.overview.size(), 480u);
}

TEST (ClipListOps, CropOfOneToThreeSecondsAndUndo)
{
    ClipRecord clip = named ("Loop");
    clip.id = "c1";
    clip.audio = makeSharedBuffer (2, 5 * 48000);
    clip.audio->clear();
    clip.sampleRate = 48000.0;
    clip.channels = 2;
    clip.cropStart = 48000;
    clip.cropEnd = 3 * 48000;
    // The snapshot has to be taken before the crop. It holds on to the uncropped sound, which is
    // why undo can later hand back the very same buffer.
    const auto before = makeClipSnapshot (clip);
    const auto original = clip.audio;

    ASSERT_TRUE (cropClipToRange (clip));
    // The range 48000 to 144000 leaves 96000 samples, which is 2 seconds at 48 kHz. The range then
    // resets to the whole new buffer, with -1 as an end that is not set.
    EXPECT_EQ (clip.audio->getNumSamples(), 96000);
    EXPECT_EQ (clip.cropStart, 0);
    EXPECT_EQ (clip.cropEnd, -1);
    EXPECT_DOUBLE_EQ (clip.lengthSeconds, 2.0);
    EXPECT_EQ (clip.kind, "short");
    EXPECT_FALSE (clipMatchesSnapshot (before, clip));

    std::vector<ClipRecord> clips{clip};
    UndoHistory history;
    UndoRecord record;
    record.kind = UndoRecord::clipEdit;
    record.clip = before;
    history.push (std::move (record));
    juce::String status;
    ASSERT_TRUE (history.undo (clips, status));
    EXPECT_EQ (status, "Undid the change to Loop.");
    EXPECT_EQ (clips[0].audio, original);
    EXPECT_EQ (clips[0].cropStart, 48000);
    // Undo swaps the sound, so the old points no longer apply and must be built again, and the
    // clip is marked as needing its session file written again.
    EXPECT_TRUE (clips[0].overview.empty());
    EXPECT_TRUE (clips[0].sessionDirty);
    // The assignment replaces the row with a clip that has no sound, and cropping that reports
    // false.
    EXPECT_FALSE (cropClipToRange (clips[0] = named ("whole")));
}

TEST (ClipListOps, RenameSavedFileTakesTheExtensionFromTheName)
{
    rig::TempFolder temp;
    const auto folder = temp.get().getChildFile ("my.clips"); // a dot in the folder's name
    folder.createDirectory();
    const auto saved = folder.getChildFile ("My clip_44.1kHz.wav");
    saved.replaceWithText ("x");
    ClipRecord clip = named ("New: Take");
    clip.savedFile = saved.getFullPathName();
    juce::String error;
    ASSERT_TRUE (renameSavedFile (clip, error, {folder}));
    // The name is lowercased, the colon dropped and the space made an underscore. The rate tag
    // comes from the old file name, since this clip is given no sample rate; its dot must not be
    // taken for the start of the extension.
    EXPECT_EQ (juce::File (clip.savedFile).getFileName(), "new_take_44.1kHz.wav");

    const auto untagged = folder.getChildFile ("take.flac");
    untagged.replaceWithText ("y");
    ClipRecord other = named ("Beat");
    other.sampleRate = 48000.0;
    other.savedFile = untagged.getFullPathName();
    ASSERT_TRUE (renameSavedFile (other, error, {folder}));
    // Without a tag in the old name, the clip's own 48000 Hz supplies one, and the extension stays
    // flac.
    EXPECT_EQ (juce::File (other.savedFile).getFileName(), "beat_48kHz.flac");

    // What the program never saves a clip as stays where it is: a file without a sound file's
    // extension, a document, and a link to a sound.
    const auto sound = temp.get().getChildFile ("theirs.wav");
    sound.replaceWithText ("z");
    const auto link = folder.getChildFile ("link_48kHz.wav");
    ASSERT_TRUE (sound.createSymbolicLink (link, true));
    for (const auto& kept : {folder.getChildFile ("noextension"), folder.getChildFile ("notes_48kHz.txt"), link})
    {
        // The link is skipped because writing to it could replace the link or alter the sound it
        // points to.
        if (!kept.isSymbolicLink())
            kept.replaceWithText ("w");
        other.savedFile = kept.getFullPathName();
        // Leaving a file in place counts as success, so the unchanged path is what shows that
        // nothing moved.
        ASSERT_TRUE (renameSavedFile (other, error, {folder}));
        EXPECT_EQ (other.savedFile, kept.getFullPathName());
        EXPECT_TRUE (kept.existsAsFile());
    }
    EXPECT_TRUE (sound.existsAsFile());
    folder.deleteRecursively();
}

// A rename moves only a file that really lies inside a save folder, and no folder that reaches
// everything is one: a list that names a sound elsewhere, or a folder stored as the root, the home
// folder, a folder above it or a link to one, leaves every file where it is.
TEST (ClipListOps, ARenameMovesOnlyAFileInsideASaveFolderOfItsOwn)
{
    rig::TempFolder temp;
    const auto saves = temp.get().getChildFile ("Saves");
    const auto elsewhere = temp.get().getChildFile ("Elsewhere");
    saves.createDirectory();
    elsewhere.createDirectory();
    const auto theirs = elsewhere.getChildFile ("theirs_48kHz.wav");
    theirs.replaceWithText ("x");
    // A path through this link reads as inside Saves while the file really lies in Elsewhere, so
    // comparing path text alone would accept it.
    const auto viaLinkedFolder = saves.getChildFile ("to-elsewhere");
    ASSERT_TRUE (elsewhere.createSymbolicLink (viaLinkedFolder, true));
    const auto linkedSaves = temp.get().getChildFile ("LinkedSaves");
    ASSERT_TRUE (elsewhere.createSymbolicLink (linkedSaves, true));
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    // An empty refusal means the folder is accepted, even if it does not exist yet. The parent of
    // the home folder may itself be the root, and then the root's message is the one expected.
    const struct
    {
        juce::File folder;
        const char* refusal;
    } folders[] = {
        {juce::File ("/"), "it is the root of the file system"},
        {home, "it is the home folder"},
        {home.getParentDirectory(), home.getParentDirectory() == juce::File ("/") ? "it is the root of the file system"
                                                                                  : "it holds the home folder"},
        {linkedSaves, "it is a link to another folder"},
        {saves, ""},
        {saves.getChildFile ("not yet made"), ""},
    };
    for (const auto& f : folders)
        EXPECT_EQ (saveFolderRefusal (f.folder), f.refusal) << f.folder.getFullPathName();

    // The file elsewhere, named as itself, through a link inside the save folder, or inside a
    // refused folder: none moves.
    for (const auto& path :
         {theirs, viaLinkedFolder.getChildFile (theirs.getFileName()), linkedSaves.getChildFile (theirs.getFileName())})
        for (const auto& folderSet : {juce::Array<juce::File>{saves}, juce::Array<juce::File>{juce::File ("/")},
                                      juce::Array<juce::File>{linkedSaves}})
        {
            ClipRecord clip = named ("Renamed");
            clip.savedFile = path.getFullPathName();
            juce::String error;
            // An empty File means there is nothing the rename may move; the rename then still
            // returns true and keeps the path.
            EXPECT_EQ (keptSavedFile (clip.savedFile, folderSet), juce::File()) << clip.savedFile;
            ASSERT_TRUE (renameSavedFile (clip, error, folderSet));
            EXPECT_EQ (clip.savedFile, path.getFullPathName());
            EXPECT_TRUE (theirs.existsAsFile());
        }

    // A file of the save folder itself still follows its clip's name.
    const auto own = saves.getChildFile ("take_48kHz.wav");
    own.replaceWithText ("y");
    ClipRecord clip = named ("Kept");
    clip.savedFile = own.getFullPathName();
    juce::String error;
    ASSERT_TRUE (renameSavedFile (clip, error, {saves}));
    EXPECT_EQ (juce::File (clip.savedFile), saves.getChildFile ("kept_48kHz.wav"));
    EXPECT_TRUE (saves.getChildFile ("kept_48kHz.wav").existsAsFile());
}

TEST (ClipListOps, SelectionAndOverview)
{
    ClipRecord clip;
    EXPECT_EQ (clipSelectionEnd (clip), 0);
    EXPECT_FALSE (clip.hasAudioRange());
    clip.audio = makeSharedBuffer (1, 1000);
    clip.audio->clear();
    EXPECT_EQ (clipSelectionEnd (clip), 1000);
    // The end lies before the start here. The selection still holds one sample, 999 up to but not
    // including 1000.
    clip.cropStart = 999;
    clip.cropEnd = 10;
    EXPECT_EQ (clipSelectionStart (clip), 999);
    EXPECT_EQ (clipSelectionEnd (clip), 1000);
    EXPECT_TRUE (clip.hasAudioRange());

    juce::AudioBuffer<float> small (1, 100);
    small.clear();
    small.setSample (0, 50, 0.8f);
    const auto points = makeWaveformPoints (small);
    // The 480 points spread over 100 samples, 4.8 points to a sample. Point j reads sample j * 100
    // / 480 rounded down, so sample 50 fills points 240 to 244 and point 245 already reads sample
    // 51.
    for (int j = 0; j < 480; ++j)
        EXPECT_FLOAT_EQ (points[(size_t)j], (j >= 240 && j <= 244) ? 0.8f : 0.0f) << j;

    clip.normalize = true;
    clip.dither = 2;
    EXPECT_EQ (clipBadgeText (clip), "N D");
}

TEST (ClipExport, EveryFormatReadsBackWithItsLength)
{
    if (!hasFfprobe())
        GTEST_SKIP() << "ffprobe missing";
    rig::TempFolder temp;
    const auto folder = temp.get();
    ClipJob job;
    job.audio = makeSharedBuffer (2, 96000);
    for (int i = 0; i < 96000; ++i)
        for (int c = 0; c < 2; ++c)
            job.audio->setSample (c, i, 0.3f * std::sin (0.05f * (float)i));
    job.sampleRate = 48000.0;
    job.name = "Tone";

    // Both tables are indexed by formatIndex, so their order must match the exporter's. Ogg
    // appears twice because it is the container for both Vorbis and Opus.
    const char* formatNames[] = {"wav", "aiff", "flac", "ogg", "mp3", "ogg"};
    const char* codecs[] = {"pcm_s24le", "pcm_s24be", "flac", "vorbis", "mp3", "opus"};
    for (int index = 0; index < 6; ++index)
    {
        job.formatIndex = (uint8_t)index;
        const auto file = folder.getChildFile ("tone" + exportExtension (index));
        const auto result = writeClipExport (job, file);
        ASSERT_TRUE (result.ok) << index << " " << result.error;
        EXPECT_EQ (probeEntry (file, "format=format_name"), formatNames[index]) << index;
        EXPECT_EQ (probeEntry (file, "stream=codec_name"), codecs[index]) << index;
        // 96000 samples at 48 kHz last 2 seconds. The tolerance leaves room for lossy formats that
        // code whole frames: an MP3 frame is 1152 samples, or 24 ms here.
        EXPECT_NEAR (probeEntry (file, "format=duration").getDoubleValue(), 2.0, 0.06) << index;
    }
    folder.deleteRecursively();
}
