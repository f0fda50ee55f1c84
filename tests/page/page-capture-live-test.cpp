/*
 * Starts the real page host, loads fixture pages from a loopback server and checks what the
 * injected scripts send back. A page message goes from the host to the router, then to the
 * recording sink and the assembler, which adds finished sounds to the fake rows. Tests write a
 * page, open it, drive it with run and then wait by pumping the message loop, since the host's
 * replies are delivered there. Without a display or sox, the tests are skipped.
 */
#include "page-test-support.h"

#include "page/page-scripts.h"
#include "page/start-page.h"
#include "platform/page-host.h"
#include "platform/process-runner.h"
#include "rig/loopback-http-server.h"
#include "rig/pulse-daemon.h"
#include "rig/run-tool.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

namespace
{
// Fixture pages call this after a synthetic press, as a user's click would.
const char* gestureScript = "function press(){window.dispatchEvent(new MouseEvent('pointerdown',{bubbles:true}));}";

using rig::runTool;

// Reads headerless 32-bit floats as sox writes them, with left and right interleaved. Bytes short
// of a full float are dropped, so 10 bytes give 2 values, and an unreadable file gives an empty
// vector.
std::vector<float> readRawFloats (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    std::vector<float> v (block.getSize() / 4);
    std::memcpy (v.data(), block.getData(), v.size() * 4);
    return v;
}

class PageCaptureLiveTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            GTEST_SKIP() << "needs a display (run under xvfb-run)";
        if (!rig::hasProgram ("sox"))
            GTEST_SKIP() << "sox is not installed";

        // WebKit's media and Web Audio need a sound server to start playing.
        if (rig::PulseDaemon::missingTools().isEmpty())
        {
            // Reached only when the PulseAudio tools are installed; otherwise setup goes on
            // without a daemon of its own.
            ASSERT_TRUE (pulse.start()) << pulse.getErrorText();
        }

        ASSERT_TRUE (server.start()) << server.getErrorText();

        // The callbacks are in place before start, so nothing the host reports early is missed.
        host.resourceProvider = [] (const juce::String& path) { return page::pageResourceOrNotFound (path); };
        host.onPageMessage = [this] (const platform::PageHost::PageMessage& m) { router.handleBridgeMessage (m); };
        host.onPageFinished = [this] (const juce::String&) { ++loads; };

        platform::PageHost::Options options;
        options.hostExecutable = rig::binaryDir().getChildFile ("tundrel-page-host");
        options.dataFolder = data.get();
        juce::String error;
        ASSERT_TRUE (host.start (options, error)) << error;
        // A successful start does not mean the window exists yet, so its id is waited for.
        ASSERT_TRUE (pumpUntil ([this] { return host.getWindowId() != 0; }, 60000));
        // Set before a test opens its first page, because the fixture pages rely on the capture
        // script being there when they load.
        host.setUserScripts (page::injectedPageScripts (1.0, false), page::editKeysScript());
    }

    // The condition is tested before the deadline, so one that already holds returns true even
    // with a timeout of 0. Between tests the message loop runs in 20 ms slices, which is what lets
    // callbacks change the condition.
    static bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
        while (!condition())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        }
        return true;
    }

    void pump (int ms)
    {
        pumpUntil ([] { return false; }, ms);
    }

    // Turns the asynchronous script call into a blocking one. The result is JSON text, so a string
    // arrives with its quotes and a boolean as true or false. A failed script gives text starting
    // with "error: ", and a timeout gives an empty string.
    juce::String run (const juce::String& code)
    {
        bool done = false;
        juce::String result;
        host.runScript (code,
                        [&] (bool ok, const juce::String& text)
                        {
                            done = true;
                            result = ok ? text : "error: " + text;
                        });
        pumpUntil ([&] { return done; }, 60000);
        return result;
    }

    void open (const juce::String& path)
    {
        // Counted before navigating, so only a load that finishes afterwards ends the wait.
        const int before = loads;
        host.goToUrl (server.getBaseUrl() + path);
        ASSERT_TRUE (pumpUntil ([&] { return loads > before; }, 60000));
    }

    void writeFile (const juce::String& name, const juce::String& text)
    {
        server.getRootFolder().getChildFile (name).replaceWithText (text);
    }

    // Writes a 48 kHz, 16-bit stereo file into the server's folder, so pages can fetch it by name.
    // Two sine entries give each channel its own pitch, which makes swapped channels detectable.
    juce::File makeTone (const juce::String& name, const juce::StringArray& synth)
    {
        const auto file = server.getRootFolder().getChildFile (name);
        juce::StringArray args{"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", file.getFullPathName(), "synth"};
        args.addArray (synth);
        const auto made = runTool (args);
        EXPECT_EQ (made.exitCode, 0) << made.errors;
        return file;
    }

    // Members are built in this order and destroyed in reverse, so the message manager outlives
    // everything below it.
    juce::ScopedJuceInitialiser_GUI gui;
    rig::PulseDaemon pulse;
    rig::LoopbackHttpServer server;
    rig::TempFolder data, work;
    pagetest::FakeRows rows;
    // Each object here holds the one before it: rows, assembler, sink, router. The host comes
    // after them and is destroyed first, so its callbacks never meet a dead router.
    page::CaptureAssembler assembler{rows};
    pagetest::RecordingSink sink{&assembler};
    page::PageMessageRouter router{sink};
    platform::PageHost host;
    int loads = 0;
};
} // namespace

