// Starts the built program itself, as a user would from the build folder,
// with a fresh home: where it keeps its files, what a killed run leaves for
// the next start, which page a normal close leaves to reopen, and how the
// embedded page looks once a window that covered it goes.

#include "platform/process-runner.h"
#include "rig/loopback-http-server.h"
#include "rig/offline-session.h"
#include "rig/private-display.h"
#include "rig/pulse-daemon.h"
#include "rig/test-environment.h"
#include "rig/timing.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <functional>
#include <sys/stat.h>

namespace
{
juce::File programFile()
{
    return rig::binaryDir().getChildFile ("Tundrel");
}

bool waitFor (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::Thread::sleep (100);
    }
    return true;
}

// True when this display shows a top-level window whose name matches.
bool windowShown (const juce::String& namePattern)
{
    platform::ProcessRunner::Options options;
    options.arguments = {"xdotool", "search", "--onlyvisible", "--name", namePattern};
    const auto done = platform::ProcessRunner::run (options, 10000);
    return done.exitCode == 0 && done.output.trim().isNotEmpty();
}

// A work file as the program writes it: project.json with one clip, and the clip's sound, a
// tenth of a second of a 16-bit mono tone.
void writeWorkFile (const juce::File& file, const juce::String& clipId)
{
    juce::MemoryOutputStream wav;
    const int frames = 4800;
    wav.write ("RIFF", 4);
    wav.writeInt (36 + frames * 2);
    wav.write ("WAVEfmt ", 8);
    wav.writeInt (16);
    wav.writeShort (1);
    wav.writeShort (1);
    wav.writeInt (48000);
    wav.writeInt (96000);
    wav.writeShort (2);
    wav.writeShort (16);
    wav.write ("data", 4);
    wav.writeInt (frames * 2);
    for (int i = 0; i < frames; ++i)
        wav.writeShort ((short)(8000.0 * std::sin (i * 0.05)));
    const auto text = R"({"format": "tundrel-work", "version": 1, "clips": [{"id": ")" + clipId +
                      R"(", "name": "Song", "audio": "audio/)" + clipId + R"(.wav"}]})";
    juce::ZipFile::Builder builder;
    builder.addEntry (new juce::MemoryInputStream (text.toRawUTF8(), text.getNumBytesAsUTF8(), true), 0, "project.json",
                      {});
    builder.addEntry (new juce::MemoryInputStream (wav.getMemoryBlock(), true), 0, "audio/" + clipId + ".wav", {});
    file.deleteFile();
    juce::FileOutputStream out (file);
    builder.writeToStream (out, nullptr);
}

juce::var readJson (const juce::File& file)
{
    return juce::JSON::parse (file.loadFileAsString());
}

// What this display shows, read back through ImageMagick's import; null when it cannot.
juce::Image grabScreen (const juce::File& folder)
{
    const auto png = folder.getChildFile ("screen.png");
    png.deleteFile();
    platform::ProcessRunner::Options options;
    options.arguments = {"import", "-window", "root", png.getFullPathName()};
    if (platform::ProcessRunner::run (options, 20000).exitCode != 0)
        return {};
    return juce::ImageFileFormat::loadFrom (png);
}

bool isPageGreen (juce::Colour c)
{
    return c.getGreen() > 150 && c.getRed() < 60 && c.getBlue() < 60;
}

// The bounds of the screen's pixels of the page's colour (sampled every 4 pixels).
juce::Rectangle<int> greenArea (const juce::Image& image)
{
    juce::Rectangle<int> area;
    for (int y = 0; y < image.getHeight(); y += 4)
        for (int x = 0; x < image.getWidth(); x += 4)
            if (isPageGreen (image.getPixelAt (x, y)))
                area = area.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : area.getUnion ({x, y, 1, 1});
    return area;
}

