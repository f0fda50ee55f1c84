/*
 * Exercises the saving of clips into a ZIP work file and the opening of it again, on real files in
 * temporary folders. On the way out, clips need a session WAV on disk first, then buildWorkProject
 * turns them into a JSON document plus a list of audio entries, and WorkArchiveWriter packs both
 * and moves the result over the target. On the way in, WorkArchiveReader unpacks below tempRoot
 * and hands back clips, counts and an error text. Local helpers build archives byte by byte, so
 * that names, sizes and offsets can disagree with what a normal writer would produce. Other tests
 * run a read under a memory limit or kill a helper process midway, then check what is left on
 * disk.
 */
#include "analysis/sound-file-writers.h"
#include "app/run-folders.h"
#include "clips/clip-list-file.h"
#include "clips/clip-text-limits.h"
#include "clips/work-file-open.h"
#include "clips/work-file-save.h"
#include "rig/read-only-folder.h"
#include "rig/run-tool.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// The phase moves by one radian per channel, so the channels hold different samples and a swap of
// channels would show in a comparison. The sine is computed for 48,000 frames a second, whatever
// rate the caller later gives the clip.
SharedAudioBuffer toneBuffer (int channels, int frames, float frequency)
{
    auto audio = makeSharedBuffer (channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            audio->setSample (c, i, 0.5f * std::sin (6.2831853f * frequency * (float)i / 48000.0f + (float)c));
    return audio;
}

// The pitch follows the length, so clips of different lengths also sound different: 4800 frames
// give 440 + 48 = 488 Hz and 9600 give 536 Hz. The session file stays unset. A caller that wants
// the clip in a work file must save it through ClipListFile or set sessionFile itself, or
// buildWorkProject leaves it out.
ClipRecord toneClip (const juce::String& id, const juce::String& name, int frames = 4800)
{
    ClipRecord clip;
    clip.id = id;
    clip.name = name;
    clip.description = name;
    clip.audio = toneBuffer (2, frames, 440.0f + (float)frames / 100.0f);
    clip.sampleRate = 48000.0;
    clip.channels = 2;
    clip.cropStart = 0;
    clip.cropEnd = frames;
    clip.state = ClipState::ready;
    return clip;
}

// A ZIP of stored entries with the names exactly as given, as another tool could write it.
class CraftedZip
{
public:
    // Entries are written in the order they were added, and names are neither checked nor made
    // unique, so a test can put in backslashes, parent folders or a leading slash.
    void add (const juce::String& name, const juce::MemoryBlock& data) { entries.push_back ({name, data}); }
    void add (const juce::String& name, const juce::String& text)
    {
        // The byte count leaves out the terminating null, so the entry holds exactly the text.
        add (name, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
    }

    // Two streams grow side by side: out takes a local header and the data for each entry, central
    // takes the matching directory record. The directory is appended once the last entry is in,
    // followed by the end record that says where it begins. JUCE's writeInt and writeShort are
    // little-endian, as ZIP asks.
    void writeTo (const juce::File& file) const
    {
        juce::MemoryOutputStream out, central;
        for (const auto& [name, data] : entries)
        {
            // Taken before the local header is written, because the directory record must point at
            // the header and not at the data behind it.
            const auto offset = (juce::uint32)out.getPosition();
            const auto crc = crc32 (data);
            // ZIP counts a name's length in bytes. A name with an accented letter has more UTF-8
            // bytes than characters, and a character count here would shift the data that follows.
            const auto nameBytes = name.getNumBytesAsUTF8();
            out.writeInt (0x04034b50);
            out.writeShort (10);
            out.writeShort (0);
            out.writeShort (0); // stored
            out.writeShort (0);
            // A DOS date packs the day in the low five bits and the month above them, so 0x21 is
            // day 1 of month 1 in the first year, 1980. A zero would name no real day.
            out.writeShort (0x21);
            out.writeInt ((int)crc);
            // The packed and unpacked sizes are the same number twice, since a stored entry is not
            // compressed. The directory record has to repeat both, and the same checksum.
            out.writeInt ((int)data.getSize());
            out.writeInt ((int)data.getSize());
            out.writeShort ((short)nameBytes);
            out.writeShort (0);
            out.write (name.toRawUTF8(), nameBytes);
            out.write (data.getData(), data.getSize());

            // The directory record has fields the local header lacks: the version that made it,
            // the lengths and attributes after the name length, and the offset of the local
            // header. The name comes last and no extra field or comment follows, so the next
            // record starts right after it.
            central.writeInt (0x02014b50);
            central.writeShort (10);
            central.writeShort (10);
            central.writeShort (0);
            central.writeShort (0);
            central.writeShort (0);
            central.writeShort (0x21);
            central.writeInt ((int)crc);
            central.writeInt ((int)data.getSize());
            central.writeInt ((int)data.getSize());
            central.writeShort ((short)nameBytes);
            central.writeShort (0);
            central.writeShort (0);
            central.writeShort (0);
            central.writeShort (0);
            central.writeInt (0);
            central.writeInt ((int)offset);
            central.write (name.toRawUTF8(), nameBytes);
        }
        // Read before the directory is appended: at this point the stream's length is the end of
        // the last entry, which is where the directory will start.
        const auto centralOffset = (juce::uint32)out.getPosition();
        out << central.getMemoryBlock();
        out.writeInt (0x06054b50);
        out.writeShort (0);
        out.writeShort (0);
        // The entry count is written twice, for this disk and for the whole archive. Both fields
        // have 16 bits, so the class suits archives of at most 65,535 entries.
        out.writeShort ((short)entries.size());
        out.writeShort ((short)entries.size());
        out.writeInt ((int)central.getDataSize());
        out.writeInt ((int)centralOffset);
        out.writeShort (0);
        file.replaceWithData (out.getData(), out.getDataSize());
    }

private:
    // The bitwise form of the CRC that ZIP uses. The expression 0u - (crc & 1u) is all ones when
    // the lowest bit is set and zero otherwise, so the polynomial is mixed in only for a set bit.
    // Empty data runs no round and gives ~0xffffffff = 0, the right value for an empty entry.
    static juce::uint32 crc32 (const juce::MemoryBlock& data)
    {
        juce::uint32 crc = 0xffffffffu;
        for (size_t i = 0; i < data.getSize(); ++i)
        {
            crc ^= (juce::uint8)data[i];
            for (int k = 0; k < 8; ++k)
                crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
        return ~crc;
    }

    std::vector<std::pair<juce::String, juce::MemoryBlock>> entries;
};

// The inner block ends the writer's life before the bytes are returned. The writer owns the
// stream, and its destructor completes the sizes in the WAV header, so a return from inside the
// block could hand back an unfinished header. Samples are rounded to 16 bits here, which makes the
// result unfit for exact comparisons with the float buffer.
juce::MemoryBlock wavBytes (const juce::AudioBuffer<float>& audio)
{
    juce::MemoryBlock block;
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
            new juce::MemoryOutputStream (block, false), 48000.0, (unsigned)audio.getNumChannels(), 16, {}, 0));
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }
    return block;
}

// A 16-bit WAV header that claims 64 channels over a few frames of silence.
juce::MemoryBlock wideWavBytes()
{
    // 64 channels of 16 frames at 2 bytes make 2048 bytes of data, and the RIFF size is 36 + 2048
    // = 2084. The sizes in the header agree with the bytes present, so the channel count is the
    // one unusual thing about the file.
    const int channels = 64, frames = 16, dataBytes = channels * frames * 2;
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt (36 + dataBytes);
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort ((short)channels);
    out.writeInt (48000);
    out.writeInt (48000 * channels * 2);
    out.writeShort ((short)(channels * 2));
    out.writeShort (16);
    out.write ("data", 4);
    out.writeInt (dataBytes);
    out.writeRepeatedByte (0, (size_t)dataBytes);
    return out.getMemoryBlock();
}

// The parts are pasted in without JSON escaping. A caller who wants one backslash in the parsed
// path must write four in the C++ literal: two reach the JSON text and one is left after parsing.
// A non-empty extra has to begin with its own comma.
juce::String clipObjectText (const juce::String& id, const juce::String& audio, const juce::String& extra = {})
{
    return "{\"id\": \"" + id + "\", \"name\": \"" + id + "\", \"audio\": \"" + audio + "\"" + extra + "}";
}

// The elements go in as they are, so a caller can pass something that is no object, such as the
// bare 42 in the crafted cases. An empty list gives a valid document with an empty clips array.
juce::String projectText (const juce::StringArray& clipObjects)
{
    return "{\"format\": \"tundrel-work\", \"version\": 1, \"clips\": [" + clipObjects.joinIntoString (", ") + "]}";
}

