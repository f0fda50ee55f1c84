// The window's longest turn on the roads where its thread used to write or walk a whole sound:
// a 10-minute WAV imported and shown, that clip dropped on a pad (twice, so the second drop lets
// the first go), arrangement edits (mute, solo, mono, a region added and moved; mute, solo and
// mono by their buttons), a minute of sound dropped on a pad, the window resized, the Sampler's
// Load dialog opened (its first opening) and the Import dialog opened. The whole window on an
// engine of its own, shown on the display it is given (Xvfb with a window manager); prints the
// longest gap of a probe that asks every 5 ms, the window thread's CPU in it, and how late a plain
// sleeping thread woke meanwhile (the machine's share). Needs sox for the WAV. No network.
//
//   bench-window-turns
#include "app/folders.h"
#include "app/test-folders.h"
#include "clips/waveform-overview.h"
#include "engine/engine.h"
#include "main/main-component-controls.h"
#include "main/main-component.h"
#include "platform/x11-atoms.h"
#include "rig/message-loop.h"
#include "rig/test-environment.h"
#include "rig/timing.h"
#include "ui/window-owner.h"
#include "window-bench.h"
#include "window/clips/import-dialog.h"
#include "window/sampler/sampler-controls.h"

#include <cstdio>
#include <cstdlib>

namespace
{
void pump (int ms)
{
    rig::runMessagesUntil ({}, ms);
}

template <typename Start, typename Done> void measure (const char* road, Start start, Done done)
{
    rig::SleeperLateness sleeper (5);
    rig::LatenessProbe probe (5);
    pump (60);
    const auto began = juce::Time::getMillisecondCounterHiRes();
    start();
    const bool ended = rig::runMessagesUntil (done, 120000);
    const auto took = juce::Time::getMillisecondCounterHiRes() - began;
    pump (300);
    probe.stop();
    sleeper.measuring = false;
    std::printf ("%-26s longest turn %6.1f ms (the window thread's CPU in it %5.1f ms); a sleeping thread %5.1f ms "
                 "late at worst; %s in %.2f s\n",
                 road, probe.worstGapMs(), probe.worstGapCpuMs(), sleeper.worstMs(), ended ? "done" : "NOT done",
                 took / 1000.0);
    std::fflush (stdout);
}
} // namespace

