#include "app/test-folders.h"
#include "main/main-component-controls.h"
#include "main/main-component-parts.h"
#include "main/main-window-test.h"
#include "page/page-address.h"
#include "window/page/browser-controls.h"
#include "window/page/page-notice.h"

#include "app/folders.h"
#include "app/settings-store.h"
#include "clips/clip-list-file.h"
#include "clips/clip-table-text.h"
#include "platform/process-runner.h"
#include "platform/x11-atoms.h"
#include "platform/x11-window-image.h"
#include "rig/captured-log.h"
#include "rig/live/live-output.h"
#include "rig/loopback-http-server.h"
#include "rig/media-fixture.h"
#include "rig/menu-items.h"
#include "rig/message-loop.h"
#include "rig/offline-session.h"
#include "rig/private-display.h"
#include "rig/pulse-daemon.h"
#include "rig/refusing-port.h"
#include "rig/test-environment.h"
#include "rig/timing.h"

#include "window/page/page-controls-test-support.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <iostream>

namespace
{
using namespace pagetest;

using rig::findMenuItem;

// A right press and its release on a component of the clip table, as the table's listener hears them.
void rightClickIn (MainComponent& main, juce::Component& on, juce::Point<float> at)
{
    auto& panel = main.getClipControls().getTablePanel();
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent event (source, at, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier), 0.0f, 0.0f,
                                  0.0f, 0.0f, 0.0f, &on, &on, now, at, now, 1, false);
    panel.mouseDown (event);
    panel.mouseUp (event);
}

// Right-clicks a row of the clip table.
void rightClickRow (MainComponent& main, int row)
{
    auto& table = main.getClipControls().getTable();
    table.selectRow (row);
    auto* rowComponent = table.getComponentForRowNumber (row);
    ASSERT_NE (rowComponent, nullptr);
    rightClickIn (main, *rowComponent, rowComponent->getLocalBounds().getCentre().toFloat());
}

// Right-clicks the clip table's background, below its rows.
void rightClickBackground (MainComponent& main)
{
    auto& table = main.getClipControls().getTable();
    const int below = table.getHeaderHeight() + table.getRowHeight() * table.getNumRows() + 8;
    rightClickIn (main, table, juce::Point<int> (table.getWidth() / 2, below).toFloat());
}

bool menuItemEnabled (juce::AccessibilityHandler& item)
{
    return item.getActions().contains (juce::AccessibilityActionType::press);
}

// Counts the paints of the top strip of the component it is put in: it paints nothing itself and
// takes no clicks, and a paint of that strip paints it too.
class PaintWitness : public juce::Component, private juce::ComponentListener
{
public:
    PaintWitness (juce::Component& watchedToUse, int stripHeight) : watched (watchedToUse), strip (stripHeight)
    {
        setInterceptsMouseClicks (false, false);
        watched.addAndMakeVisible (this);
        watched.addComponentListener (this);
        componentMovedOrResized (watched, false, true);
    }
    ~PaintWitness() override { watched.removeComponentListener (this); }

    int count() const noexcept { return paints; }
    void paint (juce::Graphics&) override { ++paints; }

private:
    void componentMovedOrResized (juce::Component&, bool, bool) override
    {
        setBounds (watched.getLocalBounds().withHeight (strip));
    }

    juce::Component& watched;
    const int strip;
    int paints = 0;
};

// Pumps until what the window shows over `area` (in its component) satisfies `shown`, or timeoutMs
// pass. A read of the window costs its X server and this thread far more than a turn of the loop:
// read back to back on a loaded machine, the reads took most of the thread and starved the very
// paint waited for. So only the area is read, and the loop runs four times a read's time between.
bool pumpUntilShown (juce::Component& window, juce::Rectangle<int> area,
                     const std::function<bool (const platform::WindowPixels&)>& shown, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
    for (;;)
    {
        const auto readFrom = juce::Time::getMillisecondCounterHiRes();
        if (auto* peer = window.getPeer())
            if (shown (platform::readWindowPixels ((unsigned long)peer->getNativeHandle(), area.getX(), area.getY(),
                                                   area.getWidth(), area.getHeight())))
                return true;
        if (juce::Time::getMillisecondCounter() >= end)
            return false;
        const double readMs = juce::Time::getMillisecondCounterHiRes() - readFrom;
        rig::runMessagesUntil (nullptr, juce::jmax (50, (int)(4.0 * readMs)));
    }
}

class PageControlsWindowTest : public ::testing::Test, public PageMessageSender
{
protected:
    void SetUp() override
    {
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "no display (run under xvfb-run)";
        // As the program does at start: menu windows need these atoms when no window manager runs.
        platform::internWindowManagerAtoms();
        useTestFolders (root.get());
        getLibraryFolder().createDirectory();
        offline = std::make_unique<rig::OfflineSession> (getSessionFile());
    }

    void TearDown() override
    {
        main.reset();
        setFolderBases (platform::systemFolderBases());
    }

    MainComponent::PageControls& controls() override { return main->getPageControls(); }

    // The window's turns are judged here: on an X server that other test processes draw on too,
    // the window would wait on their drawing. First, before anything opens the display.
    rig::PrivateDisplay display;
    // Timers (the retry delay, the stale-capture sweep) fire only with the GUI side initialised.
    juce::ScopedJuceInitialiser_GUI gui;
    rig::TempFolder root;
    std::unique_ptr<rig::OfflineSession> offline;
    std::unique_ptr<MainComponent> main;
};
} // namespace