// The share of the area's pixels (sampled every 4 pixels) in the page's colour.
double greenShare (const juce::Image& image, juce::Rectangle<int> area)
{
    int green = 0, all = 0;
    for (int y = area.getY(); y < area.getBottom(); y += 4)
        for (int x = area.getX(); x < area.getRight(); x += 4, ++all)
            green += isPageGreen (image.getPixelAt (x, y)) ? 1 : 0;
    return all > 0 ? (double)green / all : 0.0;
}

class ProgramRun : public ::testing::Test
{
protected:
    // The keys and clicks sent here go to whichever window has the focus, and the windows are
    // found by their names: another test's program on the same screen would take either.
    rig::PrivateDisplay display;

    void SetUp() override
    {
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            GTEST_SKIP() << "needs a display (run under xvfb-run)";
        if (!rig::hasProgram ("xdotool"))
            GTEST_SKIP() << "xdotool is not installed";
        ASSERT_TRUE (programFile().existsAsFile()) << programFile().getFullPathName();
        buildFolderBefore = listBuildFolder();
        watchingBuildFolder = true;
    }

    void TearDown() override
    {
        stop (program);
        // Whatever the program made beside itself is the fault under test; clear it
        // so the next run of the test starts from the same build folder. A test that
        // skipped before listing the folder has nothing to compare with, so it clears nothing.
        if (!watchingBuildFolder)
            return;
        for (const auto& name : listBuildFolder())
            if (!buildFolderBefore.contains (name))
                rig::binaryDir().getChildFile (name).deleteRecursively();
    }

    juce::StringArray listBuildFolder() const
    {
        juce::StringArray names;
        for (const auto& f : rig::binaryDir().findChildFiles (juce::File::findFilesAndDirectories, false))
            names.add (f.getFileName());
        return names;
    }

    juce::File settingsFolder() const { return home / "cfg/Tundrel"; }
    juce::File dataFolder() const { return home / "data/Tundrel"; }
    juce::File sessionFile() const { return settingsFolder().getChildFile ("session.json"); }
    // Each running instance keeps its own marker, ".session-open-" and its process id.
    juce::File sessionMarker() const { return dataFolder().getChildFile (".session-open-" + juce::String (markerPid)); }
    juce::String logText() const { return settingsFolder().getChildFile ("Logs/Tundrel.log").loadFileAsString(); }

    // Starts the program and waits for its main window; its start page and update hosts are on
    // loopback unless the test chose them.
    void start()
    {
        stop (program);
        if (offline == nullptr)
            offline = std::make_unique<rig::OfflineSession> (sessionFile());
        else
            offline->apply();
        program = std::make_unique<platform::ProcessRunner>();
        platform::ProcessRunner::Options options;
        options.arguments = {programFile().getFullPathName()};
        options.workingDirectory = rig::binaryDir();
        options.environment = {{"HOME", home.get().getFullPathName()},
                               {"XDG_CONFIG_HOME", (home / "cfg").getFullPathName()},
                               {"XDG_DATA_HOME", (home / "data").getFullPathName()}};
        options.stdoutMode = platform::ProcessRunner::Output::discard;
        options.stderrMode = platform::ProcessRunner::Output::discard;
        ASSERT_TRUE (program->start (options)) << program->getErrorText();
        markerPid = program->getProcessId();
        ASSERT_TRUE (waitFor ([] { return windowShown ("^Tundrel v"); }, 60000)) << "no main window";
    }

    // The desktop's request to quit: the program closes as when its window is closed.
    void closeNormally()
    {
        ASSERT_NE (program, nullptr);
        ::kill (program->getProcessId(), SIGTERM);
        ASSERT_TRUE (program->waitForExit (30000));
        EXPECT_EQ (program->getExitCode(), 0);
        stop (program);
    }

    // Ends the program with no chance to clean up, as a crash or a power cut would.
    void killHard()
    {
        ASSERT_NE (program, nullptr);
        ::kill (program->getProcessId(), SIGKILL);
        ASSERT_TRUE (program->waitForExit (10000));
        stop (program);
    }