// Every file below the folder, as relative paths.
juce::StringArray filesBelow (const juce::File& folder)
{
    // Folders are listed as well as files, so an empty folder left behind also shows. The list is
    // sorted because the order in which a directory is read is not fixed, and two snapshots are
    // compared with each other.
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, true))
        names.add (f.getRelativePathFrom (folder));
    names.sort (false);
    return names;
}

// A library folder with saved clips (session WAVs written by the clip list) and a project.
class WorkFileFixture : public ::testing::Test
{
protected:
    // The clips must go through ClipListFile before a test builds a project, since that save
    // writes the session WAVs and fills in sessionFile. The second clip carries quotes in its name
    // and several settings, so the later checks cover JSON escaping and more than default values.
    void SetUp() override
    {
        library = root / "library";
        tempRoot = root / "tmp";
        tempRoot.createDirectory();
        clips.push_back (toneClip ("cap-1", "First take", 4800));
        clips.push_back (toneClip ("cap-2", "Second \"take\"", 9600));
        clips[1].loop = true;
        clips[1].fadeIn = 120;
        clips[1].editOff = true;
        clips[1].editStash = "0.5,0.1";
        ClipListFile file (library);
        ASSERT_TRUE (file.save (clips));
    }

    // Unpacking is sent to a folder below the fixture's root, so that a test can look there
    // afterwards and find whatever a read left behind.
    WorkArchiveReader reader() const
    {
        WorkArchiveReader r;
        r.tempRoot = tempRoot;
        r.reading.savedFileFolders.add (root / "Clips");
        return r;
    }

    // The project is rebuilt from the fixture's clips at the time of the call. A test that removes
    // a clip and calls again therefore writes a smaller work over the same name. The writer
    // reports success as an empty string. The check is an EXPECT because gtest's ASSERT macros
    // return without a value and do not compile in a function that returns one.
    juce::File saveProject (const juce::String& name = "song.jx")
    {
        const auto target = root / name;
        const auto project = buildWorkProject (clips);
        EXPECT_EQ (WorkArchiveWriter().write (target, workProjectText (project.root), project.entries), juce::String());
        return target;
    }

    rig::TempFolder root;
    juce::File library, tempRoot;
    std::vector<ClipRecord> clips;
};
} // namespace

TEST_F (WorkFileFixture, WorkFileSavedArchiveListsTheDocumentFirstAllStored)
{
    if (!rig::hasProgram ("zipinfo"))
        GTEST_SKIP() << "zipinfo is missing";
    const auto target = saveProject();

    juce::StringArray lines;
    lines.addLines (rig::runTool ({"zipinfo", target.getFullPathName()}).output);
    juce::StringArray names;
    for (const auto& line : lines)
    {
        juce::StringArray tokens;
        tokens.addTokens (line, " ", {});
        tokens.removeEmptyStrings();
        // An entry line of zipinfo has nine columns: mode, version, system, size, type, method,
        // date, time and name. The sixth is the method, where stor means stored. The mode starts
        // with a question mark when the archive gives no file type. Header and summary lines fail
        // the test and are passed over. Only the last word is taken as the name, so an entry name
        // with a space would be cut.
        if (tokens.size() >= 9 && (tokens[0].startsWithChar ('-') || tokens[0].startsWithChar ('?')))
        {
            EXPECT_EQ (tokens[5], juce::String ("stor")) << line;
            names.add (tokens[tokens.size() - 1]);
        }
    }
    // Order counts in this comparison: the document comes first, then the sounds in the order of
    // the clips.
    juce::StringArray expected;
    expected.add ("project.json");
    expected.add ("audio/" + clips[0].sessionFile.getFileName());
    expected.add ("audio/" + clips[1].sessionFile.getFileName());
    EXPECT_EQ (names, expected);
}

TEST_F (WorkFileFixture, WorkFileDocumentHasCrlfKeyOrderAndTheSessionBytes)
{
    if (!rig::hasProgram ("python3"))
        GTEST_SKIP() << "python3 is missing";
    const auto target = saveProject();

    // Read by Python's own zip and JSON readers, so neither side of the check is ours.
    const auto script = root / "check.py";
    // The pairs hook makes Python keep each JSON object as a list of pairs, so the order of the
    // keys can be printed; dict() turns one back into a map where a value is looked up. The crlf
    // line is true only if there is a CRLF at all and no line feed stands without its carriage
    // return. The session paths follow the clip order, because the script pairs them with the
    // clips by index.
    script.replaceWithText (R"(import json, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
infos = z.infolist()
print("first", infos[0].filename)
print("methods", ",".join(str(i.compress_type) for i in infos))
raw = z.read("project.json")
print("bom", raw.startswith(b"\xef\xbb\xbf"))
print("crlf", b"\r\n" in raw and raw.count(b"\n") == raw.count(b"\r\n"))
doc = json.loads(raw.decode("utf-8"), object_pairs_hook=lambda pairs: pairs)
print("root", ",".join(k for k, v in doc))
clips = dict(doc)["clips"]
print("keys", ",".join(k for k, v in clips[1]))
print("audio", ",".join(dict(c)["audio"] for c in clips))
for i, path in enumerate(sys.argv[2:]):
    print("same", i, z.read(dict(clips[i])["audio"]) == open(path, "rb").read())
)");
    const auto output = rig::runTool ({"python3", script.getFullPathName(), target.getFullPathName(),
                                       clips[0].sessionFile.getFullPathName(), clips[1].sessionFile.getFullPathName()})
                            .output;
    juce::StringArray lines;
    lines.addLines (output);
    // Returns what follows the label on the first line that starts with it and a space. The label
    // may itself hold a space, as in "same 0". If the script stopped early, the label is missing
    // and the empty result fails the comparison, with the whole output shown by the first check.
    auto value = [&lines] (const juce::String& label)
    {
        for (const auto& line : lines)
            if (line.startsWith (label + " "))
                return line.substring (label.length() + 1);
        return juce::String();
    };
    EXPECT_EQ (value ("first"), juce::String ("project.json")) << output;
    // Three entries, the document and two sounds, with method 0, which is ZIP's number for stored.
    EXPECT_EQ (value ("methods"), juce::String ("0,0,0"));
    EXPECT_EQ (value ("bom"), juce::String ("False"));
    EXPECT_EQ (value ("crlf"), juce::String ("True"));
    EXPECT_EQ (value ("root"), juce::String ("format,version,clips"));
    EXPECT_EQ (value ("same 0"), juce::String ("True"));
    EXPECT_EQ (value ("same 1"), juce::String ("True"));

    juce::StringArray keys;
    keys.addTokens (value ("keys"), ",", {});
    const char* inOrder[] = {"id",
                             "name",
                             "nameEdited",
                             "normalize",
                             "mono",
                             "spread",
                             "dither",
                             "eqLow",
                             "eqHigh",
                             "eqCurve",
                             "eqOn",
                             "glitchKind",
                             "glitchSteps",
                             "glitchOn",
                             "compOn",
                             "deEssRange",
                             "loop",
                             "fadeIn",
                             "fadeOut",
                             "pitch",
                             "fine",
                             "editVolume",
                             "editWidth",
                             "editOff",
                             "editStash",
                             "editReverse",
                             "kind",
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
                             "audio"};
    // Each listed key must come later than the ones before it; other keys may stand between them.
    // A missing key has index -1, which is never greater than last, so it fails too. The maximum
    // keeps last from falling back after such a failure, so one missing key does not upset the
    // checks of those behind it.
    int last = -1;
    for (const auto* key : inOrder)
    {
        const int at = keys.indexOf (key);
        EXPECT_GT (at, last) << key << " in " << value ("keys");
        last = juce::jmax (last, at);
    }
    EXPECT_EQ (keys[keys.size() - 1], juce::String ("audio"));
    EXPECT_FALSE (keys.contains ("session"));
}

// Saves the fixture's two clips and compares them field by field with what the reader returns.
TEST_F (WorkFileFixture, WorkFileRoundTripGivesTheSameClips)
{
    const auto target = saveProject();
    const auto read = reader().read (target, "Tundrel");
    ASSERT_TRUE (read.ok) << read.error;
    ASSERT_EQ (read.clips.size(), 2u);
    EXPECT_EQ (read.unreadable, 0);
    for (size_t i = 0; i < 2; ++i)
    {
        const auto& back = read.clips[i];
        EXPECT_EQ (back.id, clips[i].id);
        EXPECT_EQ (back.name, clips[i].name);
        EXPECT_EQ (back.state, ClipState::ready);
        EXPECT_TRUE (back.sessionDirty);
        EXPECT_EQ (back.sampleRate, 48000.0);
        ASSERT_NE (back.audio, nullptr);
        ASSERT_EQ (back.audio->getNumSamples(), clips[i].audio->getNumSamples());
        ASSERT_EQ (back.audio->getNumChannels(), 2);
        // Every 97th frame is compared, 50 per channel for 4800 frames. The comparison is exact
        // and not approximate, so it would fail if the session WAV or the reader rounded the float
        // samples to fewer bits.
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < back.audio->getNumSamples(); s += 97)
                ASSERT_EQ (back.audio->getSample (c, s), clips[i].audio->getSample (c, s));
    }
    EXPECT_TRUE (read.clips[1].loop);
    EXPECT_EQ (read.clips[1].fadeIn, 120);
    EXPECT_EQ (read.clips[1].editStash, juce::String ("0.5,0.1"));
    // The folder used for unpacking is gone once the read returns, although the clips are still
    // held: their sound is in memory and does not depend on the unpacked files.
    EXPECT_EQ (filesBelow (tempRoot), juce::StringArray());
}