namespace
{
//==============================================================================
// The program's own window with the real page host, against a fixture site.
class PageControlsLiveTest : public PageControlsWindowTest
{
protected:
    void SetUp() override
    {
        PageControlsWindowTest::SetUp();
        if (IsSkipped())
            return;
        if (const auto missing = rig::PulseDaemon::missingTools(); missing.isNotEmpty())
            GTEST_SKIP() << "missing " << missing;
        if (!rig::hasProgram ("sox"))
            GTEST_SKIP() << "sox is not installed";
        ASSERT_TRUE (daemon.start()) << daemon.getErrorText();
        ASSERT_TRUE (server.start()) << server.getErrorText();

        main = MainComponent::createWithAudioDevice();
        // The page concern alone: no start site from the web, nothing that leads on from the start page.
        // Set before the loop runs, which may bring the host's ready while the clip list loads.
        controls().getStartAddress = nullptr;
        controls().onPageShown = nullptr;
        ASSERT_TRUE (waitForClipList (*main));
        live.attach (main->getEngine().getDeviceOutput());
        ASSERT_NE (controls().getPageView(), nullptr);
        ASSERT_TRUE (pumpUntil (
            [this] { return controls().getPageHost() != nullptr && controls().getPageHost()->getWindowId() != 0; },
            20000))
            << main->getStatusText();
        // The host opens the built-in start page first.
        ASSERT_TRUE (pumpUntil ([this] { return controls().getCurrentAddress().startsWith ("tundrel://app/"); }, 60000))
            << controls().getCurrentAddress();
    }

    void TearDown() override
    {
        // The page plays through the sound server beside the program's own output, whose
        // callback must never have waited.
        if (main != nullptr)
            main->getEngine().removeAudioOutput();
        live.detach();
        EXPECT_TRUE (live.neverWaited());
        main.reset();
        server.stop();
        daemon.stop();
        PageControlsWindowTest::TearDown();
    }

    juce::String run (const juce::String& code)
    {
        bool done = false;
        juce::String result;
        controls().getPageHost()->runScript (code,
                                             [&] (bool ok, const juce::String& text)
                                             {
                                                 done = true;
                                                 result = ok ? text : "error: " + text;
                                             });
        pumpUntil ([&] { return done; }, 60000);
        return result;
    }

    // A page and its frames load slowly while many browsers start beside this one: the time
    // allowed is for a loaded machine, since how fast a page loads is not what is checked here.
    // Opens the address and waits until the view shows it, loaded, or until `settled` holds.
    void open (const juce::String& address, std::function<bool()> settled = nullptr)
    {
        controls().openAddress (address);
        const auto loaded = [&]
        {
            if (settled != nullptr)
                return settled();
            return controls().getCurrentAddress() == address && run ("document.readyState") == "\"complete\"";
        };
        rig::Span waited;
        bool done = pumpUntil (loaded, 60000);
        // A machine that kept its tasks from a core for half the minute or more gets three more.
        if (!done && waited.judge (30000.0, 1000.0).machineWasLate())
            done = pumpUntil (loaded, 180000);
        ASSERT_TRUE (done) << controls().getCurrentAddress() << "; " << waited.judge (30000.0, 1000.0).figures;
    }

    juce::String describeClips()
    {
        juce::String text;
        for (auto& clip : main->getClipList().editRecords())
            text << clip.id << ":" << clipStateText (clip) << " ";
        return text;
    }

    const ClipRecord* readyClip()
    {
        for (auto& clip : main->getClipList().editRecords())
            if (clip.state == ClipState::ready)
                return &clip;
        return nullptr;
    }

    rig::PulseDaemon daemon;
    rig::LoopbackHttpServer server;
    rig::TempFolder work;
    rig::LiveOutput live;
};

const char* const gestureScript =
    "function press(){window.dispatchEvent(new MouseEvent('pointerdown',{bubbles:true}));}";
} // namespace

TEST_F (PageControlsLiveTest, AudioElementSoundBecomesAClipWhoseSessionWavMatchesSox)
{
    const auto wav = server.getRootFolder().getChildFile ("tone.wav");
    ASSERT_EQ (runTool ({"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", wav.getFullPathName(), "synth", "1.3",
                         "sine", "440", "sine", "550"})
                   .exitCode,
               0);
    server.getRootFolder()
        .getChildFile ("audio.html")
        .replaceWithText (
            juce::String (
                "<!doctype html><html><head><title>Audio page</title></head><body>"
                "<button aria-label='Bell tone'>Bell tone</button><audio id=a src='tone.wav'></audio><script>") +
            gestureScript + "</script></body></html>");
    open (server.getBaseUrl() + "/audio.html");

    // The media backend may not be ready for the first play on a fresh host: press again, as a user would.
    bool gotIt = false;
    double firstPlay = 0.0;
    for (int attempt = 0; attempt < 3 && !gotIt; ++attempt)
    {
        firstPlay = juce::Time::getMillisecondCounterHiRes();
        run ("press(); var a=document.getElementById('a'); a.__jxClick=-1; a.play().catch(function(){}); 1");
        gotIt = pumpUntil ([&] { return readyClip() != nullptr; }, 8000);
    }
    ASSERT_TRUE (gotIt) << main->getStatusText() << " " << describeClips();
    const auto clip = *readyClip();
    EXPECT_TRUE (clip.id.startsWith ("c"));
    EXPECT_EQ (clip.pageTitle, "Audio page");
    EXPECT_EQ (main->getStatusText(),
               "Sampling: " + clip.name + " (" + clip.kind + ", " + juce::String (clip.lengthSeconds, 2) + " s)");

    // The session WAV holds what sox reads from the file.
    ClipListFile listFile (getLibraryFolder());
    ASSERT_TRUE (listFile.save (main->getClipList().editRecords()));
    const auto session = main->getClipList().find (clip.id)->sessionFile;
    ASSERT_TRUE (session.existsAsFile());
    const auto fromSession = work.get().getChildFile ("session.f32"), fromFile = work.get().getChildFile ("file.f32");
    ASSERT_EQ (runTool ({"sox", session.getFullPathName(), "-t", "f32", fromSession.getFullPathName()}).exitCode, 0);
    ASSERT_EQ (runTool ({"sox", wav.getFullPathName(), "-t", "f32", fromFile.getFullPathName()}).exitCode, 0);
    const auto a = readRawFloats (fromSession), b = readRawFloats (fromFile);
    ASSERT_EQ (a.size(), b.size());
    float worst = 0.0f;
    for (size_t i = 0; i < a.size(); ++i)
        worst = juce::jmax (worst, std::abs (a[i] - b[i]));
    EXPECT_LT (worst, 1.0e-6f);

    // Played again at once, within the 4 s a repeat is held back: nothing new reaches the list. A
    // machine that took too long to get here leaves nothing to judge.
    const auto count = main->getClipList().editRecords().size();
    const auto sinceFirst = juce::Time::getMillisecondCounterHiRes() - firstPlay;
    if (sinceFirst > 2500.0)
        GTEST_SKIP() << "the sound could be played again only " << sinceFirst << " ms after its first play";
    run ("press(); var a=document.getElementById('a'); a.pause(); a.currentTime=0; a.__jxClick=-1; a.__jxFileSrc=''; "
         "a.play().catch(function(){}); 1");
    pumpUntil ([] { return false; }, 1500);
    EXPECT_EQ (main->getClipList().editRecords().size(), count);
}