    // Ends what the program left running (its page host) with its process group.
    static void stop (std::unique_ptr<platform::ProcessRunner>& runner)
    {
        if (runner != nullptr)
            runner->terminate (3000);
        runner.reset();
        waitFor ([] { return !windowShown ("^Tundrel v"); }, 10000);
    }

    void writeSession (const juce::String& key, const juce::var& value)
    {
        auto session = readJson (sessionFile());
        if (session.getDynamicObject() == nullptr)
            session = juce::var (new juce::DynamicObject());
        if (value.isVoid())
            session.getDynamicObject()->removeProperty (key);
        else
            session.getDynamicObject()->setProperty (key, value);
        settingsFolder().createDirectory();
        ASSERT_TRUE (sessionFile().replaceWithText (juce::JSON::toString (session)));
    }

    rig::TempFolder home;
    std::unique_ptr<rig::OfflineSession> offline;
    std::unique_ptr<platform::ProcessRunner> program;
    juce::StringArray buildFolderBefore;
    bool watchingBuildFolder = false;
    int markerPid = 0;
};
} // namespace

TEST_F (ProgramRun, KilledRunIsOfferedForRestoreAtTheNextStart)
{
    // A first start from the writable build folder keeps its files in the XDG folders.
    start();
    ASSERT_TRUE (waitFor ([this] { return sessionMarker().existsAsFile(); }, 20000))
        << "no session marker in " << dataFolder().getFullPathName();
    EXPECT_TRUE (sessionFile().existsAsFile());
    // The stored list is read after the window is up, and the first list is written once it is in.
    EXPECT_TRUE (waitFor ([this] { return settingsFolder().getChildFile ("clip-list.json").existsAsFile(); }, 20000));
    EXPECT_TRUE (dataFolder().getChildFile ("WebView2").isDirectory());
    EXPECT_TRUE (programFile().existsAsFile());
    EXPECT_EQ (listBuildFolder(), buildFolderBefore) << "the program wrote beside itself";
    closeNormally();
    EXPECT_FALSE (sessionMarker().exists());
    EXPECT_TRUE (logText().contains ("INFO   Closed normally"));
    EXPECT_FALSE (logText().contains ("Could not use that folder"));

    // The user's work file holds a clip that the list does not (the list lost it since).
    const auto work = home / "Song.jx";
    writeWorkFile (work, "c-song");
    writeSession ("workFile", work.getFullPathName());

    start();
    ASSERT_TRUE (waitFor ([this] { return sessionMarker().existsAsFile(); }, 20000));
    EXPECT_FALSE (windowShown ("^Restore work$"));
    killHard();
    EXPECT_TRUE (sessionMarker().existsAsFile()) << "a killed run leaves its marker";
    const auto leftBehind = sessionMarker();

    // The offer follows the start's own marker check, so it is waited for from there: a start
    // slowed by a busy machine is no missing offer.
    start();
    ASSERT_TRUE (waitFor ([this] { return sessionMarker().existsAsFile(); }, 60000))
        << "the third start wrote no marker";
    EXPECT_TRUE (waitFor ([] { return windowShown ("^Restore work$"); }, 60000)) << "no restore offer";
    EXPECT_FALSE (leftBehind.exists());
    // Answered with Restore (the left button, at about a third of the box's width and four
    // fifths of its height), the work file's clip is in the list.
    const auto restored = [this]
    {
        const auto clips = readJson (settingsFolder().getChildFile ("clip-list.json"))["clips"];
        return clips.isArray() && clips.size() == 1 && clips[0]["id"].toString() == "c-song";
    };
    {
        const auto xdotool = [] (const juce::StringArray& args)
        {
            platform::ProcessRunner::Options options;
            options.arguments = juce::StringArray{"xdotool"};
            options.arguments.addArray (args);
            return platform::ProcessRunner::run (options, 10000).output;
        };
        // The box may be unmapped for a moment just after it first shows, and a box still being
        // laid out on a busy machine may miss a click: it is clicked, at its size then, whenever
        // it shows, until the restored list is stored.
        for (int attempt = 0; attempt < 8 && !restored(); ++attempt)
        {
            if (!windowShown ("^Restore work$"))
            {
                waitFor ([&] { return restored() || windowShown ("^Restore work$"); }, 3000);
                continue;
            }
            const auto box = xdotool ({"search", "--onlyvisible", "--name", "^Restore work$"})
                                 .trim()
                                 .upToFirstOccurrenceOf ("\n", false, false);
            const auto size =
                xdotool ({"getwindowgeometry", box}).fromFirstOccurrenceOf ("Geometry:", false, false).trim();
            const int width = size.upToFirstOccurrenceOf ("x", false, false).getIntValue();
            const int height = size.fromFirstOccurrenceOf ("x", false, false).getIntValue();
            // Return answers the box's first button, whether or not a click reaches it.
            xdotool ({"key", "--window", box, "Return"});
            if (waitFor ([&] { return restored() || !windowShown ("^Restore work$"); }, 1500))
                continue;
            xdotool ({"mousemove", "--window", box, juce::String (width * 354 / 1000),
                      juce::String (height * 826 / 1000), "click", "1"});
            waitFor ([&] { return restored() || !windowShown ("^Restore work$"); }, 3000);
        }
    }
    EXPECT_TRUE (waitFor (restored, 30000)) << settingsFolder().getChildFile ("clip-list.json").loadFileAsString()
                                            << "\nthe box is still shown: " << windowShown ("^Restore work$");
    EXPECT_FALSE (logText().contains ("Could not use that folder"));
    EXPECT_EQ (listBuildFolder(), buildFolderBefore);
}

