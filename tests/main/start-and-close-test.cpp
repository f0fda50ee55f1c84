/*
 * Starts and closes the main window over temporary folders and checks what it reads from
 * session.json, what it writes and what it leaves behind. Most window tests store a session or
 * library first, build a MainComponent, then compare its state with the readers the parts use.
 * LifeSteps lets a test put its own objects in place of the window's parts or of single start and
 * close steps, which is how failures, slow writes and step order are produced. The
 * StartSettingsTable and ShutdownSteps tests call the helpers without a window.
 */
#include "app/test-folders.h"
#include "engine/shutdown-steps.h"
#include "main/main-component-menus.h"
#include "main/main-component-parts.h"
#include "main/main-window-test.h"

#include "app/folders.h"
#include "app/session-log.h"
#include "app/settings-store.h"
#include "rig/test-environment.h"
#include "rig/timing.h"
#include "ui/accent-colours.h"
#include "window/app/main-helpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
// Points the program's folders into a fresh temporary folder.
class StartAndClose : public ::testing::Test
{
protected:
    // The library folder is made here because a test may put clip-list.json into it before any
    // window exists.
    void SetUp() override
    {
        useTestFolders (root.get());
        getLibraryFolder().createDirectory();
    }

    // The bases are global to the process, so the next test must not find them pointing into a
    // deleted folder.
    void TearDown() override { setFolderBases (platform::systemFolderBases()); }

    static bool haveDisplay() { return std::getenv ("DISPLAY") != nullptr; }

    // Writes session.json as the program would have left it.
    static void prepareSession (const juce::String& json)
    {
        // Malformed JSON parses to a void value, which the assertion catches before anything is
        // stored. The assertion leaves only this helper; the calling test records the failure and
        // goes on.
        const auto parsed = juce::JSON::parse (json);
        ASSERT_TRUE (parsed.isObject()) << json;
        saveSessionObject (parsed);
    }

    // Tells a stored key from a missing one, which the sessionGet functions cannot do when the
    // stored value equals the default. A session that is not an object counts as having no keys.
    static bool hasKey (const char* key)
    {
        const auto session = loadSessionObject();
        return session.getDynamicObject() != nullptr && session.getDynamicObject()->hasProperty (key);
    }

    rig::TempFolder root;
};

const juce::String
    firstLine ("Play a sound on the page and it is captured. Record is for a microphone or other input.");

// An audio output whose device failed to open, that may still report an open device.
struct FailingOutput final : AudioOutputPart
{
    // A text that is not empty reports a failure. The path is kept so that a test can check which
    // device file the start asked for.
    juce::String openAudioOutput (const juce::File& deviceXml) override
    {
        asked = deviceXml;
        return "No device found";
    }
    bool hasCurrentAudioDevice() const override { return deviceOpen; }

    juce::File asked;
    bool deviceOpen = false;
};

// The work files as a close sees them, with the write the test gives it.
struct TestWorkSave final : WorkSavePart
{
    bool isAutosavePending() const override { return pending; }
    bool isWorkFileWriteRunning() override { return writeRunning.load(); }
    void clearWorkFileWriteRunning() override { writeRunning = false; }
    juce::File getAutosaveTarget() const override { return chooseAutosaveFile ({}); }
    // Counts the request first, so saves is right even when no write function was set. The write
    // itself is left to the test, which may queue it on the pool it is handed.
    void saveWorkFile (const juce::File& target, juce::ThreadPool& diskPool) override
    {
        ++saves;
        if (write)
            write (target, diskPool);
    }
    juce::String describeUnstoredWork() const override { return {}; }

    bool pending = false;
    // Atomic because the flag belongs to work that may run on another thread.
    std::atomic<bool> writeRunning{false};
    int saves = 0;
    std::function<void (const juce::File&, juce::ThreadPool&)> write;
};

// Notes the steps it was given, in the order they ran.
struct StepRecorder final : LifePart
{
    // The step is noted before onStart runs, so the order is kept whatever the callback does. The
    // callback lets a test do something in place of the step.
    void runStartStep (StartStep step) override
    {
        order.push_back (stepName (step));
        if (onStart)
            onStart (step);
    }
    void runCloseStep (CloseStep step) override { order.push_back (stepName (step)); }

    std::vector<juce::String> order;
    std::function<void (StartStep)> onStart;
};
// What each part reads from session.json when it is built.
struct PartReads
{
    // Each initialiser reads the session at the moment a PartReads is made. Make it after the
    // session is stored and the window has started, or it misses what the start rewrote.
    LooperStart looper = readLooperStart();
    VocoderStart vocoder = readVocoderStart();
    PageVolumeStart page = readPageVolume();
    BusSendsStart sends = readBusSends();
    MidiStart midi = readMidiStart();
    VolumesStart volumes = readVolumesStart();
    SourceLevelsStart levels = readSourceLevels();
    ArpStart arp = readArpStart();
    int concertA = readConcertA();
};
} // namespace