TEST (WorkFileEntries, NamesCollideIntoNumberedNamesAndUnreadyClipsAreLeftOut)
{
    rig::TempFolder root;
    std::vector<ClipRecord> clips;
    const char* sessionNames[] = {"take.wav", "take.wav", "take.wav", "take", "take"};
    const char* folders[] = {"a", "b", "c", "d", "e"};
    for (int i = 0; i < 5; ++i)
    {
        auto clip = toneClip ("c" + juce::String (i), "c", 64);
        const auto folder = root / folders[i];
        folder.createDirectory();
        clip.sessionFile = folder.getChildFile (sessionNames[i]);
        // The content is no WAV. The file only has to exist, as building the project lists the
        // file without decoding it.
        clip.sessionFile.replaceWithText ("x");
        clips.push_back (clip);
    }
    // This clip has sound in memory but its session file does not exist, so it counts as left out.
    // The next one has no sound at all and is not counted anywhere.
    auto missing = toneClip ("gone", "gone", 64);
    missing.sessionFile = root / "nowhere.wav";
    clips.push_back (missing);
    ClipRecord silent;
    silent.id = "silent";
    clips.push_back (silent);

    const auto project = buildWorkProject (clips);
    juce::StringArray paths;
    for (const auto& entry : project.entries)
        paths.add (entry.path);
    // A name already in use gets a number before its extension, starting at 2: three times
    // take.wav gives take.wav, take-2.wav and take-3.wav. The names without an extension are
    // numbered on their own, because take and take.wav are different entries.
    EXPECT_EQ (paths, juce::StringArray (
                          {"audio/take.wav", "audio/take-2.wav", "audio/take-3.wav", "audio/take", "audio/take-2"}));
    // Six clips have sound: the five in the loop and the one whose session file is gone. That one
    // is the single clip left out, which leaves five objects in the document. The silent clip is
    // in neither count.
    EXPECT_EQ (project.clipsWithAudio, 6);
    EXPECT_EQ (project.leftOut, 1);
    EXPECT_EQ (project.root["clips"].size(), 5);
    EXPECT_EQ (project.root["clips"][2]["audio"].toString(), juce::String ("audio/take-3.wav"));

    // No audio at all: an empty list, no entries.
    const auto empty = buildWorkProject ({silent});
    EXPECT_EQ (empty.entries.size(), 0u);
    EXPECT_EQ (empty.root["clips"].size(), 0);
    EXPECT_TRUE (workProjectText (empty.root).contains ("\"tundrel-work\""));
}

TEST (WorkFileEntries, BareNamesAndNormalisedEntryNames)
{
    const struct
    {
        const char* name;
        bool bare;
    } names[] = {{"take.wav", true},  {"", false},      {".", false},       {"..", false},       {"a/b.wav", false},
                 {"a\\b.wav", false}, {"..wav", false}, {"C:x.wav", false}, {"x\x01.wav", false}};
    for (const auto& c : names)
        EXPECT_EQ (isBareEntryName (c.name), c.bare) << c.name;

    // Backslashes become slashes and leading slashes go, even two in a row, so names from other
    // tools can be compared with the plain form.
    EXPECT_EQ (normaliseEntryName ("\\audio\\x.wav"), juce::String ("audio/x.wav"));
    EXPECT_EQ (normaliseEntryName ("//project.json"), juce::String ("project.json"));
    EXPECT_EQ (audioNameFromPath ("C:\\elsewhere\\take.wav"), juce::String ("take.wav"));
    EXPECT_EQ (audioNameFromPath ("audio/take.wav/"), juce::String ("take.wav"));
    // The parent-folder name comes through unchanged. Taking the last part of a path does not
    // judge it; isBareEntryName is the check that refuses it, so code that turns a document's path
    // into a file name needs both steps.
    EXPECT_EQ (audioNameFromPath ("audio/.."), juce::String (".."));
}