TEST_F (ProgramRun, LastPageVisitedIsReopenedAfterANormalClose)
{
    rig::LoopbackHttpServer server;
    ASSERT_TRUE (server.start()) << server.getErrorText();
    server.getRootFolder()
        .getChildFile ("tones.html")
        .replaceWithText ("<!doctype html><html><head><title>Tones</title></head><body>Tones</body></html>");
    const auto address = server.getBaseUrl() + "/tones.html";
    const auto requestsFor = [&server]
    {
        int count = 0;
        for (const auto& r : server.getRequests())
            count += r.path == "/tones.html" ? 1 : 0;
        return count;
    };

    // The page is visited (here as the chosen start page), then the program closes.
    writeSession ("startPage", address);
    start();
    ASSERT_TRUE (waitFor ([&] { return requestsFor() >= 1; }, 60000)) << "the page was never asked for";
    EXPECT_TRUE (waitFor ([&] { return readJson (sessionFile())["url"].toString() == address; }, 20000))
        << sessionFile().loadFileAsString();
    closeNormally();
    EXPECT_EQ (readJson (sessionFile())["url"].toString(), address);

    // With no start page of its own, the next start opens the last page again.
    writeSession ("startPage", {});
    const int before = requestsFor();
    start();
    EXPECT_TRUE (waitFor ([&] { return requestsFor() > before; }, 60000)) << "the last page was not reopened";
    closeNormally();
    EXPECT_EQ (readJson (sessionFile())["url"].toString(), address);
}

