// Every road that takes a sound file (the import, a pad, the Sampler, the note grabber, the beat)
// takes the kinds the import takes, and refuses a file of no sound in one set of words.
#include "app/audio-formats.h"
#include "app/import-kinds.h"
#include "app/sound-file-read.h"
#include "clips/clip-import.h"
#include "drums/drum-rack.h"
#include "drums/sound-files.h"
#include "fetch/sound-conversion.h"
#include "master/beat-source.h"
#include "notes/note-grabber.h"
#include "sampler/sample-piano.h"
#include "window/master/beat-panel.h"
#include "window/notes/note-grabber-panel.h"

#include "rig/message-loop.h"
#include "rig/sound-tools.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

namespace
{
class SoundRoads : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!rig::hasTools ({"ffmpeg", "ffprobe"}))
            GTEST_SKIP() << "ffmpeg missing";
        registerAudioFormats (formats);
        setSoundConverter (fetch::convertSoundFile);
        rack.setFormatManager (&formats);
        piano.setDataFolder (temp / "sampler");
        piano.setFormatManager (&formats);
        piano.onStatus = [this] (const juce::String& s, StatusKind) { said.add (s); };
        grabber.setFormatManager (&formats);
        grabber.onStatus = [this] (const juce::String& s, StatusKind) { said.add (s); };
    }

    // A second of a tone, or no frames at all, in the kind the extension names, as ffmpeg writes it.
    juce::File make (const juce::String& name, bool empty)
    {
        const auto file = temp / name;
        const auto extension = file.getFileExtension().substring (1);
        juce::StringArray command{"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i"};
        command.addArray (empty ? juce::StringArray{"anullsrc=r=44100:cl=stereo", "-t", "0"}
                                : juce::StringArray{"sine=f=440:d=1:r=44100", "-ac", "2"});
        if (extension == "mp2")
            command.addArray ({"-c:a", "mp2"});
        if (extension == "aifc")
            command.addArray ({"-f", "aiff", "-c:a", "pcm_s16le"}); // an AIFF-C of "sowt"
        if (extension == "caf" || extension == "m4a")
            command.addArray ({"-c:a", "alac"});
        if (extension == "opus")
            command.addArray ({"-c:a", "libopus"});
        command.add (file.getFullPathName());
        EXPECT_TRUE (rig::runsOk (command)) << command.joinIntoString (" ");
        return file;
    }

    // What each road says of the file: the import's status, the pad's, the Sampler's and the note
    // grabber's sentences and the beat's, each alone.
    juce::StringArray refusals (const juce::File& file)
    {
        juce::StringArray out;
        std::vector<ClipRecord> clips;
        ImportOptions options;
        options.convert = fetch::convertSoundFile;
        out.add (importSoundFiles (clips, {file.getFullPathName()}, formats, options).status);
        juce::String error;
        EXPECT_FALSE (rack.loadPadFromFile (0, file.getFullPathName(), error));
        out.add (error);
        said.clear();
        piano.loadSampleFile (file);
        out.add (said.joinIntoString ("|"));
        said.clear();
        grabber.loadFile (file);
        rig::runMessagesUntil ([this] { return !said.isEmpty(); }, 60000);
        out.add (said.joinIntoString ("|"));
        out.add (BeatSource::readFile (file, 48000.0).error);
        return out;
    }

    rig::TempFolder temp;
    juce::AudioFormatManager formats;
    DrumRack rack;
    SamplePiano piano;
    NoteGrabber grabber;
    juce::StringArray said;
};
} // namespace

// Each road takes a file of every kind the import names, at the rate and length the import reads.
TEST_F (SoundRoads, EveryRoadTakesEveryKindTheImportTakes)
{
    for (const auto& extension : importedSoundExtensions())
    {
        SCOPED_TRACE (extension.toStdString());
        const auto stem = "kind-" + extension;
        const auto file = make (stem + "." + extension, false);
        const auto path = file.getFullPathName();
        ClipRecord clip;
        juce::String why;
        ImportOptions options;
        options.convert = fetch::convertSoundFile;
        ASSERT_TRUE (makeImportedClip (file, formats, clip, options, &why)) << why;
        const auto frames = clip.audio->getNumSamples();

        EXPECT_FALSE (firstSoundFile ({path}).isEmpty());
        juce::String error;
        ASSERT_TRUE (rack.loadPadFromFile (1, path, error)) << error;
        const auto pad = rack.getPadSound (1);
        ASSERT_NE (pad.sample, nullptr);
        EXPECT_EQ (pad.sample->getNumSamples(), frames);
        EXPECT_EQ (pad.sampleRate, clip.sampleRate);

        EXPECT_TRUE (SamplePiano::isSoundFilePath (path));
        said.clear();
        piano.loadSampleFile (file);
        EXPECT_EQ (piano.getSampleName(), stem) << said.joinIntoString ("|");
        piano.clearSample();

        NoteGrabberPanel grabberPanel (grabber);
        EXPECT_TRUE (grabberPanel.isInterestedInFileDrag ({path}));
        grabber.loadFile (file);
        ASSERT_TRUE (rig::runMessagesUntil ([&] { return grabber.getSoundName() == stem; }, 60000))
            << said.joinIntoString ("|");
        grabber.stopWorker();

        EXPECT_TRUE (BeatPanel::isBeatDropName (path));
        const auto beat = BeatSource::readFile (file, clip.sampleRate);
        ASSERT_NE (beat.sound, nullptr) << beat.error;
        EXPECT_EQ (beat.sound->getNumSamples(), frames);
    }
}

// A file cut inside its header, and one of no frames, say the same sentence on every road,
// whatever its kind and whichever reader, or ffmpeg, looked at it.
TEST_F (SoundRoads, HeaderCutsAndSoundlessFilesSayOneSentenceOnEveryRoad)
{
    struct Case
    {
        juce::File file;
        const char* why;
    };
    std::vector<Case> cases;
    for (const auto& extension : importedSoundExtensions())
    {
        const auto whole = make ("whole." + extension, false);
        juce::MemoryBlock bytes;
        ASSERT_TRUE (whole.loadFileAsData (bytes));
        for (const int cut : {4, 12, 16, 24, 32})
        {
            const auto file = temp / ("cut" + juce::String (cut) + "." + extension);
            ASSERT_TRUE (file.replaceWithData (bytes.getData(), (size_t)cut));
            cases.push_back ({file, noReadableSoundClause});
        }
        // ffmpeg writes an MP2 of no frames as no bytes at all.
        if (extension != "mp2")
            cases.push_back ({make ("none." + extension, true), noSoundClause});
    }
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName().toStdString());
        const auto sentence = refusedFileSentence (c.file.getFileName(), c.why);
        const auto said = refusals (c.file);
        for (const auto& road : said)
            EXPECT_EQ (road, sentence) << said.joinIntoString ("\n");
    }
}

// One refused file among others is named in the list of them; a file of words says what any
// bytes of no sound say, ffmpeg or not.
TEST_F (SoundRoads, SeveralRefusedFilesAreNamedTogether)
{
    (temp / "words.wav").replaceWithText ("not a sound at all");
    const auto none = make ("none.flac", true);
    std::vector<ClipRecord> clips;
    ImportOptions options;
    options.convert = fetch::convertSoundFile;
    const auto outcome =
        importSoundFiles (clips, {(temp / "words.wav").getFullPathName(), none.getFullPathName()}, formats, options);
    EXPECT_EQ (outcome.status, juce::String::fromUTF8 ("Could not read those files. words.wav: it holds no sound that "
                                                       "can be read \xc2\xb7 none.flac: it holds no sound"));
}