// Crafted archives: each gives its status and leaves nothing outside the per-open folder,
// which is gone afterwards.
TEST_F (WorkFileFixture, WorkFileCraftedArchivesGiveTheirStatus)
{
    // One sound serves all the cases that need a readable entry, so their results differ only by
    // names and document.
    const auto tone = wavBytes (*toneBuffer (1, 480, 300.0f));
    const struct
    {
        const char* label;
        std::function<void (CraftedZip&)> fill;
        bool notZip;
        bool ok;
        int clipCount;
        int unreadable;
        const char* error;
    } cases[] = {
        {"backslashes",
         [&] (CraftedZip& z)
         {
             // In the JSON text the path holds an escaped backslash, in the entry name a real one.
             // Both come down to audio/x.wav, which is why they find each other.
             z.add ("\\project.json", projectText ({clipObjectText ("a", "audio\\\\x.wav")}));
             z.add ("audio\\x.wav", tone);
         },
         false, true, 1, 0, ""},
        {"leading slash and a full Windows path",
         [&] (CraftedZip& z)
         {
             // The document is found although its name has a leading slash and other letter case.
             // The clip's full path is cut to x.wav, which is then looked up among the audio
             // entries.
             z.add ("/Project.JSON", projectText ({clipObjectText ("a", "C:\\\\elsewhere\\\\x.wav")}));
             z.add ("/audio/x.wav", tone);
         },
         false, true, 1, 0, ""},
        {"audio/.. entry and name",
         [&] (CraftedZip& z)
         {
             // Neither clip can be read even though entries with those very names are present, so
             // the count is 2 unreadable and the open as a whole fails.
             z.add ("project.json",
                    projectText ({clipObjectText ("a", "audio/.."), clipObjectText ("b", "../../evil.wav")}));
             z.add ("audio/../evil.wav", tone);
             z.add ("audio/..", tone);
             z.add ("../../evil.wav", tone);
         },
         false, false, 0, 2, "Could not read the clips in crafted.jx"},
        {"duplicate ids",
         [&] (CraftedZip& z)
         {
             // Two clips with one id are both kept. The check on the clip count of 2 further down
             // makes sure that their ids differ after the read.
             z.add ("project.json",
                    projectText ({clipObjectText ("same", "audio/x.wav"), clipObjectText ("same", "audio/x.wav")}));
             z.add ("audio/x.wav", tone);
         },
         false, true, 2, 0, ""},
        {"missing audio beside a good clip",
         [&] (CraftedZip& z)
         {
             // The unreadable count is 2: one clip whose entry does not exist and the 42, which is
             // no object. One good clip is enough for the open to succeed.
             z.add ("project.json",
                    projectText ({clipObjectText ("a", "audio/x.wav"), clipObjectText ("b", "audio/gone.wav"), "42"}));
             z.add ("audio/x.wav", tone);
         },
         false, true, 1, 2, ""},
        {"not a ZIP", [] (CraftedZip&) {}, true, false, 0, 0, "That is not a Tundrel work file"},
        {"wrong format",
         [] (CraftedZip& z) { z.add ("project.json", juce::String ("{\"format\": \"other\", \"clips\": []}")); }, false,
         false, 0, 0, "That is not a Tundrel work file"},
        {"no document", [&] (CraftedZip& z) { z.add ("audio/x.wav", tone); }, false, false, 0, 0,
         "That is not a Tundrel work file"},
        {"64-channel header",
         [&] (CraftedZip& z)
         {
             z.add ("project.json", projectText ({clipObjectText ("wide", "audio/wide.wav")}));
             z.add ("audio/wide.wav", wideWavBytes());
         },
         false, false, 0, 1, "Could not read the clips in crafted.jx"},
        {"empty clips array", [] (CraftedZip& z) { z.add ("project.json", projectText ({})); }, false, true, 0, 0, ""},
        {"images only",
         [&] (CraftedZip& z)
         {
             // An image object is passed over without being counted as unreadable. With nothing
             // else in the list the open still fails, unlike the case above, where an empty clips
             // array is a valid work with no clips.
             z.add ("project.json", projectText ({clipObjectText ("i", "audio/x.wav", ", \"image\": true")}));
             z.add ("audio/x.wav", tone);
         },
         false, false, 0, 0, "Could not read the clips in crafted.jx"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto file = root / "crafted.jx";
        if (c.notZip)
            file.replaceWithText ("just text, no archive");
        else
        {
            CraftedZip zip;
            c.fill (zip);
            zip.writeTo (file);
        }
        // The snapshot is taken after the crafted file is written and before it is read, so any
        // difference later comes from the read alone.
        const auto before = filesBelow (root.get());
        const auto read = reader().read (file, "Tundrel");
        EXPECT_EQ (read.ok, c.ok) << read.error;
        EXPECT_EQ (read.error, juce::String (c.error));
        EXPECT_EQ ((int)read.clips.size(), c.clipCount);
        EXPECT_EQ (read.unreadable, c.unreadable);
        EXPECT_EQ (filesBelow (root.get()), before);
        EXPECT_FALSE ((root / "evil.wav").exists());
        // From a folder directly below tempRoot, ../../evil.wav would land in the root; from
        // tempRoot itself it would land one level above the root, which the folder snapshots do
        // not cover. Hence the look in both places.
        EXPECT_FALSE (root.get().getParentDirectory().getChildFile ("evil.wav").exists());
        if (c.clipCount == 2)
        {
            EXPECT_NE (read.clips[0].id, read.clips[1].id);
        }
        if (c.ok)
        {
            // The longer text is written out for the one successful case with unreadable clips,
            // which has 1 clip and 2 unreadable. Another such case with different counts would
            // need its own text here.
            EXPECT_EQ (openedWorkStatus ("crafted.jx", (int)read.clips.size(), read.unreadable, true, "Tundrel"),
                       c.unreadable == 0 ? "Opened crafted.jx, " + juce::String (c.clipCount) +
                                               (c.clipCount == 1 ? " clip" : " clips")
                                         : juce::String ("Opened crafted.jx, 1 clip. 2 clips could not be read"));
        }
    }
}

TEST (WorkFileClipReading, ClampsDefaultsAndKeepsSavedFilesOnlyInTheProgramFolders)
{
    rig::TempFolder root;
    const auto clipsFolder = root / "Clips";
    clipsFolder.createDirectory();
    const auto inside = clipsFolder.getChildFile ("kept.wav");
    const auto outside = root / "elsewhere.wav";
    inside.replaceWithText ("x");
    outside.replaceWithText ("x");
    WorkClipReading reading;
    reading.savedFileFolders.add (clipsFolder);
    int analysed = 0;
    reading.analyzeClip = [&analysed] (ClipRecord&) { ++analysed; };

    // The buffer is 1000 frames long, so 1000 is the end a crop falls back to. The set of taken
    // ids belongs to the caller and grows from call to call, which is how a later clip sees the
    // ids of earlier ones. The text has to parse to an object, since the pointer is used without a
    // check.
    auto read = [&] (const juce::String& json, std::set<juce::String>& taken)
    {
        auto parsed = juce::JSON::parse (json);
        return readWorkClip (*parsed.getDynamicObject(), makeSharedBuffer (1, 1000), 48000.0, taken, reading);
    };
    std::set<juce::String> taken;

    // A crop end of 0 becomes the full 1000 frames and a tempo of 300 is dropped to 0, while the
    // key stays. The detailed-analysis flag is set, so the analyser is not called. The saved file
    // lies in a listed folder and exists, which makes the state saved and not ready.
    auto a = read (R"({"id": "x", "cropEnd": 0, "bpm": 300, "analysisDetailed": true, "key": "C",
                      "savedFile": ")" +
                       inside.getFullPathName() + R"(", "kind": "LINK"})",
                   taken);
    EXPECT_EQ (a.cropStart, 0);
    EXPECT_EQ (a.cropEnd, 1000);
    EXPECT_EQ (a.bpm, 0.0);
    EXPECT_EQ (a.key, juce::String ("C"));
    EXPECT_EQ (a.savedFile, inside.getFullPathName());
    EXPECT_EQ (a.state, ClipState::saved);
    EXPECT_EQ (a.kind, juce::String ("LINK"));
    // The document names none of the settings checked from here on, so these are the values an
    // absent key gives.
    EXPECT_EQ (a.eqCurve, 1);
    EXPECT_TRUE (a.devices.eq.on);
    EXPECT_EQ (a.devices.glitch.glitchMix, 1.0f);
    EXPECT_TRUE (a.editStash.isEmpty());
    EXPECT_EQ (a.name, juce::String ("clip"));
    EXPECT_EQ (a.description, juce::String ("clip"));
    EXPECT_EQ (analysed, 0);

    // The crop starts at 600 and ends at 500, so both ends are dropped and the whole buffer is
    // used. Without the detailed-analysis flag even a plausible tempo and key are thrown away and
    // the analyser runs once. The saved file is outside the listed folder and is forgotten.
    auto b = read (R"({"id": "x", "cropStart": 600, "cropEnd": 500, "bpm": 120, "key": "D", "savedFile": ")" +
                       outside.getFullPathName() + R"(", "editStash": "s", "name": "  Two  "})",
                   taken);
    EXPECT_TRUE (b.id.startsWith ("work-"));
    // The id x was taken by the first clip, so a new one is made: the five characters of the
    // prefix and 32 more. Both x and the new id are then in the set, which gives its size of 2.
    EXPECT_EQ (b.id.length(), 5 + 32);
    EXPECT_EQ (b.cropStart, 0);
    EXPECT_EQ (b.cropEnd, 1000);
    EXPECT_EQ (b.bpm, 0.0);
    EXPECT_TRUE (b.key.isEmpty());
    EXPECT_TRUE (b.savedFile.isEmpty());
    EXPECT_EQ (b.state, ClipState::ready);
    EXPECT_TRUE (b.editStash.isEmpty());
    EXPECT_EQ (b.name, juce::String ("Two"));
    EXPECT_EQ (analysed, 1);
    EXPECT_EQ (taken.size(), 2u);

    auto c = read (R"({"id": "y", "savedFile": ")" +
                       clipsFolder.getChildFile ("..").getChildFile ("elsewhere.wav").getFullPathName() + R"("})",
                   taken);
    EXPECT_TRUE (c.savedFile.isEmpty());
}

TEST_F (WorkFileFixture, WorkFileGoodSaveLeavesNoTempOrBackupAndReplacesTheOldFile)
{
    const auto target = saveProject();
    const auto firstSize = target.getSize();
    // With one sound less the second file must be smaller, which shows that it replaced the first
    // and was not written elsewhere or added to it.
    clips.pop_back();
    saveProject();
    EXPECT_LT (target.getSize(), firstSize);
    EXPECT_FALSE (target.getSiblingFile ("song.jx.tmp").exists());
    EXPECT_FALSE (target.getSiblingFile ("song.jx.bak").exists());
    EXPECT_TRUE (reader().read (target, "Tundrel").ok);
}

// The autosave holds every sound of the session: it and its temporary file are their owner's
// alone. A work file the user saves keeps the usual mode.
TEST_F (WorkFileFixture, WorkFileModesAreOwnerOnlyForTheAutosaveAndUsualForTheUsersFiles)
{
    // Gives only the permission bits, or -1 if the file cannot be read, a value that no expected
    // mode can equal.
    const auto modeOf = [] (const juce::File& f)
    {
        struct stat info
        {
        };
        return ::stat (f.getFullPathName().toRawUTF8(), &info) == 0 ? (int)(info.st_mode & 0777) : -1;
    };
    // The process's umask can only be read by setting it, so it is set to 0 and put back at once.
    // It is shared by the whole process, and a file created by another thread in between would get
    // the wider mode.
    const auto umaskNow = []
    {
        const auto m = ::umask (0);
        ::umask (m);
        return (int)m;
    }();
    const auto project = buildWorkProject (clips);
    for (const int mode : {ownerOnlyFileMode, documentFileMode})
    {
        WorkArchiveWriter writer;
        writer.mode = mode;
        int tempMode = -1;
        // This hook is the one moment when the temporary file is complete and still has its own
        // name, so its mode is read here before the real rename. If the writer never called it,
        // tempMode would stay at -1 and the check would fail.
        writer.moveFile = [&] (const juce::File& from, const juce::File& to)
        {
            tempMode = modeOf (from);
            return ::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0;
        };
        const auto target = root / (mode == ownerOnlyFileMode ? "Autosave.jx" : "Song.jx");
        ASSERT_EQ (writer.write (target, workProjectText (project.root), project.entries), juce::String());
        // The umask takes bits away from the mode asked for: 0666 under a umask of 022, for
        // instance, gives 0644. Without this step the test would depend on the settings of the
        // account that runs it.
        EXPECT_EQ (tempMode, mode & ~umaskNow);
        EXPECT_EQ (modeOf (target), mode & ~umaskNow);
    }
}