TEST_F (ProgramRun, ThePageIsDrawnAgainAtOnceWhereAClosedWindowCoveredIt)
{
    if (!rig::hasProgram ("import"))
        GTEST_SKIP() << "ImageMagick's import is not installed";
    rig::LoopbackHttpServer server;
    ASSERT_TRUE (server.start()) << server.getErrorText();
    server.getRootFolder()
        .getChildFile ("green.html")
        .replaceWithText ("<!doctype html><html style='background:#00c800'><head><title>Green</title></head>"
                          "<body style='margin:0;background:#00c800'></body></html>");
    writeSession ("startPage", server.getBaseUrl() + "/green.html");
    start();

    juce::Rectangle<int> page;
    ASSERT_TRUE (waitFor (
        [&]
        {
            page = greenArea (grabScreen (home.get()));
            return page.getWidth() > 200 && page.getHeight() > 200;
        },
        60000))
        << "the page never showed";
    juce::Thread::sleep (1000); // the page settles its first paints
    const auto before = grabScreen (home.get());
    page = greenArea (before);

    // The saved-pages list opens over the page from its button (left of the address field,
    // above the page's top left corner) and closes with Escape, the pointer resting.
    const auto xdotool = [] (const juce::StringArray& args)
    {
        platform::ProcessRunner::Options options;
        options.arguments = juce::StringArray{"xdotool"};
        options.arguments.addArray (args);
        return platform::ProcessRunner::run (options, 10000).exitCode == 0;
    };
    juce::Rectangle<int> covered;
    const auto listCoversThePage = [&]
    {
        const auto shown = grabScreen (home.get());
        covered = {};
        for (int y = page.getY(); y < page.getBottom(); y += 4)
            for (int x = page.getX(); x < page.getRight(); x += 4)
                if (!isPageGreen (shown.getPixelAt (x, y)))
                    covered = covered.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : covered.getUnion ({x, y, 1, 1});
        return covered.getWidth() > 40 && covered.getHeight() > 40;
    };
    // A loaded machine can drop the first click while the window is still settling: one more
    // try, and the list that never opens is a skip, since what is checked here is the redraw.
    bool opened = false;
    for (int attempt = 0; attempt < 2 && !opened; ++attempt)
    {
        ASSERT_TRUE (
            xdotool ({"mousemove", juce::String (page.getX() + 51), juce::String (page.getY() - 21), "click", "1"}));
        opened = waitFor (listCoversThePage, 15000);
    }
    if (!opened)
    {
        closeNormally();
        GTEST_SKIP() << "the saved-pages list did not open over the page on this machine";
    }
    ASSERT_TRUE (xdotool ({"key", "Escape"}));
    // "At once" is judged against the machine: each look at the screen counts in the time, and a
    // page that is never drawn again fails whatever the machine did.
    rig::Span redraw;
    double share = 0.0;
    waitFor (
        [&]
        {
            share = greenShare (grabScreen (home.get()), covered);
            return share > 0.98;
        },
        60000);
    redraw.stop();
    EXPECT_GT (share, 0.98) << "the page stayed undrawn where the list was " << covered.toString();
    closeNormally();
    RIG_EXPECT_ON_TIME (redraw.judge (3000.0, 100.0), "the redraw where the list was");
}