TEST_F (StartAndClose, FirstStartWritesItsKeysAndShowsTheFirstLine)
{
    if (!haveDisplay())
        GTEST_SKIP() << "no display (run under xvfb-run)";
    // Declared before the window so that JUCE is still running when the window is destroyed, also
    // when an assertion returns early.
    juce::ScopedJuceInitialiser_GUI gui;
    ASSERT_FALSE (getSessionFile().exists());

    auto main = std::make_unique<MainComponent>();
    ASSERT_TRUE (waitForClipList (*main));
    EXPECT_EQ (main->getStatusText(), firstLine);
    EXPECT_TRUE (sessionGetBool ("desktopStartsSilent"));
    EXPECT_TRUE (hasKey ("desktopVolume"));
    // The fallback of 1.0 differs from the expected 0.0, so a missing level cannot pass for a
    // silent one.
    EXPECT_EQ (sessionGetLevel ("desktopVolume", 1.0), 0.0);
    EXPECT_TRUE (hasKey ("desktopMuted"));
    EXPECT_FALSE (sessionGetBool ("desktopMuted"));
    EXPECT_EQ (sessionGetString ("saveFolder"), getClipsFolder().getFullPathName());
    EXPECT_EQ (main->getSaveFolder(), getClipsFolder());
    EXPECT_EQ (readSourceLevels().desktopGain, 0.0f);
    EXPECT_TRUE (getSessionMarkerFile().existsAsFile());
    EXPECT_TRUE (main->isRunning());
    EXPECT_TRUE (main->isReady());

    // The settings a first start does not touch stay out of session.json.
    for (const char* key : {"listCentered", "browserHidden", "metronomeBpm", "midiKeysTarget"})
        EXPECT_FALSE (hasKey (key)) << key;
    // The marker file exists only while the window runs; an orderly close removes it.
    main.reset();
    EXPECT_FALSE (getSessionMarkerFile().exists());

    // A second start keeps the desktop level the user set since.
    sessionSetLevelAndMuted ("desktopVolume", 0.4, "desktopMuted", false);
    main = std::make_unique<MainComponent>();
    ASSERT_TRUE (waitForClipList (*main));
    EXPECT_NEAR (readSourceLevels().desktopVolume, 0.4, 1e-6);
    // Here the fallback is 0.0, so both a lost key and a level silenced again by the second start
    // would fail.
    EXPECT_NEAR (sessionGetLevel ("desktopVolume", 0.0), 0.4, 1e-6);
}

TEST_F (StartAndClose, AFailedDeviceWithNoDeviceOpenSaysSoFirst)
{
    if (!haveDisplay())
        GTEST_SKIP() << "no display (run under xvfb-run)";
    juce::ScopedJuceInitialiser_GUI gui;
    FailingOutput output;
    LifeSteps steps;
    // The steps work on this very object, not on a copy: asked is read back from it, and the later
    // change to deviceOpen alters the second start. It is declared before the window and so
    // outlives it.
    steps.take (output);
    auto main = std::make_unique<MainComponent> (steps);
    EXPECT_EQ (output.asked, getLibraryFolder().getChildFile ("audio-device.xml"));
    EXPECT_EQ (main->getStatusText(), juce::String ("Audio output: No device found"));
    main.reset();

    // An error text while a device did open keeps the ordinary first line.
    output.deviceOpen = true;
    // The device text is still returned, but with an open device it no longer takes the place of
    // the first line.
    main = std::make_unique<MainComponent> (steps);
    EXPECT_EQ (main->getStatusText(), firstLine);
}