TEST_F (WorkFileFixture, WorkFileFailingMovesLeaveTheOldFileIntact)
{
    const auto target = saveProject();
    const auto oldBytes = [&target]
    {
        juce::MemoryBlock b;
        target.loadFileAsData (b);
        return b;
    }();
    clips.pop_back();
    const auto project = buildWorkProject (clips);
    const auto text = workProjectText (project.root);

    // The new file cannot be renamed in: the old one keeps its name.
    WorkArchiveWriter failing;
    // Every move is refused, so the archive is written in full but cannot take the target's name.
    // The error speaks of replacing; a failure while writing the archive, tested further down,
    // speaks of writing.
    failing.moveFile = [] (const juce::File&, const juce::File&) { return false; };
    EXPECT_EQ (failing.write (target, text, project.entries), juce::String ("Could not replace song.jx"));

    juce::MemoryBlock now;
    target.loadFileAsData (now);
    EXPECT_EQ (now, oldBytes);
    // Any name ending in .tmp counts, so the check does not depend on how the writer names its
    // temporary file.
    EXPECT_EQ (root.get().findChildFiles (juce::File::findFiles, false, "*.tmp", juce::File::FollowSymlinks::no).size(),
               0);
    EXPECT_FALSE (target.getSiblingFile ("song.jx.bak").exists());

    // A session WAV that vanished fails the archive itself.
    std::vector<WorkFileEntry> gone = {{root / "no-such.wav", "audio/no-such.wav"}};
    EXPECT_EQ (WorkArchiveWriter().write (target, text, gone), juce::String ("Could not write song.jx"));
    now.reset();
    target.loadFileAsData (now);
    EXPECT_EQ (now, oldBytes);
    EXPECT_FALSE (target.getSiblingFile ("song.jx.tmp").exists());
}

TEST_F (WorkFileFixture, WorkFileSaveIntoAReadOnlyFolderLeavesTheOldFile)
{
    const auto folder = root / "locked";
    folder.createDirectory();
    const auto target = folder.getChildFile ("song.jx");
    const auto project = buildWorkProject (clips);
    ASSERT_EQ (WorkArchiveWriter().write (target, workProjectText (project.root), project.entries), juce::String());
    const auto oldSize = target.getSize();

    // Declared outside the block because the checks below need the error after locked has gone out
    // of scope, when the folder's lock no longer plays a part in reading the work back.
    juce::String error;
    {
        rig::ReadOnlyFolder locked (folder);
        if (!locked.isReadOnly())
            GTEST_SKIP() << "no way to make a folder read-only here";
        clips.pop_back();
        const auto smaller = buildWorkProject (clips);
        error = WorkArchiveWriter().write (target, workProjectText (smaller.root), smaller.entries);
    }

    EXPECT_EQ (error, juce::String ("Could not write song.jx"));
    EXPECT_EQ (target.getSize(), oldSize);
    EXPECT_FALSE (target.getSiblingFile ("song.jx.tmp").exists());
    EXPECT_TRUE (reader().read (target, "Tundrel").ok);
}

TEST (WorkFileTargets, ChecksNamesFoldersAndExtension)
{
    rig::TempFolder root;
    // An existing folder cannot be the target itself. Below, a missing parent folder is created as
    // a side effect of the check, and a plain file in the parent's place gives an error.
    EXPECT_EQ (prepareWorkTarget (root.get()), juce::String ("Choose a .jx file"));
    EXPECT_EQ (prepareWorkTarget ((root / "new").getChildFile ("song.jx")), juce::String());
    EXPECT_TRUE ((root / "new").isDirectory());
    (root / "plain").replaceWithText ("x");
    EXPECT_TRUE (
        prepareWorkTarget ((root / "plain").getChildFile ("song.jx")).startsWith ("Could not use that folder"));

    // A missing extension is added, the right one is kept, and a different one is replaced and not
    // added to.
    EXPECT_EQ (withWorkExtension (root / "song").getFileName(), juce::String ("song.jx"));
    EXPECT_EQ (withWorkExtension (root / "song.jx").getFileName(), juce::String ("song.jx"));
    EXPECT_EQ (withWorkExtension (root / "song.zip").getFileName(), juce::String ("song.jx"));

    WorkSaveResult result;
    result.target = root / "song.jx";
    EXPECT_EQ (savedWorkStatus (result, "Tundrel"), "Saved work to " + result.target.getFullPathName());
    result.leftOut = 2;
    result.clipListStored = false;
    EXPECT_EQ (savedWorkStatus (result, "Tundrel"),
               "Saved work to " + result.target.getFullPathName() +
                   ". 2 clips were not ready and were left out. Could not store every clip for the next time you "
                   "open Tundrel.");
    result.leftOut = 0;
    result.clipListStored = true;
    // Covers the singular and the plural with a thousands separator. The other two notes are reset
    // first, so the limit's sentence stands alone after the path.
    for (const auto& [past, said] : {std::pair<int, const char*>{1, "1 clip was"}, {4232, "4,232 clips were"}})
    {
        result.pastLimit = past;
        EXPECT_EQ (savedWorkStatus (result, "Tundrel"), "Saved work to " + result.target.getFullPathName() + ". " +
                                                            said + " left out: a work file holds at most 32,768 clips");
    }
    EXPECT_EQ (openedWorkStatus ("a.jx", 0, 1, false, "Tundrel"),
               juce::String ("Opened a.jx, 0 clips. 1 clip could not be read. Could not store it for the next time "
                             "you open Tundrel."));
}

namespace
{
// A WAV header claiming 8 channels of 32-bit float and 0xFFFFFFF0 bytes of data,
// followed by 64 bytes: 2 frames are really there.
juce::MemoryBlock hugeHeaderWav()
{
    // The header takes 44 bytes and the 16 floats 64, together the 108 bytes the test asserts. One
    // frame is 8 channels of 4 bytes, or 32 bytes, so 64 bytes are 2 frames, while the claimed
    // size would be more than 134 million.
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt (-1);
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (3); // IEEE float
    out.writeShort (8);
    out.writeInt (48000);
    out.writeInt (48000 * 32);
    out.writeShort (32);
    out.writeShort (32);
    out.write ("data", 4);
    out.writeInt ((int)0xFFFFFFF0u);
    for (int i = 0; i < 16; ++i)
        out.writeFloat (0.25f);
    return out.getMemoryBlock();
}

// An overload beside the longer one above: it takes the bare file name, adds the audio folder
// itself, and uses one fixed id. Two objects made with it in one document would share that id.
juce::String clipObjectText (const juce::String& audio)
{
    return "{\"id\": \"x\", \"name\": \"X\", \"audio\": \"audio/" + audio + "\"}";
}
} // namespace

namespace
{
// A WAV of the given channels and sample width whose data, all zeros, runs to totalBytes: read
// as a stream, so a test can pack gigabytes without holding them.
class SilentWavStream final : public juce::InputStream
{
public:
    // totalBytes counts the 44 header bytes too and must not be less than that, since the data
    // size is the difference. A total too large for the 32-bit size field is capped in the header,
    // but the stream still delivers its full length.
    SilentWavStream (int channels, int bytesPerSample, juce::int64 totalBytes) : total (totalBytes)
    {
        const auto dataBytes = (juce::uint32)juce::jmin<juce::int64> (totalBytes - 44, 0xffffffffLL);
        // The block gets its exact size when this stream is destroyed at the end of the
        // constructor. read() relies on that size to tell where the header ends and the zeros
        // begin.
        juce::MemoryOutputStream out (header, false);
        out.write ("RIFF", 4);
        out.writeInt ((int)(dataBytes + 36));
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort (1);
        out.writeShort ((short)channels);
        out.writeInt (48000);
        out.writeInt (48000 * channels * bytesPerSample);
        out.writeShort ((short)(channels * bytesPerSample));
        out.writeShort ((short)(8 * bytesPerSample));
        out.write ("data", 4);
        out.writeInt ((int)dataBytes);
    }
    juce::int64 getTotalLength() override { return total; }
    bool isExhausted() override { return position >= total; }
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 p) override
    {
        position = juce::jlimit ((juce::int64)0, total, p);
        return true;
    }
    int read (void* dest, int bytes) override
    {
        // Capped at what is left, so a read at the end gives 0. The position moves on inside the
        // loop, byte by byte, and one call can therefore cross from the header into the zeros.
        const int n = (int)juce::jmin<juce::int64> (bytes, total - position);
        auto* out = static_cast<char*> (dest);
        for (int i = 0; i < n; ++i, ++position)
            out[i] = position < (juce::int64)header.getSize() ? header[(size_t)position] : 0;
        return n;
    }

private:
    juce::MemoryBlock header;
    juce::int64 total, position = 0;
};