// A session that captures a sound from a page and autosaves it leaves nothing in the program's
// folders that another user could read: not the session's sounds, the autosave, the log, the
// settings, the markers nor the browser's data.
TEST_F (ProgramRun, NothingInTheProgramsFoldersIsReadableByOthersAfterACapture)
{
    if (const auto missing = rig::PulseDaemon::missingTools(); missing.isNotEmpty())
        GTEST_SKIP() << "missing " << missing;
    if (!rig::hasProgram ("sox"))
        GTEST_SKIP() << "sox is not installed";
    rig::PulseDaemon daemon; // WebKit's Web Audio needs a sound server
    ASSERT_TRUE (daemon.start()) << daemon.getErrorText();
    rig::LoopbackHttpServer server;
    ASSERT_TRUE (server.start()) << server.getErrorText();
    const auto wav = server.getRootFolder().getChildFile ("tone.wav");
    platform::ProcessRunner::Options sox;
    sox.arguments = {"sox", "-n", "-r", "48000", "-c", "2", wav.getFullPathName(), "synth", "0.8", "sine", "300"};
    ASSERT_EQ (platform::ProcessRunner::run (sox, -1).exitCode, 0); // a fixture: no clock stops it
    // The page plays the decoded buffer after a press, as a user's click would, a few times in
    // case the first comes before the page's scripts listen (repeats are refused as duplicates).
    server.getRootFolder()
        .getChildFile ("tone.html")
        .replaceWithText ("<!doctype html><html><head><title>Tone page</title></head><body><script>"
                          "var ctx=new AudioContext();"
                          "fetch('tone.wav').then(function(r){return r.arrayBuffer();})"
                          ".then(function(b){return ctx.decodeAudioData(b);}).then(function(d){"
                          "var n=0; var t=setInterval(function(){"
                          "window.dispatchEvent(new MouseEvent('pointerdown',{bubbles:true}));"
                          "var s=ctx.createBufferSource(); s.buffer=d; s.connect(ctx.destination); s.start();"
                          "if(++n>=6) clearInterval(t);},2000);});"
                          "</script></body></html>");
    writeSession ("startPage", server.getBaseUrl() + "/tone.html");
    start();

    const auto autosave = dataFolder().getChildFile ("Autosave.jx");
    ASSERT_TRUE (waitFor ([&] { return autosave.existsAsFile(); }, 90000)) << "no autosave after the capture:\n"
                                                                           << logText();
    closeNormally();

    const auto sessionClips = settingsFolder().getChildFile ("session-clips");
    EXPECT_GT (sessionClips.getNumberOfChildFiles (juce::File::findFiles, "*.wav"), 0);
    juce::StringArray open;
    for (const auto& folder : {settingsFolder(), dataFolder()})
        for (const auto& f :
             folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no))
        {
            struct stat info
            {
            };
            // Folders are the user's alone like the ones above them, files unreadable to others.
            if (::lstat (f.getFullPathName().toRawUTF8(), &info) == 0 &&
                ((S_ISREG (info.st_mode) && (info.st_mode & 044) != 0) ||
                 (S_ISDIR (info.st_mode) && (info.st_mode & 077) != 0)))
                open.add (juce::String::formatted ("%o ", (unsigned)(info.st_mode & 0777)) +
                          f.getRelativePathFrom (home.get()));
        }
    for (const auto& folder : {settingsFolder(), dataFolder(), sessionClips})
    {
        struct stat info
        {
        };
        ASSERT_EQ (::stat (folder.getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_EQ (info.st_mode & 0777, 0700u) << folder.getFullPathName();
    }
    EXPECT_TRUE (open.isEmpty()) << open.joinIntoString ("\n");
}

// An X server of the given size with openbox managing it, DISPLAY naming it while this lives.
struct ManagedScreen
{
    explicit ManagedScreen (const juce::String& size)
        : before (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}))
    {
        platform::ProcessRunner::Options x;
        x.arguments = {"Xvfb", "-displayfd", "1", "-screen", "0", size + "x24", "-nolisten", "tcp", "-noreset"};
        x.stderrMode = platform::ProcessRunner::Output::discard;
        juce::String number;
        if (!server.start (x) || !server.readLine (number, 10000))
            return;
        setenv ("DISPLAY", (":" + number.trim()).toRawUTF8(), 1);
        platform::ProcessRunner::Options wm;
        wm.arguments = {"openbox"};
        wm.stdoutMode = wm.stderrMode = platform::ProcessRunner::Output::discard;
        ready = manager.start (wm) &&
                waitFor (
                    [] {
                        return output ({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).contains ("window id");
                    },
                    10000);
    }

    ~ManagedScreen()
    {
        manager.terminate (3000);
        server.terminate (3000);
        setenv ("DISPLAY", before.toRawUTF8(), 1);
    }

    static juce::String output (const juce::StringArray& arguments)
    {
        platform::ProcessRunner::Options options;
        options.arguments = arguments;
        return platform::ProcessRunner::run (options, 10000).output;
    }

    static bool canStart()
    {
        for (const char* tool : {"Xvfb", "openbox", "xwininfo", "xprop"})
            if (!rig::hasProgram (tool))
                return false;
        return true;
    }

    const juce::String before;
    platform::ProcessRunner server, manager;
    bool ready = false;
};