TEST_F (StartAndClose, RestoreTableClampsAndMigrates)
{
    if (!haveDisplay())
        GTEST_SKIP() << "no display (run under xvfb-run)";
    juce::ScopedJuceInitialiser_GUI gui;
    const auto saveTarget = root.get().getChildFile ("Mine");
    // Mixes values out of range, old keys and missing keys, so that one start shows the clamping,
    // the migration and the defaults together. The save folder named here does not exist yet.
    prepareSession (R"({
        "moduleZone3": 12, "zoneSize0": 50, "zoneWidth1": 9000,
        "listCentered": true,
        "looperBars": 12, "looperSource": 7,
        "metronomeBpm": 88.54, "meterBeats": 12, "meterUnit": 4, "gridDivision": 32,
        "metronomeLevel": 3.0,
        "vocoderOn": true, "vocoderRoute": "sample", "vocoderFormant": 1.0, "vocoderMix": -2,
        "pageVolume": 0.5, "pageMuted": true,
        "dynamicsRoute": 3, "driveRoute": 1,
        "midiKeysTarget": 1, "midiTap": 300, "midiKeys": false,
        "masterVolume": 5.0, "trackVolume3": 0.25, "arrangeLoop": false,
        "previewVolume": 1.5, "inputVolume": 0.3, "inputMuted": true,
        "desktopStartsSilent": true, "desktopVolume": 0.7,
        "arpOn": true, "arpSynth": true, "arpGate": 0.01, "arpOctaves": 9,
        "concertA": 500, "mixerStrip": -3,
        "saveFolder": ")" +
                    saveTarget.getFullPathName() + R"("
    })");

    auto main = std::make_unique<MainComponent>();
    ASSERT_TRUE (waitForClipList (*main));
    const PartReads s;

    // Zone 12 becomes 8, the last of the nine zones. Size 50 is raised to 120 and width 9000 cut
    // to 8000, while zone 2 has no stored size and gets the default of 300.
    EXPECT_EQ (main->getLayout().getZone (3), 8);
    EXPECT_EQ (main->getLayout().getZoneSize (0), 120);
    EXPECT_EQ (main->getLayout().getZoneSize (2), 300);
    EXPECT_EQ (main->getLayout().getZoneWidth (1), 8000);

    // An old centred list becomes a hidden browser, stored once.
    EXPECT_TRUE (main->getPaneFlags().browserHidden);
    EXPECT_TRUE (sessionGetBool ("browserHidden"));
    EXPECT_FALSE (sessionGetBool ("listCentered"));

    // 12 is not a bar count the looper offers and falls back to 4, and source 7 is cut to 2.
    // looperWait is not stored, so waiting for sound stays on.
    EXPECT_EQ (s.looper.bars, 4);
    EXPECT_EQ (s.looper.source, 2);
    EXPECT_TRUE (s.looper.waitForSound);

    // The tempo is kept to one decimal, so 88.54 becomes 88.5. In a 12/4 bar a grid of 32 would
    // make 96 steps and 16 would make 48; the 8 that is used makes 24.
    EXPECT_DOUBLE_EQ (main->getTempoModel().getTempo(), 88.5);
    EXPECT_EQ (main->getTempoModel().getBeats(), 12);
    EXPECT_EQ (main->getTempoModel().getSequencerGrid(), 8); // 32 and 16 do not fit 12/4

    // The route "sample" turns the vocoder off although vocoderOn is true, and its number becomes
    // 1. The mix of -2 is raised to 0.
    EXPECT_FALSE (s.vocoder.on);
    EXPECT_EQ (s.vocoder.route, 1);
    EXPECT_FLOAT_EQ (s.vocoder.formant, 1.0f);
    EXPECT_FLOAT_EQ (s.vocoder.mix, 0.0f);

    // Muting puts the gain at 0 but keeps the level of 0.5, both in the script and in lastAudible,
    // so the volume from before the mute is not lost.
    EXPECT_EQ (s.page.prefix,
               juce::String ("window.__jxPageGain=0.0000;window.__jxPageLevel=0.5000;window.__jxPageMuted=true;"));
    EXPECT_DOUBLE_EQ (s.page.lastAudible, 0.5);

    // No insert or send key: Dynamics on route 3 turns on the Seq bus's Dyn
    // send; Drive (kind 4) on the Synth bus sends nothing.
    EXPECT_TRUE (s.sends.sendFlags[1][2]);
    EXPECT_FALSE (s.sends.sendFlags[2][0] || s.sends.sendFlags[2][1] || s.sends.sendFlags[2][2]);
    for (const auto& bus : s.sends.insertTable)
        for (int slot : bus)
            EXPECT_EQ (slot, 0);

    EXPECT_EQ (s.midi.keysTarget, 1);
    EXPECT_EQ (main->getMidiRouting().keysTarget.load(), 1);
    // 300 is cut to 127, the highest MIDI note. Of the two switches below only midiKeys is stored,
    // so notesToDrums shows its default.
    EXPECT_EQ (s.midi.tapNote, 127);
    EXPECT_FALSE (s.midi.notesToKeys);
    EXPECT_TRUE (s.midi.notesToDrums);

    // The master stops at 1.9953, which is +6 dB (10 to the power 6/20), so 5.0 is cut to that.
    // Track 4 has no key and plays at 1.0.
    EXPECT_FLOAT_EQ (s.volumes.master, 1.9953f);
    EXPECT_FLOAT_EQ (s.volumes.tracks[3], 0.25f);
    EXPECT_FLOAT_EQ (s.volumes.tracks[4], 1.0f);
    EXPECT_FALSE (s.volumes.arrangeLoop);

    EXPECT_DOUBLE_EQ (s.levels.previewVolume, 1.0);
    EXPECT_FLOAT_EQ (s.levels.inputGain, 0.0f); // muted
    EXPECT_NEAR (s.levels.desktopVolume, 0.7, 1e-6);
    EXPECT_NEAR (s.levels.desktopGain, 0.7f, 1e-6f);

    // Only arpSynth is stored. Samples are on because their key is an off switch and is missing,
    // and the sampler is off because its key is missing. A gate of 0.01 is raised to 0.15, 9
    // octaves become 4 and a concert A of 500 becomes 448.
    EXPECT_TRUE (s.arp.synth && s.arp.samples && !s.arp.sampler);
    EXPECT_DOUBLE_EQ (s.arp.gate, 0.15);
    EXPECT_EQ (s.arp.octaves, 4);
    EXPECT_EQ (s.concertA, 448);

    // The start made this folder itself, since the test only named it.
    EXPECT_EQ (main->getSaveFolder(), saveTarget);
    EXPECT_TRUE (saveTarget.isDirectory());
}

