#include "desktop-window-test.h"
#include "main/main-component-controls.h"
#include "window/audio/audio-controls.h"

#include "analysis/sound-file-writers.h"
#include "app/shared-audio.h"
#include "platform/x11-window-owner.h"
#include "ui/about-window.h"
#include "ui/colours-window.h"
#include "ui/window-controls.h"
#include "ui/window-owner.h"
#include "window/clips/import-dialog.h"

#include <cmath>

namespace
{
ClipRecord sineClip (const juce::String& id, double seconds)
{
    ClipRecord clip;
    clip.id = id;
    clip.name = "Sine " + id;
    clip.state = ClipState::ready;
    clip.sampleRate = 48000.0;
    clip.channels = 2;
    const int frames = (int)std::lround (seconds * clip.sampleRate);
    clip.audio = makeSharedBuffer (2, frames);
    for (int i = 0; i < frames; ++i)
    {
        const auto v = (float)(0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * i / clip.sampleRate));
        clip.audio->setSample (0, i, v);
        clip.audio->setSample (1, i, v);
    }
    clip.cropEnd = frames;
    clip.lengthSeconds = seconds;
    return clip;
}

class FocusStaysTest : public DesktopWindowTest
{
protected:
    bool focusInTable()
    {
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        auto& table = main->getClipControls().getTable();
        return focused != nullptr && (focused == &table || table.isParentOf (focused));
    }

    juce::String focusName()
    {
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        if (focused == nullptr)
            return "nothing";
        return juce::String (typeid (*focused).name()) + " \"" + focused->getName() + "\" " + focused->getTitle();
    }
};
} // namespace

// The keys stay in the clip list through every change that lays the window out again, the late
// ones too (the work bar shows and goes a while after an import or an analysis): Space then plays
// the current clip, and Ctrl+Shift+Z after a resize redoes the crop undone before it.
TEST_F (FocusStaysTest, SpacePlaysTheClipAfterEveryRelayout)
{
    main->getClipList().editRecords().push_back (sineClip ("tone", 3.0));
    main->getClipList().changed (false);
    pump (50);
    auto& table = main->getClipControls().getTable();
    click (at (table, table.getCellPosition (1, 0, true).getCentre().toFloat()));
    ASSERT_TRUE (focusInTable()) << focusName();

    auto& preview = main->getPreviewControls();
    const juce::KeyPress space (juce::KeyPress::spaceKey, 0, ' ');
    const auto command = juce::ModifierKeys::commandModifier;
    const juce::KeyPress undo ('z', command, 0), redo ('z', command | juce::ModifierKeys::shiftModifier, 0);
    auto& start = main->getAudioControls().getStartField();
    const auto wav = root.get().getChildFile ("imported_tone.wav");
    juce::String error;
    ASSERT_TRUE (writeWavFile (wav, *sineClip ("w", 1.0).audio, 48000.0, 16, {}, error)) << error;
    const auto cropStart = [this] { return main->getClipList().editRecords()[0].cropStart; };

    const std::pair<const char*, std::function<void()>> roads[] = {
        {"a resize", [&] { resizeWindow (1100, 720); }},
        {"a typed crop",
         [&]
         {
             // Typed as the user does: a tap on the box, its text taken away, the time, Return.
             click (start);
             ASSERT_TRUE (start.hasKeyboardFocus (false)) << focusName();
             key (juce::KeyPress (juce::KeyPress::endKey));
             for (int i = 0; i < 8; ++i)
                 key (juce::KeyPress (juce::KeyPress::backspaceKey));
             for (const auto c : juce::String ("0.5"))
                 key (juce::KeyPress ((int)c, 0, c));
             key (juce::KeyPress (juce::KeyPress::returnKey));
             EXPECT_EQ (cropStart(), 24000) << main->getStatusText();
         }},
        {"an undo of the crop", [&] { key (undo); }},
        {"a resize, then a redo of the crop",
         [&]
         {
             resizeWindow (1280, 800);
             pump (1600);
             key (redo);
             EXPECT_EQ (cropStart(), 24000) << main->getStatusText();
         }},
        {"Analyze", [&] { main->getClipControls().analyzeClips ({"tone"}); }},
        {"an import", [&] { main->getClipControls().importFiles ({wav.getFullPathName()}); }},
    };
    for (const auto& [road, act] : roads)
    {
        SCOPED_TRACE (road);
        main->getClipList().setCurrentRow (0);
        act();
        pump (1600); // past the work bar's late relayouts
        EXPECT_TRUE (focusInTable()) << focusName();
        key (space);
        EXPECT_TRUE (waitFor ([&] { return preview.isPreviewPlaying(); })) << main->getStatusText();
        key (space);
        EXPECT_TRUE (waitFor ([&] { return !preview.isPreviewPlaying(); })) << main->getStatusText();
    }
    EXPECT_EQ (main->getClipList().size(), 2);
}

// The windows the program opens belong to the main window, so the window manager keeps them in
// front of it however the main window is clicked: the ones it opens itself, and any other (an
// alert) once the main window hands over the focus.
TEST_F (FocusStaysTest, OpenedWindowsBelongToTheMainWindow)
{
    const auto handle = [] (juce::Component& c)
    { return c.getPeer() != nullptr ? (unsigned long)(juce::pointer_sized_uint)c.getPeer()->getNativeHandle() : 0ul; };
    const auto mainHandle = handle (*window);
    ASSERT_NE (mainHandle, 0ul);

    main->getClipControls().chooseSoundsToImport();
    main->showAboutWindow();
    main->showColorsWindow();
    pump (100);
    auto& windows = main->getWindowControls();
    const std::pair<const char*, juce::Component*> opened[] = {{"Import", main->getClipControls().getImportDialog()},
                                                               {"About", windows.getAboutWindow()},
                                                               {"Colors", windows.getColorsWindow()}};
    for (const auto& [name, w] : opened)
    {
        ASSERT_NE (w, nullptr) << name;
        EXPECT_EQ (platform::windowOwner (handle (*w)), mainHandle) << name;
    }

    juce::AlertWindow alert ("A question", "Keep it?", juce::MessageBoxIconType::NoIcon);
    alert.addButton ("OK", 1);
    alert.setVisible (true);
    pump (50);
    ASSERT_NE (handle (alert), 0ul);
    keepWindowsInFrontOf (*window); // what the main window does when it hands over the focus
    EXPECT_EQ (platform::windowOwner (handle (alert)), mainHandle);
    EXPECT_EQ (platform::windowOwner (mainHandle), 0ul) << "the main window belongs to none";
}