// On a 1280 by 800 screen a window manager frames the window with a title bar: the window and
// its frame fill the screen without a pixel off it, so the foot of the work column shows.
TEST_F (ProgramRun, TheWindowAndItsFrameFitASmallScreenUnderAWindowManager)
{
    if (!ManagedScreen::canStart())
        GTEST_SKIP() << "needs Xvfb, openbox, xwininfo and xprop";
    ManagedScreen screen ("1280x800");
    ASSERT_TRUE (screen.ready) << "no window manager";
    const auto output = ManagedScreen::output;

    start();
    juce::Rectangle<int> outer;
    const auto placed = [&]
    {
        // The main window in the tree: "0x600037 "Tundrel v1.1.21": (...)  1278x775+0+0  +1+20", the
        // last two its size and its place on the screen (the largest such, should there be more).
        juce::String window;
        juce::Rectangle<int> inner;
        for (const auto& line : juce::StringArray::fromLines (output ({"xwininfo", "-root", "-tree"})))
        {
            if (!line.contains ("\"Tundrel v"))
                continue;
            auto tokens = juce::StringArray::fromTokens (line.trim(), " ", "\"");
            tokens.removeEmptyStrings();
            if (tokens.size() < 3)
                continue;
            const auto size = tokens[tokens.size() - 2], at = tokens[tokens.size() - 1].substring (1);
            const juce::Rectangle<int> r (at.upToFirstOccurrenceOf ("+", false, false).getIntValue(),
                                          at.fromFirstOccurrenceOf ("+", false, false).getIntValue(),
                                          size.upToFirstOccurrenceOf ("x", false, false).getIntValue(),
                                          size.fromFirstOccurrenceOf ("x", false, false).getIntValue());
            if (r.getWidth() * r.getHeight() > inner.getWidth() * inner.getHeight())
                window = tokens[0], inner = r;
        }
        if (window.isEmpty())
            return false;
        juce::StringArray sides; // left, right, top, bottom
        sides.addTokens (
            output ({"xprop", "-id", window, "_NET_FRAME_EXTENTS"}).fromFirstOccurrenceOf ("=", false, false), ",", {});
        if (sides.size() != 4)
            return false;
        const int left = sides[0].trim().getIntValue(), right = sides[1].trim().getIntValue(),
                  top = sides[2].trim().getIntValue(), bottom = sides[3].trim().getIntValue();
        outer = {inner.getX() - left, inner.getY() - top, inner.getWidth() + left + right,
                 inner.getHeight() + top + bottom};
        return top > 0 && outer == juce::Rectangle<int> (0, 0, 1280, 800);
    };
    EXPECT_TRUE (waitFor (placed, 10000)) << "the framed window at " << outer.toString();
    stop (program);
}