TEST (StartSettingsTable, LooperBarsTempoAndVocoderRoutes)
{
    rig::TempFolder root;
    // These tests use no fixture, so they set the folder bases themselves and put them back at the
    // end. They call the readers directly and need neither a window nor a display.
    useTestFolders (root.get());
    getLibraryFolder().createDirectory();

    // 8, 16 and 32 are kept; 2 and 12 are not on offer and both give 4.
    const struct
    {
        int stored;
        int bars;
    } bars[] = {{12, 4}, {16, 16}, {2, 4}, {32, 32}, {8, 8}};
    for (const auto& c : bars)
    {
        sessionSetInt ("looperBars", c.stored);
        EXPECT_EQ (readLooperStart().bars, c.bars) << c.stored;
    }

    // The stored switch is on for every case, so a false comes from the route alone. A name that
    // is not known, such as "x", leaves the vocoder on and takes route 1.
    const struct
    {
        const char* route;
        bool on;
        int number;
    } routes[] = {{"sample", false, 1}, {"roll", true, 3}, {"seq", true, 4},
                  {"mic", true, 1},     {"", false, 1},    {"x", true, 1}};
    sessionSetBool ("vocoderOn", true);
    for (const auto& c : routes)
    {
        sessionSetVar ("vocoderRoute", c.route);
        const auto v = readVocoderStart();
        EXPECT_EQ (v.on, c.on) << c.route;
        EXPECT_EQ (v.route, c.number) << c.route;
    }

    // Any send key wins over the insert slots; the insert slots are read otherwise.
    sessionSetInt ("insSynth0", 2);
    EXPECT_TRUE (readBusSends().sendFlags[2][1]);
    // The key is stored as 0, so its mere presence decides. The slot that gave the Synth bus its
    // send a moment ago is now ignored, and all the flags checked here are off.
    sessionSetInt ("stDrumEq", 0);
    auto sends = readBusSends();
    EXPECT_FALSE (sends.sendFlags[2][1]);
    EXPECT_FALSE (sends.sendFlags[0][0]);

    // A save folder that is the data folder is refused for the clips folder.
    sessionSetVar ("saveFolder", getDataFolder().getFullPathName());
    EXPECT_EQ (chooseSaveFolderAtStart(), getClipsFolder());
    // The refusal is also written back, so the next start reads the clips folder instead of
    // refusing again.
    EXPECT_EQ (sessionGetString ("saveFolder"), getClipsFolder().getFullPathName());
    // Here the parent is missing as well, and the folder is refused. In
    // RestoreTableClampsAndMigrates only the last folder was missing, and it was created.
    sessionSetVar ("saveFolder", root.get().getChildFile ("no").getChildFile ("such").getFullPathName());
    EXPECT_EQ (chooseSaveFolderAtStart(), getClipsFolder());
    // A stored folder that reaches everything, or leads elsewhere, is no save folder either.
    const auto linked = root.get().getChildFile ("linked saves");
    // The link lies inside the test's folder but leads to the home folder, so its path alone looks
    // like an ordinary save folder.
    ASSERT_TRUE (juce::File::getSpecialLocation (juce::File::userHomeDirectory).createSymbolicLink (linked, true));
    for (const auto& folder :
         {juce::File ("/"), juce::File::getSpecialLocation (juce::File::userHomeDirectory), linked})
    {
        sessionSetVar ("saveFolder", folder.getFullPathName());
        EXPECT_EQ (chooseSaveFolderAtStart(), getClipsFolder()) << folder.getFullPathName();
        EXPECT_EQ (sessionGetString ("saveFolder"), getClipsFolder().getFullPathName());
    }
    // This removes the link, not the home folder it leads to, before root is cleaned up.
    linked.deleteFile();

    setFolderBases (platform::systemFolderBases());
}

TEST (StartSettingsTable, TempoTextFilterAndTakeChoice)
{
    // Each case shows one rule: at most three digits before the point ("1234" gives "123"), one
    // digit after it ("120.55" gives "120.5"), no point without a digit before it (".5" gives
    // "5"), a second point dropped and letters dropped.
    const struct
    {
        const char* in;
        const char* out;
    } cases[] = {{"120.55", "120.5"}, {".5", "5"}, {"1234", "123"}, {"8a8.5x", "88.5"}, {"1..2", "1.2"}, {"", ""}};
    for (const auto& c : cases)
        EXPECT_EQ (filterTempoText (c.in), juce::String (c.out)) << c.in;
}

TEST_F (StartAndClose, TakeChoiceWritesBothKeysOnlyOnChange)
{
    storeTakeChoice (true, false);
    EXPECT_TRUE (loadTakeModeIsDirect());
    EXPECT_FALSE (loadTakeKindIsVideo());
    EXPECT_EQ (sessionGetString ("takeKind"), juce::String ("audio"));
    const auto modified = getSessionFile().getLastModificationTime();
    const auto text = getSessionFile().loadFileAsString();
    // The file is dated ten seconds back, so that a rewrite would show in its time even if it
    // happened within the same clock tick and stored the same text.
    getSessionFile().setLastModificationTime (modified - juce::RelativeTime::seconds (10));
    storeTakeChoice (true, false);
    EXPECT_EQ (getSessionFile().getLastModificationTime(), modified - juce::RelativeTime::seconds (10));
    EXPECT_EQ (getSessionFile().loadFileAsString(), text);
    // With one of the two values changed, the choice must be stored after all.
    storeTakeChoice (true, true);
    EXPECT_TRUE (loadTakeKindIsVideo());
}