TEST_F (PageControlsLiveTest, WebAudioBufferBecomesAFloatClipThatMatchesTheSource)
{
    const auto wav = server.getRootFolder().getChildFile ("buffer.wav");
    ASSERT_EQ (runTool ({"sox", "-n", "-r", "48000", "-c", "2", wav.getFullPathName(), "synth", "0.8", "sine", "300",
                         "sine", "450", "gain", "-6"})
                   .exitCode,
               0);
    server.getRootFolder()
        .getChildFile ("webaudio.html")
        .replaceWithText (juce::String ("<!doctype html><html><head><title>Buffer page</title></head><body><script>") +
                          gestureScript +
                          "var ctx=new AudioContext(); var decoded=null;"
                          "fetch('buffer.wav').then(function(r){return r.arrayBuffer();}).then(function(b){return "
                          "ctx.decodeAudioData(b);})"
                          ".then(function(d){decoded=d;});"
                          "function playIt(){var s=ctx.createBufferSource(); s.buffer=decoded; "
                          "s.connect(ctx.destination); s.start();}"
                          "</script></body></html>");
    open (server.getBaseUrl() + "/webaudio.html");
    ASSERT_TRUE (pumpUntil ([&] { return run ("decoded !== null") == "true"; }, 60000));
    const auto firstPlay = juce::Time::getMillisecondCounterHiRes();
    run ("press(); playIt(); 1");
    ASSERT_TRUE (pumpUntil ([&] { return readyClip() != nullptr; }, 60000)) << main->getStatusText();

    const auto clip = *readyClip();
    EXPECT_TRUE (clip.quality.startsWith ("Page audio ")) << clip.quality;
    EXPECT_TRUE (clip.bitFloat);
    const auto raw = work.get().getChildFile ("buffer.f32");
    ASSERT_EQ (runTool ({"sox", wav.getFullPathName(), "-t", "f32", "-r", juce::String ((int)clip.sampleRate),
                         raw.getFullPathName()})
                   .exitCode,
               0);
    const auto reference = readRawFloats (raw);
    const auto& audio = *clip.audio;
    ASSERT_EQ (audio.getNumChannels(), 2);
    const int n = juce::jmin (audio.getNumSamples(), (int)(reference.size() / 2));
    ASSERT_GT (n, (int)(clip.sampleRate * 0.7));
    double xy = 0, xx = 0, yy = 0;
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < 2; ++c)
        {
            const double x = audio.getSample (c, i), y = reference[(size_t)i * 2 + (size_t)c];
            xy += x * y;
            xx += x * x;
            yy += y * y;
        }
    EXPECT_GE (xy / std::sqrt (xx * yy), 0.999);

    // Played again within the 4 s a repeat is held back: nothing new reaches the list. A machine
    // that took too long to get here leaves nothing to judge.
    const auto count = main->getClipList().editRecords().size();
    const auto sinceFirst = juce::Time::getMillisecondCounterHiRes() - firstPlay;
    if (sinceFirst > 2500.0)
        GTEST_SKIP() << "the buffer could be played again only " << sinceFirst << " ms after its first play";
    run ("press(); playIt(); 1");
    pumpUntil ([] { return false; }, 1000);
    EXPECT_EQ (main->getClipList().editRecords().size(), count);
}

TEST_F (PageControlsLiveTest, SubFrameUndoChangesNothingAndBlankPagesStayDark)
{
    std::vector<page::EditCommand> commands;
    controls().onEditCommand = [&] (page::EditCommand c) { commands.push_back (c); };
    server.getRootFolder()
        .getChildFile ("frame.html")
        .replaceWithText (
            "<!doctype html><html><body><script>"
            "window.__JUCE__.backend.emitEvent('__juce__invoke',{name:'jxPush',params:[{op:'undo'}],resultId:1});"
            "window.__JUCE__.backend.emitEvent('__juce__invoke',{name:'jxPush',params:[{op:'info',message:'from "
            "frame'}],resultId:2});"
            "</script></body></html>");
    server.getRootFolder()
        .getChildFile ("top.html")
        .replaceWithText ("<!doctype html><html><body><iframe src='frame.html'></iframe></body></html>");
    open (server.getBaseUrl() + "/top.html");
    ASSERT_TRUE (pumpUntil ([&] { return main->getStatusText() == "from frame"; }, 60000)) << main->getStatusText();
    EXPECT_TRUE (commands.empty());

    // A blank page leads to the built-in dark page, black from the first paint. The address
    // names the dark page before the blank document has given way to it: the document's own
    // address is waited for.
    controls().openAddress ("about:blank");
    ASSERT_TRUE (pumpUntil (
        [&]
        {
            return controls().getCurrentAddress() == "tundrel://app/" &&
                   run ("location.protocol + document.readyState") == "\"tundrel:complete\"";
        },
        20000))
        << controls().getCurrentAddress() << ", the document: " << run ("location.href + ' ' + document.readyState");
    // The page's style sheet may still be on its way when the document reads complete.
    const auto background = [&] { return run ("getComputedStyle(document.documentElement).backgroundColor"); };
    pumpUntil ([&] { return background() == "\"rgb(0, 0, 0)\""; }, 5000);
    EXPECT_EQ (background(), "\"rgb(0, 0, 0)\"");
    EXPECT_EQ (run ("document.querySelector('meta[name=color-scheme]').content"), "\"dark\"");
}