// A work file whose one audio entry, deflated, inflates to entryBytes; every clip object names it.
void writeDeflatedWork (const juce::File& file, int channels, int bytesPerSample, juce::int64 entryBytes,
                        int clipObjects)
{
    juce::StringArray objects;
    for (int i = 0; i < clipObjects; ++i)
        objects.add (clipObjectText ("c" + juce::String (i), "audio/a.wav"));
    const auto text = projectText (objects);
    juce::ZipFile::Builder builder;
    builder.addEntry (new juce::MemoryInputStream (text.toRawUTF8(), text.getNumBytesAsUTF8(), true), 0, "project.json",
                      juce::Time::getCurrentTime());
    // The builder pulls from the stream while it writes, at the highest compression level, so a
    // huge run of zeros is packed without being in memory at once. The builder owns the streams it
    // is given.
    builder.addEntry (new SilentWavStream (channels, bytesPerSample, entryBytes), 9, "audio/a.wav",
                      juce::Time::getCurrentTime());
    // A JUCE file stream opens an existing file at its end, so an older file has to go first or
    // the new archive would be appended to it.
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (builder.writeToStream (out, nullptr));
}

// Reads the file in a child whose address space may grow by only this much more; true when
// the read gave what check expects.
bool readsWithin (const WorkArchiveReader& reader, const juce::File& file, juce::int64 extraBytes,
                  const std::function<bool (const WorkReadResult&)>& check)
{
    // In this style gtest starts the test program afresh for the child and runs the same test
    // again up to this point. Work done earlier in the test is therefore repeated in the child,
    // but before the limit is set.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    const auto child = [&]
    {
        // The address-space limit covers the whole process, including what is mapped already, so
        // the present size is read first and the allowance added to it. Linux gives the size in
        // KiB. A process at 200,000 KiB with 32 MiB extra gets 204,800,000 + 33,554,432 bytes.
        juce::int64 virtualKiB = 0;
        for (auto& line : juce::StringArray::fromLines (juce::File ("/proc/self/status").loadFileAsString()))
            if (line.startsWith ("VmSize:"))
                virtualKiB = line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
        rlimit limit{};
        limit.rlim_cur = (rlim_t)(virtualKiB * 1024 + extraBytes);
        limit.rlim_max = RLIM_INFINITY;
        // The exit codes tell the causes apart: 4 means the limit could not be set, 3 that the
        // read finished with a result the check did not accept, and 0 success. An allocation
        // beyond the limit ends the child in some other way. _Exit leaves at once, without running
        // destructors in the child.
        if (virtualKiB <= 0 || setrlimit (RLIMIT_AS, &limit) != 0)
            std::_Exit (4);
        std::_Exit (check (reader.read (file, "Tundrel")) ? 0 : 3);
    };
    EXPECT_EXIT (child(), ::testing::ExitedWithCode (0), "");
    // HasFailure looks at the whole test so far, so an earlier failed expectation also makes this
    // false.
    return !::testing::Test::HasFailure();
}
} // namespace

TEST_F (WorkFileFixture, WorkFileHostileDocumentsAndHeadersAreRefusedBeforeTheyCostMuch)
{
    // 100,000 nested arrays: refused with its reason, not a crash in the parser.
    {
        const auto file = root / "deep.jx";
        CraftedZip zip;
        zip.add ("project.json",
                 juce::String ("{\"format\":\"tundrel-work\",\"clips\":") + juce::String::repeatedString ("[", 100000));
        zip.writeTo (file);
        const auto read = reader().read (file, "Tundrel");
        EXPECT_FALSE (read.ok);
        EXPECT_EQ (read.error, "Could not open deep.jx: its project nests more than 256 levels deep");
    }
    // A number JUCE's number reader would overrun on (a whole number of any length the program
    // could write reads back).
    {
        const auto file = root / "long.jx";
        CraftedZip zip;
        zip.add ("project.json", "{\"format\":\"tundrel-work\",\"version\":" + juce::String::repeatedString ("9", 400) +
                                     ",\"clips\":[]}");
        zip.writeTo (file);
        EXPECT_EQ (reader().read (file, "Tundrel").error,
                   "Could not open long.jx: its project holds a number with too many digits");
    }
    // A 108-byte WAV claiming 4 GiB of samples: only what its bytes hold is decoded.
    {
        const auto file = root / "huge.jx";
        const auto wav = hugeHeaderWav();
        ASSERT_EQ (wav.getSize(), 108u);
        CraftedZip zip;
        zip.add ("project.json",
                 "{\"format\":\"tundrel-work\",\"version\":1,\"clips\":[" + clipObjectText ("a.wav") + "]}");
        zip.add ("audio/a.wav", wav);
        zip.writeTo (file);
        const auto read = reader().read (file, "Tundrel");
        ASSERT_TRUE (read.ok) << read.error;
        ASSERT_EQ (read.clips.size(), 1u);
        EXPECT_EQ (read.clips[0].audio->getNumChannels(), 8);
        // The lower bound is the 64 real data bytes at 32 bytes a frame. The upper one is the
        // whole file: 108 / 32 is 3 when rounded down.
        EXPECT_GE (read.clips[0].audio->getNumSamples(), 2);
        EXPECT_LE (read.clips[0].audio->getNumSamples(), 3); // the header's bytes count as if they could be data
        // The last sample that is really in the file: channel 7 of frame 1.
        EXPECT_FLOAT_EQ (read.clips[0].audio->getSample (7, 1), 0.25f);

        // Read again in a child whose address space may grow by 32 MiB only: an allocation
        // of the claimed 4 GiB would end it abnormally.
        readsWithin (reader(), file, 32 << 20,
                     [] (const WorkReadResult& again)
                     { return again.ok && again.clips.size() == 1 && again.clips[0].audio->getNumSamples() <= 3; });
    }
}