TEST_F (StartAndClose, CloseWaitsForTheDiskPoolAndLeavesNoMarkers)
{
    if (!haveDisplay())
        GTEST_SKIP() << "no display (run under xvfb-run)";
    juce::ScopedJuceInitialiser_GUI gui;
    // The log keeps a running-*.txt file while the session lasts. endSessionLog below has to be
    // called before the count can be 0 again.
    startSessionLog ("test");
    const auto runMarkers = []
    { return getLogsFolder().findChildFiles (juce::File::findFiles, false, "running-*.txt"); };
    ASSERT_EQ (runMarkers().size(), 1);

    std::atomic<bool> slowJobDone{false};
    juce::File written;
    TestWorkSave work;
    // No autosave is pending, so the running write alone must make the close store the work.
    work.writeRunning = true;
    // The target is captured by copy because the job runs on the pool after this call may have
    // returned and its parameter gone. The closing true hands the job to the pool, which deletes
    // it when done.
    work.write = [&] (const juce::File& target, juce::ThreadPool& disk)
    {
        // The write of the unsaved work runs after the slow one, never before it.
        disk.addJob (new MainHelpers::FnJob (
                         [&, target]
                         {
                             EXPECT_TRUE (slowJobDone.load());
                             target.replaceWithText ("work");
                             written = target;
                         }),
                     true);
    };
    StepRecorder recorder;
    LifeSteps steps;
    steps.take (work);
    // The steps are handed over in the reverse of the order expected at the end, so that order
    // must come from the close and not from these calls.
    for (auto step : {CloseStep::removeDeviceOutput, CloseStep::stopDesktopLoopback, CloseStep::saveClipList})
        steps.take (step, recorder);

    auto main = std::make_unique<MainComponent> (steps);
    ASSERT_TRUE (getSessionMarkerFile().existsAsFile());
    // Held beyond the window's life, so the test can still see that the window marked itself as
    // gone.
    auto alive = main->getAliveToken();
    main->getDiskPool().addJob (new MainHelpers::FnJob (
                                    [&slowJobDone]
                                    {
                                        juce::Thread::sleep (400);
                                        slowJobDone = true;
                                    }),
                                true);

    // The clock covers only the destruction of the window. The 400 ms job may already have started
    // by then, which is why the check below asks for 350 ms and not the full 400.
    rig::Span closing;
    main.reset();
    closing.stop();
    endSessionLog();

    EXPECT_TRUE (slowJobDone.load());
    EXPECT_GE (closing.elapsedMs(), 350.0) << "the close waited for the disk pool's job";
    EXPECT_FALSE (alive->load());
    // No work file was open, so the target was Autosave.jx in the data folder.
    EXPECT_EQ (written, getDataFolder().getChildFile ("Autosave.jx"));
    EXPECT_EQ (written.loadFileAsString(), juce::String ("work"));
    EXPECT_FALSE (getSessionMarkerFile().exists());
    EXPECT_EQ (runMarkers().size(), 0);
    EXPECT_EQ (recorder.order,
               (std::vector<juce::String>{"saveClipList", "stopDesktopLoopback", "removeDeviceOutput"}));
    RIG_EXPECT_ON_TIME (closing.judge (8000.0, 500.0), "the close");
}

TEST_F (StartAndClose, CloseWithNothingToSaveWritesNoWorkFileAndRemovesAFolderMarker)
{
    if (!haveDisplay())
        GTEST_SKIP() << "no display (run under xvfb-run)";
    juce::ScopedJuceInitialiser_GUI gui;
    // Neither pending nor writeRunning is set, so the close has no reason to call saveWorkFile and
    // saves must stay 0.
    TestWorkSave work;
    StepRecorder marker;
    // In place of the usual file, this step puts a folder at the marker's path. The close has to
    // remove that too.
    marker.onStart = [] (StartStep) { getSessionMarkerFile().createDirectory(); };
    LifeSteps steps;
    steps.take (work);
    steps.take (StartStep::checkSessionMarker, marker);
    auto main = std::make_unique<MainComponent> (steps);
    ASSERT_TRUE (getSessionMarkerFile().isDirectory());
    main.reset();
    EXPECT_EQ (work.saves, 0);
    EXPECT_FALSE (getSessionMarkerFile().exists());
}

TEST (ShutdownSteps, AutosaveTargetAndPoolWait)
{
    rig::TempFolder root;
    const auto work = root.get().getChildFile ("song.jx");
    // song.jx is never created, so a work file need not exist to be chosen. A path that is a
    // folder, like an empty one, leads to Autosave.jx instead.
    EXPECT_EQ (chooseAutosaveFile (work.getFullPathName()), work);
    EXPECT_EQ (chooseAutosaveFile (root.get().getFullPathName()), getDataFolder().getChildFile ("Autosave.jx"));
    EXPECT_EQ (chooseAutosaveFile ({}), getDataFolder().getChildFile ("Autosave.jx"));

    juce::ThreadPool pool (1);
    std::atomic<bool> release{false};
    pool.addJob (new MainHelpers::FnJob (
                     [&release]
                     {
                         // The job holds the pool's single thread until release is set. The 50 ms
                         // wait must therefore give up and return false, and the second wait can
                         // succeed only after the release.
                         while (!release.load())
                             juce::Thread::sleep (1);
                     }),
                 true);
    EXPECT_FALSE (waitForPoolToDrain (pool, 50));
    release = true;
    EXPECT_TRUE (waitForPoolToDrain (pool, 5000));

    // The count is shared by the whole process, so only its growth by one is checked, not its
    // value.
    const auto before = getToolCancelCount();
    cancelRunningTools();
    EXPECT_EQ (getToolCancelCount(), before + 1);
}