namespace
{
using rig::LatenessProbe;

} // namespace

TEST_F (PageControlsLiveTest, AFloodingPageIsHeldBackWhileTheWindowAnswersAndTheSoundPlays)
{
    // A long tone plays through the window's device the whole time.
    const int rate = 48000;
    ClipRecord tone;
    tone.id = "tone";
    tone.name = "tone";
    tone.state = ClipState::ready;
    tone.sampleRate = rate;
    tone.channels = 2;
    tone.audio = makeSharedBuffer (2, rate * 60);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < rate * 60; ++i)
            tone.audio->setSample (c, i,
                                   0.2f * (float)std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / rate));
    tone.cropEnd = rate * 60;
    tone.lengthSeconds = 60.0;
    main->getClipList().add (tone);
    main->getClipList().changed (false);
    // On the screen, as the program's window is: a screenshot reads the window itself.
    main->setSize (1280, 800);
    main->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    main->setVisible (true);
    ASSERT_TRUE (main->getPreviewControls().startPreview ("tone", 0.0)) << main->getStatusText();
    ASSERT_TRUE (pumpUntil ([&] { return main->getPreviewControls().getPreviewPosition() > 0.0; }, 5000));

    // 10,000 sounds as fast as the page can send them, then 300 screenshots, which no page's own
    // script may ask for.
    server.getRootFolder()
        .getChildFile ("flood.html")
        .replaceWithText ("<!doctype html><html><head><title>Flood</title></head><body><script>"
                          "var send = function (p) { window.__JUCE__.backend.emitEvent('__juce__invoke', "
                          "{ name: 'jxPush', params: [p], resultId: 1 }); };"
                          "var data = function (i) {"
                          "  var b = new Uint8Array(new Float32Array([i / 10000, 0.5]).buffer), s = '';"
                          "  for (var k = 0; k < b.length; ++k) s += String.fromCharCode(b[k]);"
                          "  return btoa(s);"
                          "};"
                          "var i = 0;"
                          "function burst() {"
                          "  for (var k = 0; k < 500 && i < 10000; ++k, ++i) {"
                          "    var id = 'flood' + i;"
                          "    send({ op: 'begin', id: id, format: 'f32', name: 'flood ' + i, pageUrl: location.href,"
                          "           pageTitle: 'Flood', sampleRate: 48000, channels: 1, frames: 2 });"
                          "    send({ op: 'chunk', id: id, seq: 0, b64: data(i) });"
                          "    send({ op: 'end', id: id, count: 1 });"
                          "  }"
                          "  if (i < 10000) { setTimeout(burst, 0); return; }"
                          "  for (var s = 0; s < 300; ++s) send({ op: 'screenshot' });"
                          "  document.title = 'flood over';"
                          "}"
                          "burst();"
                          "</script></body></html>");
    CapturedLog log;
    pumpUntil ([] { return false; }, 2000); // the start page settles first
    LatenessProbe probe;
    rig::SleeperLateness machine;
    const auto startedMs = juce::Time::getMillisecondCounterHiRes();
    const auto startedAt = main->getPreviewControls().getPreviewPosition();
    live.collect();
    const auto pulledBefore = live.framesCollected();
    controls().openAddress (server.getBaseUrl() + "/flood.html");
    // The title comes after the page's messages, in the order the page made them.
    ASSERT_TRUE (pumpUntil ([&] { return controls().getCurrentTitle() == "flood over"; }, 120000))
        << main->getStatusText();
    pumpUntil ([] { return false; }, 500); // what is still on its way
    const auto playedSeconds = main->getPreviewControls().getPreviewPosition() - startedAt;
    const auto wallSeconds = (juce::Time::getMillisecondCounterHiRes() - startedMs) / 1000.0;
    live.collect();
    const auto pulledAfter = live.framesCollected();

    machine.measuring = false;
    const auto window = rig::judgeWindow (probe, machine, 100.0, 50.0);
    EXPECT_TRUE (main->getPreviewControls().isPreviewPlaying());
    // The sound is judged on its device's clock: all the device pulled during the flood was the
    // tone, played on. A device that pulled behind the wall clock did so for the machine's sake.
    auto* device = main->getEngine().getDeviceManager().getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    const auto deviceRate = device->getCurrentSampleRate();
    const auto pulledSeconds = (pulledAfter - pulledBefore) / deviceRate;
    const auto howItWent = juce::String (pulledSeconds, 2) + " s pulled, " + juce::String (playedSeconds, 2) +
                           " s played, " + juce::String (wallSeconds, 2) + " s passed; " + live.describe();
    EXPECT_GT (playedSeconds, 0.95 * pulledSeconds - 0.1) << howItWent;
    int silentWindows = 0;
    for (int at = pulledBefore; at + 1024 <= pulledAfter; at += 1024)
        silentWindows += live.rendered().getRMSLevel (0, at, 1024) < 0.02f ? 1 : 0;
    EXPECT_EQ (silentWindows, 0) << howItWent;

    int flooded = 0;
    for (auto& clip : main->getClipList().getRecords())
        flooded += clip.id.startsWith ("flood") ? 1 : 0;
    EXPECT_GE (flooded, 32);
    EXPECT_LE (flooded, 64 + (int)wallSeconds + 1);
    const auto shots = getPicturesFolder().getChildFile ("Tundrel");
    EXPECT_EQ (shots.getNumberOfChildFiles (juce::File::findFiles, "*.png"), 0);
    EXPECT_TRUE (log.text().contains ("This page sends more sounds than can be taken, so the rest are left out."))
        << log.text().substring (0, 2000);
    RIG_EXPECT_ON_TIME (window, "the window during the flood");
}

TEST_F (PageControlsLiveTest, TheDeathOfThePageHostIsReportedAndItStartsAgain)
{
    const int pid = controls().getPageProcessId();
    ASSERT_GT (pid, 0);
    ::kill (pid, SIGKILL);
    ASSERT_TRUE (pumpUntil ([&] { return !controls().isPageHostRunning(); }, 60000));
    ASSERT_TRUE (pumpUntil (
        [&] { return main->getStatusText() == "The browser stopped. Open a page to start it again."; }, 60000))
        << main->getStatusText();

    controls().openAddress (server.getBaseUrl() + "/");
    ASSERT_TRUE (pumpUntil ([&] { return controls().getCurrentAddress() == server.getBaseUrl() + "/"; }, 60000))
        << controls().getCurrentAddress();
    EXPECT_NE (controls().getPageProcessId(), pid);
}

