// Starts the built program itself, as a user would from the build folder,
// with a fresh home: where it keeps its files, what a killed run leaves for
// the next start, and which page a normal close leaves to reopen.

#include "platform/process-runner.h"
#include "rig/loopback-http-server.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

namespace
{
juce::File programFile() { return rig::binaryDir().getChildFile ("Tundrel"); }

bool waitFor (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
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
    options.arguments = { "xdotool", "search", "--onlyvisible", "--name", namePattern };
    const auto done = platform::ProcessRunner::run (options, 10000);
    return done.exitCode == 0 && done.output.trim().isNotEmpty();
}

juce::var readJson (const juce::File& file) { return juce::JSON::parse (file.loadFileAsString()); }

class ProgramRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            GTEST_SKIP() << "needs a display (run under xvfb-run)";
        if (! rig::hasProgram ("xdotool"))
            GTEST_SKIP() << "xdotool is not installed";
        ASSERT_TRUE (programFile().existsAsFile()) << programFile().getFullPathName();
        buildFolderBefore = listBuildFolder();
    }

    void TearDown() override
    {
        stop (program);
        // Whatever the program made beside itself is the fault under test; clear it
        // so the next run of the test starts from the same build folder.
        for (const auto& name : listBuildFolder())
            if (! buildFolderBefore.contains (name))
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
    juce::File sessionMarker() const
    {
        return dataFolder().getChildFile (".session-open-" + juce::String (markerPid));
    }
    juce::String logText() const { return settingsFolder().getChildFile ("Logs/Tundrel.log").loadFileAsString(); }

    // Starts the program and waits for its main window.
    void start()
    {
        stop (program);
        program = std::make_unique<platform::ProcessRunner>();
        platform::ProcessRunner::Options options;
        options.arguments = { programFile().getFullPathName() };
        options.workingDirectory = rig::binaryDir();
        options.environment = { { "HOME", home.get().getFullPathName() },
                                { "XDG_CONFIG_HOME", (home / "cfg").getFullPathName() },
                                { "XDG_DATA_HOME", (home / "data").getFullPathName() } };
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
        waitFor ([] { return ! windowShown ("^Tundrel v"); }, 10000);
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
    std::unique_ptr<platform::ProcessRunner> program;
    juce::StringArray buildFolderBefore;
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
    EXPECT_TRUE (settingsFolder().getChildFile ("clip-list.json").existsAsFile());
    EXPECT_TRUE (dataFolder().getChildFile ("WebView2").isDirectory());
    EXPECT_TRUE (programFile().existsAsFile());
    EXPECT_EQ (listBuildFolder(), buildFolderBefore) << "the program wrote beside itself";
    closeNormally();
    EXPECT_FALSE (sessionMarker().exists());
    EXPECT_TRUE (logText().contains ("INFO   Closed normally"));
    EXPECT_FALSE (logText().contains ("Could not use that folder"));

    // The user has saved work since the list was written.
    juce::Thread::sleep (2500);
    const auto work = home / "Song.jx";
    ASSERT_TRUE (work.replaceWithText ("work"));
    writeSession ("workFile", work.getFullPathName());

    start();
    ASSERT_TRUE (waitFor ([this] { return sessionMarker().existsAsFile(); }, 20000));
    EXPECT_FALSE (windowShown ("^Restore work$"));
    killHard();
    EXPECT_TRUE (sessionMarker().existsAsFile()) << "a killed run leaves its marker";
    const auto leftBehind = sessionMarker();

    start();
    EXPECT_TRUE (waitFor ([] { return windowShown ("^Restore work$"); }, 30000)) << "no restore offer";
    EXPECT_FALSE (leftBehind.exists());
    EXPECT_FALSE (logText().contains ("Could not use that folder"));
    EXPECT_EQ (listBuildFolder(), buildFolderBefore);
}

TEST_F (ProgramRun, LastPageVisitedIsReopenedAfterANormalClose)
{
    rig::LoopbackHttpServer server;
    ASSERT_TRUE (server.start()) << server.getErrorText();
    server.getRootFolder().getChildFile ("tones.html")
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