TEST_F (PageCaptureLiveTest, AudioElementFileArrivesInChunksAndDecodesAsSoxDoes)
{
    const auto wav = makeTone ("tone.wav", {"1.3", "sine", "440", "sine", "550"});
    writeFile (
        "audio.html",
        juce::String (
            "<!doctype html><html><head><title>Audio page</title></head><body>"
            "<button id=b aria-label='Bell tone'>Bell tone</button><audio id=a src='tone.wav'></audio><script>") +
            gestureScript + "</script></body></html>");
    open ("/audio.html");
    // Taken before the play request, so the elapsed time worked out later is never too short.
    const auto firstPlay = juce::Time::getMillisecondCounterHiRes();
    run ("press(); document.getElementById('a').play().catch(function(){}); 1");
    // A row appears only once the transfer is complete, so the counts below are final.
    ASSERT_TRUE (pumpUntil ([&] { return !rows.added.empty(); }, 60000)) << sink.ops.joinIntoString (",");

    const auto size = wav.getSize();
    ASSERT_EQ (sink.begins.size(), 1u);
    EXPECT_EQ (sink.begins[0]["format"].toString(), "file");
    EXPECT_EQ (sink.begins[0]["pageTitle"].toString(), "Audio page");
    // Rounds up to whole chunks of 24576 bytes. 1.3 s at 48000 frames of 4 bytes is 249600 bytes
    // plus the header, a little over 10 chunks, so 11 are expected.
    EXPECT_EQ (sink.chunks, (int)((size + 24575) / 24576));
    EXPECT_EQ (sink.ends, 1);
    // With begin at position p, the chunks fill p + 1 to p + chunks and end must come right after,
    // with no other message in between.
    EXPECT_EQ (sink.ops[sink.ops.indexOf ("begin") + sink.chunks + 1], "end");

    const auto raw = work / "tone.f32";
    ASSERT_EQ (
        runTool ({"sox", wav.getFullPathName(), "-t", "f32", "-e", "floating-point", raw.getFullPathName()}).exitCode,
        0);
    const auto reference = readRawFloats (raw);
    const auto& audio = *rows.added[0].audio;
    ASSERT_EQ (audio.getNumChannels(), 2);
    ASSERT_EQ ((size_t)audio.getNumSamples() * 2, reference.size());
    float worst = 0.0f;
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            worst = juce::jmax (worst, std::abs (audio.getSample (c, i) - reference[(size_t)i * 2 + (size_t)c]));
    // One 16-bit step is 1/32768, about 0.00003, so a sample that is off by a single step already
    // fails.
    EXPECT_LT (worst, 1.0e-6f);

    // Played again at once, within the 4 s a repeat is held back: the same bytes are not sent
    // twice. A machine that took too long to get here leaves nothing to judge.
    const auto begins = sink.begins.size();
    const auto sinceFirst = juce::Time::getMillisecondCounterHiRes() - firstPlay;
    // 2500 ms plus the 1500 ms pumped below makes 4000 ms, so the check ends inside the repeat
    // window.
    if (sinceFirst > 2500.0)
        GTEST_SKIP() << "the sound could be played again only " << sinceFirst << " ms after its first play";
    // Overwriting the two __jx fields means the values left there by the first play cannot be what
    // holds the repeat back.
    run ("press(); var a=document.getElementById('a'); a.pause(); a.currentTime=0; a.__jxClick=-1; a.__jxFileSrc=''; "
         "a.play().catch(function(){}); 1");
    pump (1500);
    EXPECT_EQ (sink.begins.size(), begins);
}