TEST_F (PageControlsLiveTest, ANetworkErrorIsRetriedOnceAfterItsDelay)
{
    // A port that refuses at first and listens once the failure is seen, to catch the retry.
    rig::RefusingPort listener;
    const int port = listener.getPort();
    ASSERT_GT (port, 0);
    const auto address = "http://127.0.0.1:" + juce::String (port) + "/gone.html";

    int failures = 0;
    juce::uint32 failedAt = 0;
    controls().getAddressText = [&]
    {
        ++failures;
        failedAt = juce::Time::getMillisecondCounter();
        EXPECT_TRUE (listener.listen());
        return address;
    };
    controls().openAddress (address);
    ASSERT_TRUE (pumpUntil ([&] { return failures > 0; }, 60000));

    // Taken and closed with no answer: a second network error.
    ASSERT_TRUE (pumpUntil ([&] { return listener.takeConnection(); }, 60000));
    const auto retriedAt = juce::Time::getMillisecondCounter();
    EXPECT_GE (retriedAt - failedAt, 750u);

    // The second error before any successful load is not retried by us. (The engine's
    // own network layer may reconnect once after a dropped connection; that is not counted.)
    pumpUntil ([] { return false; }, 2000);
    EXPECT_EQ (failures, 1);
}

// With no network the page stays empty: once the retry failed too, the status line and the page
// area say that the page could not load, until a later page loads. An address typed without
// its scheme gets no retry, and says so at once.
TEST_F (PageControlsLiveTest, APageThatCannotLoadSaysSo)
{
    rig::RefusingPort listener; // nothing listens: every load is refused
    const int port = listener.getPort();
    ASSERT_GT (port, 0);
    const auto address = "http://127.0.0.1:" + juce::String (port) + "/start.html";
    controls().getAddressText = [address] { return address; };
    main->setSize (1280, 800); // the browser pane lays out the page area
    main->addToDesktop (0);
    main->setVisible (true);
    main->setStatus ("Before");
    auto* notice = controls().getPageNotice();
    ASSERT_NE (notice, nullptr);
    const int sentenceStrip = 60;
    PaintWitness noticePaints (*notice, sentenceStrip);
    controls().openAddress (address);
    const auto expected =
        "Could not load 127.0.0.1:" + juce::String (port) + ". Check the network connection, then press Refresh.";
    EXPECT_TRUE (pumpUntil ([&] { return main->getStatusText() == expected; }, 20000)) << main->getStatusText();
    EXPECT_TRUE (notice->isVisible());
    EXPECT_EQ (notice->getSentence(), expected);
    EXPECT_FALSE (controls().getPageView()->isVisible());

    // The sentence is what the window shows there: its light letters, not the page's window.
    // Judged once the notice has painted there (a loaded machine paints late): what the screen
    // holds after that paint is the window's.
    EXPECT_TRUE (pumpUntil ([&] { return noticePaints.count() > 0; }, 20000)) << "the notice never painted";
    const auto lettersShown = [] (const platform::WindowPixels& pixels)
    {
        int light = 0;
        for (const auto pixel : pixels.argb)
            light += juce::Colour (pixel).getBrightness() > 0.7f ? 1 : 0;
        return light > 200;
    };
    EXPECT_TRUE (pumpUntilShown (
        *main, main->getLocalArea (notice, notice->getLocalBounds().withHeight (sentenceStrip)), lettersShown, 10000));

    // Refresh loads the address that failed again, not the page before it.
    ASSERT_TRUE (listener.listen());
    main->getBrowserControls().reloadPage();
    EXPECT_TRUE (pumpUntil ([&] { return listener.takeConnection(); }, 60000));
    listener.stopListening();

    open (server.getBaseUrl() + "/");
    EXPECT_TRUE (pumpUntil ([&] { return !notice->isVisible(); }, 20000));
    EXPECT_TRUE (controls().getPageView()->isVisible());
    // The status line takes back the failure too.
    EXPECT_NE (main->getStatusText(), expected);
    // The page's window is back in its place: the server's white listing fills the page area.
    const auto whiteShown = [] (const platform::WindowPixels& pixels)
    {
        int white = 0;
        for (int y = 0; y < pixels.height; y += 4)
            for (int x = 0; x < pixels.width; x += 4)
                white += juce::Colour (pixels.argb[(size_t)(y * pixels.width + x)]).getBrightness() > 0.95f ? 1 : 0;
        return white * 16 > pixels.width * pixels.height / 2;
    };
    auto* view = controls().getPageView();
    EXPECT_TRUE (pumpUntilShown (*main, main->getLocalArea (view, view->getLocalBounds()), whiteShown, 10000));

    // Typed without its scheme, the address gets no retry, and says so at once.
    main->setStatus ("Before");
    controls().getAddressText = [port] { return "127.0.0.1:" + juce::String (port) + "/start.html"; };
    controls().openAddress (address);
    EXPECT_TRUE (pumpUntil ([&] { return main->getStatusText() == expected; }, 20000)) << main->getStatusText();
    EXPECT_TRUE (notice->isVisible());
}