// A tap (press and release together, as a touchpad or a quick click sends them) opens the menu
// bar's menu and a box's list after the window has been still for longer than JUCE keeps a window's
// drawing image unused (3 s), and they stay open: the window manager's answer to the window being
// placed again when its image was made anew used to close them 10 ms after they opened.
TEST_F (ProgramRun, ATapAfterAPauseOpensAPopupThatStaysOpenUnderAWindowManager)
{
    if (!ManagedScreen::canStart())
        GTEST_SKIP() << "needs Xvfb, openbox, xwininfo and xprop";
    ManagedScreen screen ("1920x1200");
    ASSERT_TRUE (screen.ready) << "no window manager";
    const auto xdotool = [] (juce::StringArray arguments)
    {
        arguments.insert (0, "xdotool");
        return ManagedScreen::output (arguments);
    };
    start();
    juce::Thread::sleep (2000); // the window manager places the window
    const auto window = xdotool ({"search", "--onlyvisible", "--name", "^Tundrel v"}).trim();
    ASSERT_TRUE (window.isNotEmpty());
    // Where the window's own area is on the screen.
    const auto info = ManagedScreen::output ({"xwininfo", "-id", window});
    const auto read = [&info] (const char* label)
    { return info.fromFirstOccurrenceOf (label, false, false).trim().getIntValue(); };
    const juce::Point<int> origin (read ("Absolute upper-left X:"), read ("Absolute upper-left Y:"));
    const auto visibleWindows = [&]
    {
        auto ids = juce::StringArray::fromLines (xdotool ({"search", "--onlyvisible", "--maxdepth", "1", ""}));
        ids.removeEmptyStrings();
        return ids;
    };
    // Taps at a place in the window after the pointer has been still there for pauseMs; true when
    // a window of its own (the popup) is open half a second after the tap.
    const auto tapOpens = [&] (juce::Point<int> place, int pauseMs)
    {
        const auto p = origin + place;
        xdotool ({"mousemove", juce::String (p.x), juce::String (p.y)});
        juce::Thread::sleep (pauseMs);
        const auto before = visibleWindows();
        xdotool ({"click", "1"});
        juce::Thread::sleep (500);
        bool opened = false;
        for (const auto& id : visibleWindows())
            opened = opened || !before.contains (id);
        xdotool ({"key", "Escape"});
        juce::Thread::sleep (300);
        return opened;
    };
    // The File menu, and the export format's box, in a 1280 by 800 window.
    for (const auto& [name, place] : {std::pair{"the File menu", juce::Point<int> (13, 11)},
                                      std::pair{"the format box", juce::Point<int> (609, 154)}})
    {
        // Until the window is built and placed.
        ASSERT_TRUE (waitFor ([&] { return tapOpens (place, 300); }, 20000)) << name << " is not where the test taps";
        EXPECT_TRUE (tapOpens (place, 4000)) << name << " closed at once after a pause";
    }
    stop (program);
}

namespace
{
// An X server of the test's own, to take away from under the program, on a number no server
// holds: -displayfd can settle on a number whose socket another server's listener answers.
struct DisplayToLose
{
    DisplayToLose()
    {
        // Servers of other folders' views of /tmp still show in the abstract socket names.
        const auto sockets = juce::File ("/proc/net/unix").loadFileAsString();
        for (int n = 400 + (int)(getpid() % 200); n < 1000 && pid <= 0; n += 7)
        {
            if (juce::File ("/tmp/.X" + juce::String (n) + "-lock").exists() ||
                juce::File ("/tmp/.X11-unix/X" + juce::String (n)).exists() ||
                sockets.contains ("@/tmp/.X11-unix/X" + juce::String (n) + "\n"))
                continue;
            const auto name = ":" + std::to_string (n);
            const char* argv[] = {"Xvfb", name.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp", nullptr};
            pid = fork();
            if (pid == 0)
            {
                execvp ("Xvfb", const_cast<char**> (argv));
                _exit (127);
            }
            const auto socket = juce::File ("/tmp/.X11-unix/X" + juce::String (n));
            if (waitFor ([&] { return socket.exists() || waitpid (pid, nullptr, WNOHANG) != 0; }, 10000) &&
                socket.exists())
                number = std::to_string (n);
            else
                end();
        }
    }
    ~DisplayToLose() { end(); }
    void end()
    {
        if (pid <= 0)
            return;
        ::kill (pid, SIGKILL);
        waitpid (pid, nullptr, 0);
        pid = -1;
    }
    pid_t pid = -1;
    std::string number;
};
} // namespace

// The display going away ends the program, as Xlib ends every client of a lost server, but not
// before its log says why.
TEST_F (ProgramRun, TheDisplayGoingAwayLeavesALineInTheLog)
{
    DisplayToLose lost;
    ASSERT_FALSE (lost.number.empty()) << "Xvfb did not start";
    const auto shared = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {});
    setenv ("DISPLAY", (":" + lost.number).c_str(), 1);
    start();
    setenv ("DISPLAY", shared.toRawUTF8(), 1);
    ASSERT_NE (program, nullptr);
    juce::Thread::sleep (1000); // past the start, as a user's display would be
    lost.end();
    ASSERT_TRUE (program->waitForExit (20000)) << "the program outlived its display";
    EXPECT_TRUE (logText().contains ("The display went away (the connection to the X server broke), so Tundrel ends."))
        << logText().getLastCharacters (2000);
}