// Deflate bombs: an entry that inflates a thousandfold, and one entry that many clip objects
// name. What may be unpacked is tied to the file's size, an entry is judged by the size it
// declares before it is unpacked, and a shared entry is unpacked once into one buffer.
TEST_F (WorkFileFixture, WorkFileBombsAreRefusedAndASharedEntryIsUnpackedOnce)
{
    // 200 MB of an 8-bit, 8-channel WAV packs into about 200 KB; decoded it would take 800 MB.
    const auto bomb = root / "bomb.jx";
    // At one byte a sample the WAV has about 200 million samples, and each becomes a four-byte
    // float when decoded.
    writeDeflatedWork (bomb, 8, 1, 200000000, 1);
    ASSERT_LT (bomb.getSize(), 1 << 20);
    auto r = reader();
    const auto read = r.read (bomb, "Tundrel");
    EXPECT_FALSE (read.ok);
    EXPECT_EQ (read.tooLarge, 1);
    // Computed with no limit from the machine, so equality shows that the file's own size set the
    // budget here.
    EXPECT_EQ (read.budgetBytes,
               WorkArchiveReader::unpackBudget (bomb.getSize(), std::numeric_limits<juce::int64>::max()));
    EXPECT_TRUE (read.error.startsWith ("Could not unpack all the sound in bomb.jx: it would take more than the "))
        << read.error;
    EXPECT_EQ (tempRoot.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    readsWithin (r, bomb, 96 << 20, [] (const WorkReadResult& again) { return again.tooLarge == 1; });

    // Twelve clips name one 8 MB float entry: one buffer, counted once, for all of them.
    const auto shared = root / "shared.jx";
    writeDeflatedWork (shared, 2, 4, 8000044, 12);
    const auto opened = r.read (shared, "Tundrel");
    ASSERT_TRUE (opened.ok) << opened.error;
    ASSERT_EQ (opened.clips.size(), 12u);
    for (const auto& clip : opened.clips)
        EXPECT_EQ (clip.audio, opened.clips[0].audio);
    // The 8,000,044 bytes are 44 of header and 1,000,000 frames of 2 channels at 4 bytes. Counted
    // per clip, the sum would be 96,000,000.
    EXPECT_EQ (heldSoundBytes (opened.clips), (juce::int64)8000000);
    // Twelve separate buffers would need 96 million bytes, more than the 67 million this child may
    // add, so the read can only succeed if the clips share one.
    readsWithin (r, shared, 64 << 20, [] (const WorkReadResult& again) { return again.clips.size() == 12; });

    // The computer's own limit holds below the file's.
    r.machineBytes = 1 << 20;
    const auto small = r.read (shared, "Tundrel");
    EXPECT_FALSE (small.ok);
    EXPECT_EQ (small.tooLarge, 12);
    EXPECT_EQ (small.unreadable, 12);
    EXPECT_EQ (openedWorkStatus ("shared.jx", 1, 2, true, "Tundrel", 2, 1 << 20),
               "Opened shared.jx, 1 clip. 2 clips could not be read. Could not unpack all the sound in shared.jx: it "
               "would take more than the 1.0 MB a file of its size may unpack on this computer");
}

namespace
{
// An archive whose directory lists entries names (audio/e0.wav ...) that all point at one local
// entry: deflated zeros that inflate to inflatedBytes, while each claims declaredBytes. Every
// clip object names an entry of its own.
void writeOverlappingWork (const juce::File& file, int entries, juce::int64 inflatedBytes, juce::int64 declaredBytes)
{
    // The compressed bytes are complete only when the compressor is destroyed, which the inner
    // block sees to before their size goes into the headers. Raw window bits leave out the zlib
    // header and trailer, as ZIP entries have none.
    juce::MemoryOutputStream packed;
    {
        juce::GZIPCompressorOutputStream deflate (packed, 9, juce::GZIPCompressorOutputStream::windowBitsRaw);
        juce::HeapBlock<char> zeros (1 << 20, true);
        // The zeros are fed in pieces of at most 1 MiB from one buffer, so 16 MiB take 16 writes.
        for (juce::int64 left = inflatedBytes; left > 0; left -= 1 << 20)
            deflate.write (zeros, (size_t)juce::jmin<juce::int64> (left, 1 << 20));
    }
    juce::StringArray objects;
    for (int i = 0; i < entries; ++i)
        objects.add (clipObjectText ("c" + juce::String (i), "audio/e" + juce::String (i) + ".wav"));
    const auto project = projectText (objects);

    juce::MemoryOutputStream out, central;
    // A local header (with its data after it) or a directory entry: the same fields, and for the
    // directory five more and the offset of its local header.
    const auto header = [] (juce::MemoryOutputStream& to, bool listed, const juce::String& name, size_t size,
                            int method, juce::int64 declared, juce::int64 offset)
    {
        to.writeInt (listed ? 0x02014b50 : 0x04034b50);
        to.writeShort (20);
        if (listed)
            to.writeShort (20);
        to.writeShort (0);
        to.writeShort ((short)method);
        to.writeInt (0); // time and date
        to.writeInt (0); // no CRC: the reader does not check one
        to.writeInt ((int)size);
        to.writeInt ((int)declared);
        to.writeShort ((short)name.getNumBytesAsUTF8());
        to.writeShort (0);
        if (listed)
        {
            // Five shorts fill four fields, because the external attributes are four bytes wide.
            for (int i = 0; i < 5; ++i) // comment, disk, internal and external attributes
                to.writeShort (0);
            to.writeInt ((int)offset);
        }
        to.write (name.toRawUTF8(), name.getNumBytesAsUTF8());
    };
    const auto local = [&] (const juce::String& name, const void* data, size_t size, int method, juce::int64 declared)
    {
        header (out, false, name, size, method, declared, 0);
        out.write (data, size);
    };
    const auto listed = [&] (const juce::String& name, size_t size, int method, juce::int64 declared,
                             juce::int64 offset) { header (central, true, name, size, method, declared, offset); };
    // Written first, so that its local header lies at offset 0, the offset all the audio names in
    // the directory are given. The size it declares is the caller's number and need not match what
    // the data inflates to.
    local ("audio/e0.wav", packed.getData(), packed.getDataSize(), 8, declaredBytes);
    const auto projectAt = out.getPosition();
    local ("project.json", project.toRawUTF8(), project.getNumBytesAsUTF8(), 0, project.getNumBytesAsUTF8());
    for (int i = 0; i < entries; ++i)
        listed ("audio/e" + juce::String (i) + ".wav", packed.getDataSize(), 8, declaredBytes, 0);
    listed ("project.json", project.getNumBytesAsUTF8(), 0, project.getNumBytesAsUTF8(), projectAt);
    const auto centralAt = out.getPosition();
    out << central.getMemoryBlock();
    out.writeInt (0x06054b50);
    out.writeShort (0);
    out.writeShort (0);
    // The count includes project.json. Above 32,767 the cast turns the number negative, but the
    // two bytes written are the same as for the unsigned value, which is how ZIP reads them.
    out.writeShort ((short)(entries + 1));
    out.writeShort ((short)(entries + 1));
    out.writeInt ((int)central.getDataSize());
    out.writeInt ((int)centralAt);
    out.writeShort (0);
    file.replaceWithData (out.getData(), out.getDataSize());
}
} // namespace

// Entries that share one deflated body and inflate past the size they declare: each stops at its
// size and fails, and what it inflated still counts, so the budget runs out after a few and the
// rest are refused unread. An archive of more entries than any work file needs is refused whole.
TEST_F (WorkFileFixture, WorkFileEntriesSharingABodyUseTheBudgetUpAndTooManyAreRefused)
{
    const auto file = root / "overlap.jx";
    // Each body inflates to 16 MiB while 8 MiB is declared, so reading an entry to its end would
    // cost twice what it admits to.
    writeOverlappingWork (file, 300, 16 << 20, 8 << 20);
    ASSERT_LT (file.getSize(), 200000);
    auto r = reader();
    // The machine's limit is lifted to 1 TiB, so the budget comes from the file's size on any
    // computer.
    r.machineBytes = (juce::int64)1 << 40;
    const auto read = r.read (file, "Tundrel");
    EXPECT_FALSE (read.ok);
    const auto budget = WorkArchiveReader::unpackBudget (file.getSize(), r.machineBytes);
    // The most entries that can be unpacked before the budget is gone, with one for the remainder.
    // A budget of 64 MiB would give 8 + 1 = 9, and then at least 291 of the 300 must have been
    // refused as too large.
    const int unpacked = (int)(budget / (8 << 20)) + 1; // each stops a block past its size
    EXPECT_EQ (read.unreadable, 300);
    EXPECT_GE (read.tooLarge, 300 - unpacked);
    EXPECT_EQ (read.error, tooLargeText ("overlap.jx", budget));
    EXPECT_EQ (tempRoot.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    // Past the bound the directory alone decides.
    const auto crowded = root / "crowded.jx";
    // As many audio entries as the bound allows, plus project.json, is one too many. The bodies
    // are only 1 KiB, so the refusal cannot come from the unpacking budget.
    writeOverlappingWork (crowded, WorkArchiveReader::maxEntries, 1024, 1024);
    const auto refused = r.read (crowded, "Tundrel");
    EXPECT_FALSE (refused.ok);
    EXPECT_EQ (refused.error, "Could not open crowded.jx: it holds more than 32,768 files.");
    EXPECT_TRUE (workFileClipIds (crowded).isEmpty());
}

TEST_F (WorkFileFixture, WorkFileKilledSavesLeaveTheOldOrTheNewWork)
{
    // The probe saves a one-clip and a two-clip work in turns until it is killed.
    const auto target = root / "killed.jx";
    const auto session = root / "tone.wav";
    {
        juce::String error;
        ASSERT_TRUE (writeWavFile (session, *toneBuffer (2, 4800, 440.0f), 48000.0, 32, {}, error)) << error;
    }
    // The old work: one clip, as the probe's first save.
    const std::vector<WorkFileEntry> one = {{session, "audio/a.wav"}};
    // A whole work must be in place before the first round, because a child may be killed before
    // it has finished any save of its own.
    ASSERT_EQ (
        WorkArchiveWriter().write (
            target, "{\"format\":\"tundrel-work\",\"version\":1,\"clips\":[" + clipObjectText ("a.wav") + "]}", one),
        juce::String());
    // The fixed seed repeats the same series of delays on each run, though the moment a kill hits
    // still depends on the machine.
    juce::Random random (4321);
    for (int round = 0; round < 100; ++round)
    {
        const pid_t child = fork();
        ASSERT_GE (child, 0);
        if (child == 0)
        {
            // The child's standard output is thrown away so it does not mix with the test's. If
            // the probe cannot be started, _exit leaves without running the exit handlers copied
            // from the test process.
            const int devNull = ::open ("/dev/null", O_WRONLY);
            dup2 (devNull, 1);
            execl (CLIP_LIST_PROBE, CLIP_LIST_PROBE, "--work", target.getFullPathName().toRawUTF8(),
                   session.getFullPathName().toRawUTF8(), nullptr);
            _exit (127);
        }
        // Waits between 5,000 and 64,999 microseconds, so that the kills are spread over different
        // stages of a save. SIGKILL cannot be caught, which leaves the child no chance to clean
        // up.
        usleep ((useconds_t)(5000 + random.nextInt (60000)));
        kill (child, SIGKILL);
        int status = 0;
        // Waiting collects the child and makes sure that nobody writes to the target any more when
        // it is read.
        waitpid (child, &status, 0);
        const auto read = reader().read (target, "Tundrel");
        ASSERT_TRUE (read.ok) << "round " << round << ": " << read.error;
        ASSERT_TRUE (read.clips.size() == 1 || read.clips.size() == 2) << read.clips.size();
    }
}

TEST_F (WorkFileFixture, WorkFileSaveKeepsTheNameFilledAndFollowsNoLink)
{
    const auto target = saveProject();
    const auto project = buildWorkProject (clips);
    const auto text = workProjectText (project.root);

    // Whenever a file is renamed, the target's name still holds a whole work.
    WorkArchiveWriter watching;
    int renames = 0;
    // The hook opens the target before it makes the move, so a writer that first moved the old
    // file aside would be caught at its next rename.
    watching.moveFile = [&] (const juce::File& from, const juce::File& to)
    {
        ++renames;
        EXPECT_TRUE (reader().read (target, "Tundrel").ok) << "rename " << renames;
        return from.moveFileTo (to);
    };
    EXPECT_EQ (watching.write (target, text, project.entries), juce::String());
    // Without this, a writer that did not use the hook would pass the test with nothing checked.
    EXPECT_GE (renames, 1);

    // A link planted where a temporary file could go is not written through.
    const auto victim = root / "victim.txt";
    ASSERT_TRUE (victim.replaceWithText ("untouched"));
    // Both the plain and the hidden form of the temporary name are turned into links to the
    // victim. A save that opened either for writing would change the victim's text.
    for (const auto& name : {"song.jx.tmp", ".song.jx.tmp"})
        ASSERT_TRUE (victim.createSymbolicLink (target.getSiblingFile (name), true));
    EXPECT_EQ (WorkArchiveWriter().write (target, text, project.entries), juce::String());
    EXPECT_EQ (victim.loadFileAsString(), "untouched");
    EXPECT_TRUE (reader().read (target, "Tundrel").ok);
}

// A small file whose document names one tiny entry from two hundred thousand clip objects: the
// clip list's bound holds, the status says what was left out, and the clips keep one sound, one
// session file and one entry when the work is saved again.
TEST_F (WorkFileFixture, WorkFileOfManyClipsOnOneEntryIsBoundedAndKeepsOneSound)
{
    constexpr int objects = 200000;
    CraftedZip zip;
    zip.add ("audio/one.wav", wavBytes (*toneBuffer (1, 48, 1000.0f)));
    juce::MemoryOutputStream project;
    project << "{\"format\": \"tundrel-work\", \"version\": 1, \"clips\": [";
    // The clips name one.wav without its folder, and it is still found as audio/one.wav. The ids
    // differ, so no clip needs a new one.
    for (int i = 0; i < objects; ++i)
        project << (i > 0 ? ", " : "") << clipObjectText ("c" + juce::String (i), "one.wav");
    project << "]}";
    zip.add ("project.json", project.toString());
    const auto file = root / "many.jx";
    zip.writeTo (file);

    const auto read = reader().read (file, "Tundrel");
    ASSERT_TRUE (read.ok) << read.error;
    ASSERT_EQ ((int)read.clips.size(), ClipListFile::maxClips);
    // With the limit at 32,768 this is 200,000 - 32,768 = 167,232, the number the status shows.
    EXPECT_EQ (read.leftOver, objects - ClipListFile::maxClips);
    EXPECT_EQ (read.unreadable, 0);
    // Compares the pointers and not the samples: the clips must share one buffer.
    for (const auto& clip : read.clips)
        ASSERT_EQ (clip.audio, read.clips[0].audio);
    EXPECT_EQ (openedWorkStatus ("many.jx", (int)read.clips.size(), 0, true, "Tundrel", 0, 0, read.leftOver),
               "Opened many.jx, 32768 clips. Its other 167,232 clips were left out: the clip list holds at most "
               "32,768");
    EXPECT_EQ (workFileClipIds (file).size(), ClipListFile::maxClips);

    // A copy that can be changed, because the save below fills in the session files that
    // buildWorkProject needs.
    auto clipsRead = read.clips;
    const auto store = root / "store";
    ASSERT_TRUE (ClipListFile (store).save (clipsRead));
    EXPECT_EQ (ClipListFile (store).sessionFolder().getNumberOfChildFiles (juce::File::findFiles), 1);
    const auto again = buildWorkProject (clipsRead);
    EXPECT_EQ (again.entries.size(), 1u);
    EXPECT_EQ (again.root["clips"].size(), ClipListFile::maxClips);

    // One more clip of that sound, ready and stored with the rest, is left out for the limit,
    // not as a clip that was not ready.
    clipsRead.push_back (clipsRead.front());
    clipsRead.back().id = "one-more";
    const auto past = buildWorkProject (clipsRead);
    EXPECT_EQ (past.root["clips"].size(), ClipListFile::maxClips);
    EXPECT_EQ (past.pastLimit, 1);
    EXPECT_EQ (past.leftOut, 0);
}

// A small work file whose clip carries a name and a description far past a page's: the opened
// clip keeps what a clip keeps, its id too, and the status says so in one sentence.
TEST_F (WorkFileFixture, WorkFileTextsAreHeldToAClipsLimits)
{
    const auto name = juce::String::repeatedString ("n", 500000);
    const auto description = juce::String::repeatedString ("d", 2000000);
    CraftedZip zip;
    zip.add ("audio/one.wav", wavBytes (*toneBuffer (1, 480, 1000.0f)));
    const auto longId = juce::String::repeatedString ("i", 100000);
    zip.add ("project.json",
             projectText ({"{\"id\": \"" + longId + "\", \"name\": \"" + name + "\", \"description\": \"" +
                               description + "\", \"audio\": \"audio/one.wav\"}",
                           clipObjectText ("plain", "audio/one.wav")}));
    const auto file = root / "long.jx";
    zip.writeTo (file);

    const auto read = reader().read (file, "Tundrel");
    ASSERT_TRUE (read.ok) << read.error;
    ASSERT_EQ (read.clips.size(), 2u);
    EXPECT_EQ (read.clips[0].name, name.substring (0, cliptext::maxNameLength));
    EXPECT_EQ (read.clips[0].description, description.substring (0, cliptext::maxDescriptionLength));
    EXPECT_EQ (read.clips[0].id, longId.substring (0, cliptext::maxIdLength));
    EXPECT_EQ (read.clips[1].name, juce::String ("plain"));
    // The first clip has three texts that are too long and still counts once: the number is of
    // clips, not of texts.
    EXPECT_EQ (read.textsCut, 1);
    EXPECT_EQ (openedWorkStatus ("long.jx", 2, 0, true, "Tundrel", 0, 0, 0, read.textsCut),
               "Opened long.jx, 2 clips. 1 clip had a text longer than a clip keeps, cut to its first 200 characters "
               "for a name, 4,000 for a description and 2,000 for a tag");
    // The ids read straight from the file are cut in the same way as those of the opened clips, so
    // the two can still be matched.
    EXPECT_EQ (workFileClipIds (file)[0], longId.substring (0, cliptext::maxIdLength));
}

// An open killed while it unpacks leaves its folder; the next start's clean-up takes it, and
// leaves the folder of a run that still goes.
TEST_F (WorkFileFixture, WorkFileKilledOpenLeavesNothingAfterTheNextStart)
{
    CraftedZip zip;
    // 1,920,000 frames of 2 channels at 2 bytes are about 7.7 MB, so that unpacking lasts long
    // enough for the kill to land in the middle.
    zip.add ("audio/long.wav", wavBytes (*toneBuffer (2, 48000 * 40, 220.0f)));
    zip.add ("project.json", projectText ({clipObjectText ("long", "long.wav")}));
    const auto file = root / "long.jx";
    zip.writeTo (file);
    // Made by the test process itself, which goes on running, so this is the folder the clean-up
    // must spare.
    const auto ours = makeRunFolder (tempRoot, WorkArchiveReader::workFolderPrefix);
    ASSERT_TRUE (ours.isDirectory());

    // Counts only files in folders other than ours, so anything above zero means the child has
    // started to unpack.
    const auto leftBehind = [this, &ours]
    {
        int files = 0;
        for (const auto& folder : tempRoot.findChildFiles (juce::File::findDirectories, false))
            if (folder != ours)
                files += folder.getNumberOfChildFiles (juce::File::findFiles);
        return files;
    };
    const pid_t child = fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        execl (CLIP_LIST_PROBE, CLIP_LIST_PROBE, "--open", file.getFullPathName().toRawUTF8(),
               tempRoot.getFullPathName().toRawUTF8(), nullptr);
        _exit (127);
    }
    // Looks about once a millisecond, for some two seconds at most, and stops at the first file,
    // so the kill comes as early in the unpacking as possible.
    for (int i = 0; i < 2000 && leftBehind() == 0; ++i)
        usleep (1000);
    kill (child, SIGKILL);
    int status = 0;
    waitpid (child, &status, 0);
    // Guards the rest of the test: if the child had already finished and removed its folder, or
    // never begun, the clean-up would have nothing to do and the checks below would prove nothing.
    ASSERT_GT (leftBehind(), 0) << "the open was not caught unpacking";

    // Runs after the child was waited for, so its process is really gone. The result counts the
    // folders removed: the child's one, while ours stays as the single folder left.
    EXPECT_EQ (removeEndedRunFolders (tempRoot, WorkArchiveReader::workFolderPrefix), 1);
    EXPECT_EQ (leftBehind(), 0);
    EXPECT_EQ (tempRoot.getNumberOfChildFiles (juce::File::findDirectories), 1);
    EXPECT_TRUE (ours.isDirectory());
}