// A sound file opened as the page plays in the engine's own player, which takes its load over;
// or, where the engine does not show its type (WebKitGTK and a WAV), the load is declined and
// the view stays on the page before. Either way no page failed to load: nothing says one did.
TEST_F (PageControlsLiveTest, ASoundOpenedAsThePageIsNoFailure)
{
    if (!rig::hasProgram ("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is needed";
    main->setSize (1280, 800);
    // The start page loaded first, so that there is a page to stay on.
    const auto startPage = controls().getCurrentAddress();
    open (startPage);
    juce::StringArray addresses;
    const auto followAddress = controls().onAddressChanged;
    controls().onAddressChanged = [&addresses, followAddress] (const juce::String& address)
    {
        addresses.add (address);
        if (followAddress)
            followAddress (address);
    };
    // Put back however the test ends: the list it fills goes with it.
    struct Restore
    {
        std::function<void()> undo;
        ~Restore() { undo(); }
    } restore{[&] { controls().onAddressChanged = followAddress; }};
    for (const char* name : {"tone.wav", "tone.mp3"})
    {
        SCOPED_TRACE (name);
        const auto file = server.getRootFolder().getChildFile (name);
        const auto made = runTool ({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-y",
                                    file.getFullPathName()});
        ASSERT_EQ (made.exitCode, 0) << made.errors;
        main->setStatus ("Before");
        const auto address = server.getBaseUrl() + "/" + name;
        controls().getAddressText = [address] { return address; };
        addresses.clear();
        open (address,
              [&]
              {
                  const auto now = controls().getCurrentAddress();
                  const bool shown = now == address, declined = addresses.contains (address) && now == startPage;
                  return (shown || declined) && run ("document.readyState") == "\"complete\"";
              });
        SCOPED_TRACE (("the view's addresses: " + addresses.joinIntoString (", ")).toStdString());
        pumpUntil ([] { return false; }, 2000); // a retry would come within 800 ms
        EXPECT_EQ (main->getStatusText(), "Before");
        EXPECT_FALSE (controls().getPageNotice()->isVisible());
        EXPECT_TRUE (controls().getPageView()->isVisible());
    }
}

TEST (PageLoadFailure, AStoppedLoadIsNoFailure)
{
    EXPECT_EQ (pageLoadFailureSentence ("https://user@freesound.org/browse/", "Error resolving"),
               "Could not load freesound.org. Check the network connection, then press Refresh.");
    EXPECT_EQ (pageLoadFailureSentence ("https://a.example/x.wav", "Load request cancelled"), "");
    EXPECT_EQ (pageLoadFailureSentence ("https://a.example/x.wav", "Frame load interrupted by policy change"), "");
}

namespace
{
// True when some pixel of the image is the red that failure texts are drawn in.
bool hasFailureRed (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            if (c.getRed() > 150 && c.getGreen() < 60 && c.getBlue() < 60)
                return true;
        }
    return false;
}

juce::Image paintNameCell (MainComponent& main, int row)
{
    auto& panel = main.getClipControls().getTablePanel();
    juce::Image image (juce::Image::ARGB, 300, 32, true);
    juce::Graphics g (image);
    panel.paintRowBackground (g, row, 300, 32, false);
    panel.paintCell (g, row, 1, 300, 32, false);
    return image;
}
} // namespace

TEST_F (PageControlsWindowTest, ACaptureThatFailsShowsWhyInItsRow)
{
    main = std::make_unique<MainComponent>();
    ASSERT_TRUE (waitForClipList (*main));
    const auto bytes = sineBytes (0.2, 440.0);

    // A gap in the chunk numbers.
    send (R"({"op":"begin","id":"cgap","format":"f32","name":"Gap","sampleRate":48000,"channels":1})");
    send (R"({"op":"chunk","id":"cgap","seq":0,"b64":"AAAAAA=="})");
    send (R"({"op":"chunk","id":"cgap","seq":5,"b64":"AAAAAA=="})");
    send (R"({"op":"end","id":"cgap","count":2})");
    // Nothing arrived.
    send (R"({"op":"begin","id":"cnone","format":"f32","name":"None","sampleRate":48000,"channels":1})");
    send (R"({"op":"end","id":"cnone","count":0})");
    // Raw floats without a channel count.
    send (R"({"op":"begin","id":"cnoch","format":"f32","name":"No channels","sampleRate":48000,"channels":0})");
    send (R"({"op":"chunk","id":"cnoch","seq":0,"b64":"AAAAAAAAAAA="})");
    send (R"({"op":"end","id":"cnoch","count":1})");
    // File bytes that no reader takes.
    send (R"({"op":"begin","id":"cjunk","format":"file","name":"Junk","sampleRate":0,"channels":0})");
    send (R"({"op":"chunk","id":"cjunk","seq":0,"b64":")" + juce::Base64::toBase64 ("not a sound file at all", 23) +
          "\"}");
    send (R"({"op":"end","id":"cjunk","count":1})");

    const struct
    {
        const char* id;
        const char* state;
        bool red;
    } cases[] = {
        {"cgap", "incomplete capture", false},
        {"cnone", "empty", false},
        {"cnoch", "could not read samples", true},
        {"cjunk", "could not read audio", true},
    };
    ASSERT_EQ (main->getClipList().editRecords().size(), 4u);
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        const auto* clip = main->getClipList().find (c.id);
        ASSERT_NE (clip, nullptr);
        EXPECT_EQ (clipStateText (*clip), c.state);
        int row = 0;
        while (main->getClipList().editRecords()[(size_t)row].id != c.id)
            ++row;
        // The row says what happened beside its name; a failure in red.
        EXPECT_EQ (clipCellText (*clip, row, 1), clip->name + " (" + c.state + ")");
        EXPECT_EQ (clipFieldText (*clip, 1), clip->name); // a rename starts from the name alone
        EXPECT_EQ (hasFailureRed (paintNameCell (*main, row)), c.red);
    }
    // A capture still arriving says so too, and a finished clip shows its kind again.
    sendCapture ("cslow", "Slow", bytes, false);
    EXPECT_EQ (clipCellText (*main->getClipList().find ("cslow"), 0, 1), "Slow (capturing)");
    EXPECT_FALSE (hasFailureRed (paintNameCell (*main, 0)));
    send (R"({"op":"end","id":"cslow","count":2})");
    EXPECT_EQ (clipCellText (*main->getClipList().find ("cslow"), 0, 1), "Slow");

    // The window shows those rows: a picture for a person to look at.
    // On the screen, as the program's window is: a screenshot reads the window itself.
    main->setSize (1280, 800);
    main->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    main->setVisible (true);
    main->resized();
    const auto image = main->createComponentSnapshot (main->getLocalBounds());
    const auto file = rig::shotFile ("failed-capture-rows.png");
    juce::FileOutputStream out (file);
    if (out.openedOk())
    {
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
}