TEST_F (StartAndClose, EverySettingReadAtStartSurvivesASecondStartUnchanged)
{
    if (!haveDisplay())
        GTEST_SKIP() << "no display (run under xvfb-run)";
    juce::ScopedJuceInitialiser_GUI gui;

    // A first start writes its few keys.
    std::make_unique<MainComponent>().reset();
    auto session = loadSessionObject();
    auto* object = session.getDynamicObject();
    ASSERT_NE (object, nullptr);
    for (const char* key : {"desktopStartsSilent", "desktopVolume", "desktopMuted", "saveFolder"})
        EXPECT_TRUE (object->hasProperty (key)) << key;

    // Then the user sets everything away from its default.
    const auto saveTarget = root.get().getChildFile ("Exports");
    saveTarget.createDirectory();
    const auto work = root.get().getChildFile ("Song.jx").getFullPathName();
    // Unlike the table in RestoreTableClampsAndMigrates, these values lie within their ranges, so
    // no clamping hides a setting that was not read. A new setting read at start belongs in this
    // text and in the checks below.
    const juce::String json = R"({
        "saveFolder": ")" + saveTarget.getFullPathName() +
                              R"(", "pageVolume": 0.5, "pageMuted": true,
        "stDrumEq": 1, "stDrumEqMix": 0.5, "driveRoute": 2, "glitchRoute": 1, "dynamicsRoute": 4, "mixerStrip": 3,
        "metronomeBpm": 97.5, "meterBeats": 3, "meterUnit": 4, "gridDivision": 8, "rollGrid": 8, "metronomeLevel": 0.3,
        "concertA": 444, "masterChain": "chain2|x", "midiTap": 40, "midiDrum": 48,
        "midiPadNotes": "36,38,40,41,43,45,47,48,50,52,53,55,57,59,60,62", "midiDrums": false, "midiKeys": false,
        "accentPlayhead": "ff123456", "midiFx": "2,1,0,1", "rollRecordsArp": false, "midiLinks": "7:64:3",
        "autoTune": "1,0.5,0.2", "tunerOff": true, "spectrumOff": true, "looperOff": true,
        "looperBars": 16, "looperSource": 1, "looperWait": false, "xyFilter": "1,0.3,0.6", "midiDevice": "Keystation 49",
        "previewVolume": 0.6, "previewMuted": true, "inputVolume": 0.3, "inputMuted": true,
        "desktopStartsSilent": true, "desktopVolume": 0.7, "desktopMuted": true,
        "arpOn": true, "arpSampleOff": true, "arpSynth": true, "arpSampler": true, "arpPattern": 3,
        "arpCustom": "1,0,1,1", "arpSlots": "2,3", "arpRate": 4, "arpOctaves": 3, "arpGate": 0.5,
        "matchPageVolume": true, "matchTrim": 2.0,
        "browserHidden": true, "waveHidden": true, "devicesHidden": true, "clipsHidden": true, "ioHidden": true,
        "exportHidden": true, "ticksHidden": true, "transportHidden": true, "playheadHidden": true,
        "focusWidth": 900, "tooltipsOn": true,
        "masterVolume": 1.5, "drumVolume": 0.5, "sequenceVolume": 0.4, "samplerVolume": 0.3,
        "trackVolume0": 0.2, "trackVolume7": 0.8, "vocoderLevel": 0.9, "arrangeLoop": false,
        "vocoderOn": true, "vocoderRoute": "roll", "vocoderMix": 0.5, "vocoderSharp": 0.6, "vocoderSustain": 0.7,
        "vocoderFill": 0.4, "vocoderFormant": 0.75,
        "videoFormat": "mp4", "takeMode": "direct", "takeKind": "video", "inputDevice": "USB Mic", "workFile": ")" +
                              work + R"(",
        "hotkeys": {"play": "p", "undo": "command+u", "redo": "command+shift+u", "rename": "f2", "copy": "command+c",
                    "cut": "command+x", "paste": "command+v", "duplicate": "command+d", "pen": "", "find": "command+g",
                    "back": "alt+left", "forward": "alt+right", "tap": "t", "screenshot": "f11", "effectsOff": "command+e"},
        "waveZoomIn": "shift+wheelup", "waveZoomOut": "shift+wheeldown", "wavePan": "right",
        "editUndo": "command+u", "editRedo": "command+shift+u", "tapTempo": "t"
    })";
    prepareSession (json);
    // The text is taken from the file and not from json, because the writer may lay out the same
    // values differently.
    const auto stored = getSessionFile().loadFileAsString();

    auto main = std::make_unique<MainComponent>();
    ASSERT_TRUE (waitForClipList (*main));
    const PartReads s;

    EXPECT_EQ (main->getSaveFolder(), saveTarget);
    EXPECT_DOUBLE_EQ (s.page.level, 0.5);
    EXPECT_TRUE (s.page.muted);
    EXPECT_TRUE (s.sends.sendFlags[0][0]);
    EXPECT_DOUBLE_EQ (s.sends.sendMixes[0][0], 0.5);
    EXPECT_EQ (s.sends.driveRoute, 2);
    EXPECT_EQ (s.sends.glitchRoute, 1);
    EXPECT_EQ (s.sends.dynamicsRoute, 4);
    EXPECT_EQ (s.sends.mixerStrip, 3);

    const auto& tempo = main->getTempoModel();
    EXPECT_DOUBLE_EQ (tempo.getTempo(), 97.5);
    EXPECT_EQ (tempo.getBeats(), 3);
    EXPECT_EQ (tempo.getUnit(), 4);
    EXPECT_EQ (tempo.getSequencerGrid(), 8);
    EXPECT_EQ (tempo.getRollGrid(), 8);
    EXPECT_NEAR (main->getMetronomeKnob().getLevel(), 0.3f, 1e-6f);
    EXPECT_EQ (s.concertA, 444);

    EXPECT_EQ (s.midi.tapNote, 40);
    EXPECT_EQ (s.midi.drumBaseNote, 48);
    EXPECT_FALSE (s.midi.notesToDrums);
    EXPECT_FALSE (s.midi.notesToKeys);
    EXPECT_FALSE (s.midi.rollRecordsArp);
    // The colour is global and is set by the window's start, so this holds only once main is
    // built. The stored text is hex with the alpha first.
    EXPECT_EQ (Accents::get (1), juce::Colour (0xff123456));

    // Kept as stored for the parts that own them.
    EXPECT_EQ (sessionGetString ("masterChain"), juce::String ("chain2|x"));
    EXPECT_EQ (sessionGetString ("midiPadNotes"), juce::String ("36,38,40,41,43,45,47,48,50,52,53,55,57,59,60,62"));
    EXPECT_EQ (sessionGetString ("midiFx"), juce::String ("2,1,0,1"));
    EXPECT_EQ (sessionGetString ("midiLinks"), juce::String ("7:64:3"));
    EXPECT_EQ (sessionGetString ("autoTune"), juce::String ("1,0.5,0.2"));
    EXPECT_EQ (sessionGetString ("xyFilter"), juce::String ("1,0.3,0.6"));
    EXPECT_EQ (sessionGetString ("midiDevice"), juce::String ("Keystation 49"));
    EXPECT_TRUE (sessionGetBool ("tunerOff") && sessionGetBool ("spectrumOff") && sessionGetBool ("looperOff"));

    EXPECT_EQ (s.looper.bars, 16);
    EXPECT_EQ (s.looper.source, 1);
    EXPECT_FALSE (s.looper.waitForSound);

    EXPECT_DOUBLE_EQ (s.levels.previewVolume, 0.6);
    EXPECT_TRUE (s.levels.previewMuted);
    EXPECT_DOUBLE_EQ (s.levels.inputVolume, 0.3);
    EXPECT_TRUE (s.levels.inputMuted);
    EXPECT_DOUBLE_EQ (s.levels.desktopVolume, 0.7);
    EXPECT_TRUE (s.levels.desktopMuted);
    // The mute brings the gain to 0 while desktopVolume above keeps its 0.7.
    EXPECT_FLOAT_EQ (s.levels.desktopGain, 0.0f);

    EXPECT_TRUE (s.arp.on && s.arp.synth && s.arp.sampler);
    // arpSampleOff is stored the other way round from its neighbours: true there means false here.
    EXPECT_FALSE (s.arp.samples);
    EXPECT_EQ (s.arp.pattern, 3);
    EXPECT_EQ (s.arp.custom, juce::String ("1,0,1,1"));
    EXPECT_EQ (s.arp.slots, juce::String ("2,3"));
    EXPECT_EQ (s.arp.rate, 4);
    EXPECT_EQ (s.arp.octaves, 3);
    EXPECT_DOUBLE_EQ (s.arp.gate, 0.5);

    EXPECT_TRUE (s.volumes.matchPageVolume);
    EXPECT_DOUBLE_EQ (s.volumes.matchTrim, 2.0);
    EXPECT_EQ (s.volumes.focusWidth, 900);
    const auto& panes = main->getPaneFlags();
    EXPECT_TRUE (panes.browserHidden && panes.waveHidden && panes.devicesHidden && panes.clipsHidden &&
                 panes.ioHidden && panes.exportHidden && panes.ticksHidden && panes.transportHidden &&
                 panes.playheadHidden);
    EXPECT_FLOAT_EQ (s.volumes.master, 1.5f);
    EXPECT_FLOAT_EQ (s.volumes.drum, 0.5f);
    EXPECT_FLOAT_EQ (s.volumes.sequence, 0.4f);
    EXPECT_FLOAT_EQ (s.volumes.sampler, 0.3f);
    EXPECT_FLOAT_EQ (s.volumes.tracks[0], 0.2f);
    EXPECT_FLOAT_EQ (s.volumes.tracks[7], 0.8f);
    EXPECT_FLOAT_EQ (s.volumes.vocoderLevel, 0.9f);
    EXPECT_FALSE (s.volumes.arrangeLoop);

    EXPECT_TRUE (s.vocoder.on);
    EXPECT_EQ (s.vocoder.route, 3);
    EXPECT_FLOAT_EQ (s.vocoder.mix, 0.5f);
    EXPECT_FLOAT_EQ (s.vocoder.sharp, 0.6f);
    EXPECT_FLOAT_EQ (s.vocoder.sustain, 0.7f);
    EXPECT_FLOAT_EQ (s.vocoder.fill, 0.4f);
    // The formant is not handed on as stored: 0.75 reads as 0.5, while 1.0 in
    // RestoreTableClampsAndMigrates stays 1.0. Both fit twice the value less one.
    EXPECT_FLOAT_EQ (s.vocoder.formant, 0.5f);

    EXPECT_EQ (loadVideoFormat(), juce::String ("mp4"));
    EXPECT_TRUE (loadTakeModeIsDirect());
    EXPECT_TRUE (loadTakeKindIsVideo());
    EXPECT_EQ (loadInputDeviceName(), juce::String ("USB Mic"));
    EXPECT_EQ (main->getWorkFilePath(), work);
    const auto& bindings = main->getMenuControls().getBindings();
    // The keys come from the nested hotkeys object, whereas the mouse gesture checked below is
    // stored as wavePan at the top level.
    EXPECT_EQ (bindings.keys[hotkeyUndo], juce::String ("command+u"));
    EXPECT_EQ (bindings.keys[hotkeyPen], juce::String());
    EXPECT_EQ (bindings.keys[hotkeyScreenshot], juce::String ("f11"));
    EXPECT_EQ (bindings.mouse[mousePan], juce::String ("right"));

    // Reading at start, and closing, rewrites nothing.
    main.reset();
    EXPECT_EQ (getSessionFile().loadFileAsString(), stored);
}