TEST_F (PageCaptureLiveTest, WebAudioBufferArrivesAsFloatsThatMatchTheSource)
{
    const auto wav = makeTone ("buffer.wav", {"0.8", "sine", "300", "sine", "450", "gain", "-6"});
    writeFile ("webaudio.html",
               juce::String ("<!doctype html><html><head><title>Buffer page</title></head><body><script>") +
                   gestureScript +
                   "var ctx=new AudioContext(); var decoded=null;"
                   "fetch('buffer.wav').then(function(r){return r.arrayBuffer();}).then(function(b){return "
                   "ctx.decodeAudioData(b);})"
                   ".then(function(d){decoded=d;});"
                   "function playIt(){var s=ctx.createBufferSource(); s.buffer=decoded; s.connect(ctx.destination); "
                   "s.start();}"
                   "</script></body></html>");
    open ("/webaudio.html");
    // Fetching and decoding finish some time after the load, so the page is polled until the
    // buffer exists.
    ASSERT_TRUE (pumpUntil ([&] { return run ("decoded !== null") == "true"; }, 60000));
    const auto firstPlay = juce::Time::getMillisecondCounterHiRes();
    run ("press(); playIt(); 1");
    ASSERT_TRUE (pumpUntil ([&] { return !rows.added.empty(); }, 60000)) << sink.ops.joinIntoString (",");

    const auto& clip = rows.added[0];
    EXPECT_EQ (clip.info.format, "f32");
    const double rate = clip.info.sampleRate;
    ASSERT_GT (rate, 0.0);

    // The context may run at another rate: compare with sox's reading at that rate.
    const auto raw = work / "buffer.f32";
    ASSERT_EQ (runTool ({"sox", wav.getFullPathName(), "-t", "f32", "-e", "floating-point", "-r",
                         juce::String ((int)rate), raw.getFullPathName()})
                   .exitCode,
               0);
    const auto reference = readRawFloats (raw);
    const auto& audio = *clip.audio;
    ASSERT_EQ (audio.getNumChannels(), 2);
    // Resampling can leave the two lengths slightly apart, so only the common part is compared. It
    // must still exceed 0.7 s of the 0.8 s tone: 33600 frames at 48 kHz.
    const int n = juce::jmin (audio.getNumSamples(), (int)(reference.size() / 2));
    ASSERT_GT (n, (int)(rate * 0.7));
    double xy = 0, xx = 0, yy = 0;
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < 2; ++c)
        {
            const double x = audio.getSample (c, i), y = reference[(size_t)i * 2 + (size_t)c];
            xy += x * y;
            xx += x * x;
            yy += y * y;
        }
    // Normalised correlation is 1 for identical shapes and tolerates the small differences between
    // two resamplers. It ignores overall gain, but the channels have different pitches, so
    // swapping them would bring it close to 0.
    EXPECT_GE (xy / std::sqrt (xx * yy), 0.999);

    // The same buffer again within 4000 ms sends nothing; a machine that took too long to get here
    // leaves nothing to judge.
    const auto begins = sink.begins.size();
    const auto sinceFirst = juce::Time::getMillisecondCounterHiRes() - firstPlay;
    // 2500 ms plus the 1000 ms pumped below stays under the 4000 ms window.
    if (sinceFirst > 2500.0)
        GTEST_SKIP() << "the buffer could be played again only " << sinceFirst << " ms after its first play";
    run ("press(); playIt(); 1");
    pump (1000);
    EXPECT_EQ (sink.begins.size(), begins);
}

// A key the user presses is the one road to an edit command (PageSenders tests it): a sub-frame's
// bridge message, and a key event the top frame's script makes, with the capture script beside it,
// are refused.
TEST_F (PageCaptureLiveTest, EditCommandsFromTheFramesScriptsAreRefused)
{
    // The frame sends undo first and a harmless info message second, so the info message serves as
    // a marker.
    writeFile ("frame.html",
               "<!doctype html><html><body><script>"
               "window.__JUCE__.backend.emitEvent('__juce__invoke',{name:'jxPush',params:[{op:'undo'}],resultId:1});"
               "window.__JUCE__.backend.emitEvent('__juce__invoke',{name:'jxPush',params:[{op:'info',message:'from "
               "frame'}],resultId:2});"
               "</script></body></html>");
    writeFile ("top.html", "<!doctype html><html><body><iframe src='frame.html'></iframe></body></html>");
    open ("/top.html");
    ASSERT_TRUE (pumpUntil ([&] { return sink.infos.contains ("from frame"); }, 60000));
    // Since the marker has arrived, an accepted undo would already be recorded here.
    EXPECT_TRUE (sink.commands.empty());

    // Same pattern for the top frame: the synthetic Ctrl+Z goes first, then a marker message.
    run ("window.dispatchEvent(new KeyboardEvent('keydown',{key:'z',ctrlKey:true,bubbles:true}));"
         "window.__JUCE__.backend.emitEvent('__juce__invoke',{name:'jxPush',params:[{op:'info',message:'after "
         "keys'}],resultId:3}); 1");
    ASSERT_TRUE (pumpUntil ([&] { return sink.infos.contains ("after keys"); }, 60000));
    // Leaves time for a command that might trail behind the marker.
    pump (300);
    EXPECT_TRUE (sink.commands.empty());
}