int main()
{
    if (!WindowBench::hasDisplay())
        return 2;
    WindowBench bench;
    auto& root = bench.root;
    const auto wav = root / "ten-minutes.wav";
    const auto minute = root / "a-minute.wav";
    const auto command = "sox -n -r 44100 -c 2 -b 16 '" + wav.getFullPathName() +
                         "' synth 600 pinknoise vol 0.3 && sox -n -r 44100 -c 2 -b 16 '" + minute.getFullPathName() +
                         "' synth 60 pinknoise vol 0.3";
    if (std::system (command.toRawUTF8()) != 0 || !wav.existsAsFile() || !minute.existsAsFile())
    {
        std::fprintf (stderr, "sox could not make the WAV\n");
        return 2;
    }

    {
        auto engine = std::make_unique<Engine>();
        auto main = std::make_unique<MainComponent> (*engine);
        rig::runMessagesUntil ([&] { return !main->getClipControls().isListLoading(); }, 20000);
        juce::DocumentWindow window ("Tundrel", juce::Colours::black, 0);
        window.setUsingNativeTitleBar (true);
        window.setContentNonOwned (main.get(), true);
        window.setResizable (true, false);
        window.setBounds (40, 40, 1280, 800);
        window.setVisible (true);
        pump (3000);

        auto& clips = engine->getClipList();
        const int before = clips.size();
        measure (
            "import of a 10-minute WAV", [&] { main->getClipControls().importFiles ({wav.getFullPathName()}); },
            [&]
            {
                if (clips.size() <= before)
                    return false;
                const auto* clip = std::as_const (clips).getCurrent();
                return clip != nullptr && clip->overview.size() == (size_t)waveformPointCount;
            });

        // The imported clip dropped on pad 2 as the pad buttons hand it over, and once more cropped:
        // the second drop lets the whole clip's pad sound go.
        {
            auto& rack = engine->getDrumRack();
            const auto* imported = std::as_const (clips).getCurrent();
            const auto id = imported != nullptr ? imported->id : juce::String();
            const auto frames =
                imported != nullptr && imported->audio != nullptr ? imported->audio->getNumSamples() : 0;
            measure (
                "10-minute clip on a pad", [&] { rack.onPadClipDrop (1, id); },
                [&]
                {
                    const auto sound = rack.getPadSound (1);
                    return rack.isIdle() && sound.sample != nullptr && sound.sample->getNumSamples() == frames;
                });
            if (auto* clip = clips.find (id))
            {
                clip->cropStart = 44100;
                clip->cropEnd = frames - 44100;
            }
            measure (
                "the cropped clip again", [&] { rack.onPadClipDrop (1, id); },
                [&]
                {
                    const auto sound = rack.getPadSound (1);
                    return rack.isIdle() && sound.sample != nullptr && sound.sample->getNumSamples() == frames - 88200;
                });
        }

        // With a folder given, the window as the import left it, to look at.
        if (const char* shots = std::getenv ("TUNDREL_BENCH_SHOTS"))
        {
            pump (1500);
            juce::PNGImageFormat png;
            juce::FileOutputStream out (juce::File (shots).getChildFile ("after-import.png"));
            if (out.openedOk())
                png.writeImageToStream (main->createComponentSnapshot (main->getLocalBounds()), out);
        }

        auto& arrangement = engine->getArrangement();
        const auto* first = std::as_const (clips).getCurrent();
        const auto clipId = first != nullptr ? first->id : juce::String ("none");
        int step = 0;
        measure (
            "arrangement edits",
            [&]
            {
                for (int i = 0; i < 24; ++i)
                {
                    arrangement.toggleTrackMute (i % 8);
                    pump (15);
                    arrangement.toggleTrackSolo (i % 8);
                    pump (15);
                    arrangement.toggleTrackMono (i % 8);
                    pump (15);
                }
                for (int i = 0; i < 12; ++i)
                {
                    const auto id = "arr-" + juce::String::toHexString (0x30000000 + i).paddedLeft ('0', 32);
                    arrangement.addRegion ({id, clipId, "Clip", i % 8, i * 8.0});
                    pump (15);
                    arrangement.moveRegion (id, (i + 1) % 8, i * 8.0 + 4.0, true);
                    pump (15);
                }
                step = 1;
            },
            [&] { return step == 1; });

        // The same toggles through the panel's own buttons, as a click makes them.
        auto& view = main->getArrangeControls().getView();
        measure (
            "mute, solo, mono buttons",
            [&]
            {
                for (int i = 0; i < 24; ++i)
                    for (auto* buttons : {&view.muteButtons, &view.soloButtons, &view.monoButtons})
                    {
                        (*buttons)[(size_t)(i % 8)].triggerClick();
                        pump (15);
                    }
                step = 3;
            },
            [&] { return step == 3; });

        auto& rack = engine->getDrumRack();
        const auto padNameBefore = rack.getPadName (0);
        measure (
            "a minute dropped on a pad",
            [&]
            {
                juce::String error;
                if (!rack.loadPadFromFile (0, minute.getFullPathName(), error))
                    std::fprintf (stderr, "the pad took no file: %s\n", error.toRawUTF8());
            },
            [&] { return rack.getPadName (0) != padNameBefore; });

        measure (
            "resize",
            [&]
            {
                for (int i = 0; i < 8; ++i)
                {
                    window.setSize (i % 2 == 0 ? 1500 : 1280, i % 2 == 0 ? 950 : 800);
                    pump (250);
                }
                step = 2;
            },
            [&] { return step == 2; });

        measure (
            "Sampler Load dialog", [&] { main->getSamplerControls().getPanel().chooseSampleFile(); },
            [&] { return juce::Component::getCurrentlyModalComponent() != nullptr; });
        pump (1000);
        if (auto* modal = juce::Component::getCurrentlyModalComponent())
            modal->exitModalState (0);
        pump (500);

        measure (
            "Import dialog",
            [&]
            {
                main->getClipControls().chooseSoundsToImport();
                // The main window gives every window its owner as the focus moves to the dialog.
                for (int i = 0; i < 4; ++i)
                    keepWindowsInFrontOf (window);
            },
            [&] { return main->getClipControls().getImportDialog() != nullptr; });
        pump (1000);
        if (auto* dialog = main->getClipControls().getImportDialog())
            dialog->closeButtonPressed();
        pump (500);

        window.clearContentComponent();
        main.reset();
        engine.reset();
    }
    setFolderBases (platform::systemFolderBases());
    return 0;
}