TEST_F (StartAndClose, CaptureLimitIsReadThroughTheWindowsSettings)
{
    if (!haveDisplay())
        GTEST_SKIP() << "no display (run under xvfb-run)";
    juce::ScopedJuceInitialiser_GUI gui;
    auto main = std::make_unique<MainComponent>();
    ASSERT_TRUE (waitForClipList (*main));
    EXPECT_DOUBLE_EQ (main->getMaxCaptureSeconds(), 0.0);

    const struct
    {
        double stored, limit;
    } cases[] = {{42.5, 42.5}, {5000.0, 1800.0}, {-3.0, 0.0}};
    // The limit follows the setting while the window is open, with no restart. 42.5 is kept, 5000
    // is cut to 1800 seconds and -3 is raised to 0.
    for (const auto& c : cases)
    {
        main->getSettings().setDouble ("maxCaptureSeconds", c.stored);
        EXPECT_DOUBLE_EQ (main->getMaxCaptureSeconds(), c.limit) << c.stored;
    }
}

// A stored clip whose saved file is a FIFO named like a sound file: the window starts at once,
// without that clip, instead of waiting for a writer that never comes.
TEST_F (StartAndClose, AStoredClipThatIsAFifoDoesNotHoldTheStart)
{
    if (!haveDisplay())
        GTEST_SKIP() << "no display (run under xvfb-run)";
    juce::ScopedJuceInitialiser_GUI gui;
    const auto fifo = root.get().getChildFile ("song.wav");
    // Opening a FIFO for reading normally blocks until someone opens it for writing, and nobody
    // does here.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (getLibraryFolder()
                     .getChildFile ("clip-list.json")
                     .replaceWithText (R"({"version":2,"clips":[{"id":"f","name":"Song","savedFile":")" +
                                       fifo.getFullPathName() + R"("}]})"));

    // Should the start wait on the FIFO after all, a writer lets it go on after 10 s.
    std::atomic<bool> built{false};
    std::thread watchdog (
        [&]
        {
            // 1000 naps of 10 ms make the 10 s, and the loop ends early once the window is built.
            for (int i = 0; i < 1000 && !built.load(); ++i)
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
            if (!built.load())
                if (const int writer = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK); writer >= 0)
                    ::close (writer);
        });
    rig::Span start;
    auto main = std::make_unique<MainComponent>();
    ASSERT_TRUE (waitForClipList (*main));
    start.stop();
    // Set before the join, which would otherwise wait out the watchdog's full 10 s. The join has
    // to come before the locals the thread refers to are gone.
    built = true;
    watchdog.join();
    EXPECT_EQ (main->getClipList().size(), 0);
    EXPECT_EQ (main->getStatusText(), firstLine);
    RIG_EXPECT_ON_TIME (start.judge (5000.0, 500.0), "the start beside a FIFO in the list (a wait on it ends at 10 s)");
}

// The start runs the parts' steps in their declared order; a part a test gave a step to runs it in
// place of the window's own.
TEST_F (StartAndClose, TheStartRunsThePartsStepsInTheirOrder)
{
    if (!haveDisplay())
        GTEST_SKIP() << "no display (run under xvfb-run)";
    juce::ScopedJuceInitialiser_GUI gui;
    sessionSetBool ("mcpOn", true);
    StepRecorder recorder;
    LifeSteps steps;
    // StartStep::count stands after the last step, so the loop gives the recorder every start
    // step. A step added to the enum has to be added to the list below as well.
    for (int i = 0; i < (int)StartStep::count; ++i)
        steps.take ((StartStep)i, recorder);
    auto main = std::make_unique<MainComponent> (steps);
    EXPECT_EQ (recorder.order, (std::vector<juce::String>{"loadClipList", "refreshDeviceTargets", "loadArrangement",
                                                          "syncArrangementToEngine", "checkSessionMarker",
                                                          "startUpdateCheck", "resumeAiControl"}));
    // The window's own marker step was the recorder's: no marker was written.
    EXPECT_FALSE (getSessionMarkerFile().exists());
}