TEST_F (PageControlsWindowTest, RefreshListWithoutAPageAndShowInBrowserFromTheRowMenu)
{
    main = std::make_unique<MainComponent>();
    ASSERT_TRUE (waitForClipList (*main));
    ClipRecord web, local;
    web.id = "cweb";
    web.name = "Bell";
    web.state = ClipState::ready;
    web.pageUrl = "HTTPS://sounds.example/bell";
    local.id = "in-1";
    local.name = "Take";
    local.state = ClipState::ready;
    local.pageUrl = "file:///tmp/take.html";
    main->getClipList().editRecords() = {web, local};
    main->getClipList().changed (false);

    // "Refresh list" without a page to ask.
    rightClickRow (*main, 0);
    juce::AccessibilityHandler* item = nullptr;
    ASSERT_TRUE (pumpUntil ([&] { return (item = findMenuItem ("Refresh list")) != nullptr; }, 60000));
    ASSERT_TRUE (menuItemEnabled (*item));
    item->getActions().invoke (juce::AccessibilityActionType::press);
    ASSERT_TRUE (pumpUntil ([&] { return main->getStatusText() == "Open a page, then play the sound again."; }, 60000))
        << main->getStatusText();

    // "Show in" > "Browser" only for a clip from a web page.
    const auto showIn = [&] (int row) -> juce::AccessibilityHandler*
    {
        juce::PopupMenu::dismissAllActiveMenus();
        pumpUntil ([] { return findMenuItem ("Refresh list") == nullptr; }, 5000);
        rightClickRow (*main, row);
        juce::AccessibilityHandler* sub = nullptr;
        if (!pumpUntil ([&] { return (sub = findMenuItem ("Show in")) != nullptr; }, 5000))
            return nullptr;
        if (sub->getActions().contains (juce::AccessibilityActionType::showMenu))
            sub->getActions().invoke (juce::AccessibilityActionType::showMenu);
        juce::AccessibilityHandler* browser = nullptr;
        pumpUntil ([&] { return (browser = findMenuItem ("Browser")) != nullptr; }, 1000);
        return browser;
    };
    EXPECT_EQ (showIn (1), nullptr); // the whole submenu is off: no web page, no saved file
    auto* browser = showIn (0);
    ASSERT_NE (browser, nullptr);
    ASSERT_TRUE (menuItemEnabled (*browser));
    browser->getActions().invoke (juce::AccessibilityActionType::press);
    ASSERT_TRUE (pumpUntil ([&] { return main->getStatusText() == "Showing the page for Bell."; }, 60000))
        << main->getStatusText();
    juce::PopupMenu::dismissAllActiveMenus();
}

TEST_F (PageControlsLiveTest, RefreshListAsksThePageAndSaysWhenThePageCannotAnswer)
{
    server.getRootFolder()
        .getChildFile ("quiet.html")
        .replaceWithText (
            "<!doctype html><html><head><title>Quiet</title></head><body>Nothing plays here.</body></html>");
    open (server.getBaseUrl() + "/quiet.html");
    ASSERT_TRUE (pumpUntil ([&] { return run ("typeof window.__jxRefreshList") == "\"function\""; }, 60000));

    // From the menu of the empty list: the page answers through its own message.
    const auto chooseRefresh = [&]
    {
        rightClickBackground (*main);
        juce::AccessibilityHandler* item = nullptr;
        if (!pumpUntil ([&] { return (item = findMenuItem ("Refresh list")) != nullptr; }, 5000))
            return false;
        item->getActions().invoke (juce::AccessibilityActionType::press);
        return true;
    };
    main->setStatus ("");
    ASSERT_TRUE (chooseRefresh());
    ASSERT_TRUE (pumpUntil (
        [&] { return main->getStatusText() == "Nothing is playing. Play the missing sound and it will be added."; },
        10000))
        << main->getStatusText();

    // A page whose capture script is gone.
    run ("delete window.__jxRefreshList; 1");
    ASSERT_TRUE (chooseRefresh());
    ASSERT_TRUE (
        pumpUntil ([&] { return main->getStatusText() == "Reload the page, then play the sound again."; }, 10000))
        << main->getStatusText();
    EXPECT_TRUE (main->getClipList().editRecords().empty());
}

namespace
{
// Whether the X server offers GL hardware (DRI3, DRI2 or NVIDIA's GLX), as xdpyinfo lists its
// extensions; false on Xvfb.
bool displayOffersGlHardware (const juce::String& extensions)
{
    for (auto& line : juce::StringArray::fromLines (extensions))
        if (juce::StringArray{"DRI3", "DRI2", "NV-GLX"}.contains (
                line.trim().upToFirstOccurrenceOf (" ", false, false)))
            return true;
    return false;
}

// The share of the area's pixels (in the window, of those read) within a few levels of the colour
// in each channel.
double shareOf (const platform::WindowPixels& pixels, juce::Rectangle<int> area, juce::Colour colour)
{
    area = area.getIntersection ({pixels.x, pixels.y, pixels.width, pixels.height});
    int near = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = juce::Colour (pixels.argb[(size_t)((y - pixels.y) * pixels.width + x - pixels.x)]);
            near += std::abs (c.getRed() - colour.getRed()) <= 12 &&
                            std::abs (c.getGreen() - colour.getGreen()) <= 12 &&
                            std::abs (c.getBlue() - colour.getBlue()) <= 12
                        ? 1
                        : 0;
        }
    return area.isEmpty() ? 0.0 : (double)near / (double)area.getWidth() / (double)area.getHeight();
}
} // namespace