TEST_F (PageCaptureLiveTest, StartPageIsServedDarkAtTheRootAndIndex)
{
    for (auto address : {"tundrel://app/", "tundrel://app/index.html"})
    {
        const int before = loads;
        host.goToUrl (address);
        ASSERT_TRUE (pumpUntil ([&] { return loads > before; }, 60000)) << address;
        // The && expression yields its last operand, so the colour comes back only if the document
        // has content; otherwise the result would be false.
        EXPECT_EQ (
            run ("document.documentElement.outerHTML.length > 0 && getComputedStyle(document.body).backgroundColor"),
            "\"rgb(0, 0, 0)\"")
            << address;
        EXPECT_EQ (run ("document.querySelector('meta[name=color-scheme]').content"), "\"dark\"");
    }
}

TEST_F (PageCaptureLiveTest, InjectedScriptsWatchTheLocationCropAndRouteThePageVolume)
{
    writeFile ("spa.html", "<!doctype html><html><body style='height:3000px'><h1>Single page</h1>"
                           "<audio id=a src='none.wav'></audio></body></html>");
    open ("/spa.html");
    ASSERT_TRUE (pumpUntil ([&] { return sink.ops.contains ("location"); }, 60000));
    // The load itself reports a location, and counting starts from that one.
    const int first = sink.ops.indexOf ("location");

    // In-page navigation reports each new address once; the router hands on no address.
    run ("history.pushState({}, '', '/spa.html#one'); history.pushState({}, '', '/spa.html#one'); "
         "history.replaceState({}, '', '/two'); 1");
    pump (1000);
    int locations = 0;
    for (int i = first; i < sink.ops.size(); ++i)
        locations += sink.ops[i] == "location" ? 1 : 0;
    // One for the load, one for #one, whose second push repeats the same address, and one for
    // /two.
    EXPECT_EQ (locations, 3);

    // A crop of 1000 is limited to 720 on this page.
    EXPECT_EQ (run ("window.__q7luxApplyCrop(1000); window.__q7luxCropPx"), "720");
    // A crop of 0 removes the transform altogether instead of leaving a zero offset.
    EXPECT_EQ (run ("window.__q7luxApplyCrop(0); document.body.style.transform"), "\"\"");

    // A plain element's volume is scaled by the page volume; the page reads back its own value.
    EXPECT_EQ (run ("window.__jxSetPageVolume(0.4, false); var a=document.getElementById('a'); a.volume=0.5; a.volume"),
               "0.5");
    EXPECT_EQ (run ("window.__jxPageGain"), "0.4");
    // Muting sets the gain to 0 but keeps the level of 0.4, so the volume is still known when the
    // mute ends.
    EXPECT_EQ (run ("window.__jxSetPageVolume(0.4, true); window.__jxPageGain + ',' + window.__jxPageLevel"),
               "\"0,0.4\"");

    // Pulling the last element's sound in: the file is missing, so the host is asked to fetch it.
    EXPECT_EQ (run (page::refreshListScript()), "\"ok\"");
    // "ok" only shows that the script ran; the download request arrives later as a page message.
    ASSERT_TRUE (pumpUntil ([&] { return !sink.downloads.empty(); }, 60000)) << sink.ops.joinIntoString (",");
    // The page wrote the relative "none.wav", while the request carries a URL ending in
    // "/none.wav".
    EXPECT_TRUE (sink.downloads[0].sourceUrl.endsWith ("/none.wav"));
    EXPECT_TRUE (sink.downloads[0].id.startsWith ("u"));
    EXPECT_TRUE (sink.infos.contains ("Pulling the sound into the list."));
}