// A page that paints no background of its own, as a server's bare error page, is drawn on white
// as a browser draws it; the built-in page stays black.
TEST_F (PageControlsLiveTest, APageWithoutABackgroundOfItsOwnIsDrawnOnWhite)
{
    server.getRootFolder().getChildFile ("plain.html").replaceWithText ("<!doctype html><p>Nothing to play here.</p>");
    main->setSize (1280, 800);
    main->addToDesktop (0);
    main->setVisible (true);
    auto* view = controls().getPageView();
    ASSERT_NE (view, nullptr);
    // Until the page area is mostly the colour; its share as last read.
    const auto shareWhenShown = [&] (juce::Colour colour)
    {
        const auto area = main->getLocalArea (view, view->getLocalBounds());
        double share = 0.0;
        pumpUntilShown (
            *main, area,
            [&] (const platform::WindowPixels& pixels)
            {
                share = shareOf (pixels, area, colour);
                return share > 0.9;
            },
            20000);
        return share;
    };
    for (const auto* page : {"/plain.html", "/no-such-page.html"})
    {
        open (server.getBaseUrl() + page);
        EXPECT_GT (shareWhenShown (juce::Colours::white), 0.9) << page;
    }
    controls().openAddress ("about:blank");
    ASSERT_TRUE (pumpUntil ([&] { return controls().getCurrentAddress() == "tundrel://app/"; }, 20000));
    EXPECT_GT (shareWhenShown (juce::Colours::black), 0.9);
}

// Where GL would be software, the page is drawn without compositing, and what it draws, a playing
// video and a WebGL canvas included, reaches the program's window through the embedded plug.
TEST_F (PageControlsLiveTest, ThePageItsVideoAndItsWebGlAreDrawnIntoTheWindow)
{
    const auto extensions = runTool ({"xdpyinfo", "-queryExtensions"});
    if (!rig::hasProgram ("ffmpeg") || extensions.exitCode != 0)
        GTEST_SKIP() << "needs ffmpeg and xdpyinfo";
    const auto backdrop = juce::Colour (200, 40, 160), picture = juce::Colour (40, 200, 80),
               drawn = juce::Colour (25, 76, 229);
    const auto still = rig::mediaFixture ("still.webm");
    ASSERT_TRUE (still.existsAsFile()) << "the shared still video could not be made";
    ASSERT_TRUE (still.copyFileTo (server.getRootFolder().getChildFile ("still.webm")));
    server.getRootFolder()
        .getChildFile ("video.html")
        .replaceWithText ("<!doctype html><html><body style='margin:0;background:rgb(200,40,160)'>"
                          "<video src='still.webm' muted autoplay loop style='position:fixed;left:0;top:0;"
                          "width:50vw;height:50vh;object-fit:fill'></video>"
                          "<canvas width='64' height='64' style='position:fixed;right:0;bottom:0;width:50vw;"
                          "height:50vh'></canvas><script>"
                          "var gl = document.querySelector('canvas').getContext('webgl');"
                          "gl.clearColor(0.1, 0.3, 0.9, 1); gl.clear(gl.COLOR_BUFFER_BIT);"
                          "</script></body></html>");

    main->setSize (1280, 800);
    main->addToDesktop (0);
    main->setVisible (true);
    open (server.getBaseUrl() + "/video.html");
    ASSERT_TRUE (pumpUntil ([&] { return run ("document.querySelector('video').currentTime > 0.5") == "true"; }, 60000))
        << run ("document.querySelector('video').error && document.querySelector('video').error.message");
    // 3D transforms are there only with compositing, which the host turns off without GL hardware.
    EXPECT_EQ (run ("matchMedia('(-webkit-transform-3d)').matches"),
               displayOffersGlHardware (extensions.output) ? "true" : "false")
        << extensions.output;

    auto* view = controls().getPageView();
    ASSERT_NE (view, nullptr);
    const auto area = main->getLocalArea (view, view->getLocalBounds());
    platform::WindowPixels pixels;
    double backdropShare = 0.0, pictureShare = 0.0, drawnShare = 0.0;
    // The whole window is read: it is kept as the shot.
    pumpUntilShown (
        *main, main->getLocalBounds(),
        [&] (const platform::WindowPixels& read)
        {
            pixels = read;
            backdropShare = shareOf (pixels, area, backdrop);
            pictureShare = shareOf (pixels, area, picture);
            drawnShare = shareOf (pixels, area, drawn);
            return backdropShare > 0.3 && pictureShare > 0.15 && drawnShare > 0.15;
        },
        20000);
    // Each covers a quarter of the page (less what the page crop hides), the backdrop the rest.
    EXPECT_GT (backdropShare, 0.3) << area.toString();
    EXPECT_GT (pictureShare, 0.15) << area.toString();
    EXPECT_GT (drawnShare, 0.15) << area.toString();

    juce::Image shot (juce::Image::RGB, juce::jmax (1, pixels.width), juce::jmax (1, pixels.height), false);
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
            shot.setPixelAt (x, y, juce::Colour (pixels.argb[(size_t)(y * pixels.width + x)]));
    const auto file = rig::shotFile ("page-with-video.png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream (shot, out);
}

// With the focus in the page, an open menu takes the keys: the focus leaves the plug (so the
// window, and the modal menu in it, hear the keys) and comes back to the page when the menu
// closes; a menu opened with the focus elsewhere leaves it there.
TEST_F (PageControlsLiveTest, AnOpenMenuTakesTheKeysFromThePageAndGivesThemBack)
{
    main->setSize (1280, 800);
    main->addToDesktop (0);
    main->setVisible (true);
    auto* view = controls().getPageView();
    ASSERT_NE (view, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return view->isShowing() && view->getNumChildComponents() > 0; }, 20000));
    view->grabKeyboardFocus();
    pumpUntil ([] { return false; }, 100);
    ASSERT_TRUE (view->hasKeyboardFocus (true)) << "the page holds the focus";

    auto& menus = main->getMenuControls();
    menus.menuBarActivated (true);
    EXPECT_FALSE (view->hasKeyboardFocus (true)) << "the keys go to the window while the menu is open";
    menus.menuBarActivated (false);
    if (main->getPeer()->isFocused())
        EXPECT_TRUE (view->hasKeyboardFocus (true)) << "the page has them back";

    auto& table = main->getClipControls().getTable();
    table.grabKeyboardFocus();
    menus.menuBarActivated (true);
    menus.menuBarActivated (false);
    EXPECT_TRUE (table.hasKeyboardFocus (true)) << "a focus elsewhere stays where it was";
}
