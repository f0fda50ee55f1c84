#pragma once

#include "app/folders.h"
#include "app/test-folders.h"
#include "main/main-component-controls.h"
#include "main/main-component.h"
#include "platform/x11-atoms.h"
#include "rig/message-loop.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

// The start reads the stored clip list on the disk pool: true once its clips are in.
inline bool waitForClipList (MainComponent& main, int timeoutMs = 20000)
{
    return rig::runMessagesUntil ([&main] { return !main.getClipControls().isListLoading(); }, timeoutMs);
}

// A main component on an engine of the test's own, their folders in a fresh temporary folder;
// skipped without a display. The engine is built before the window and goes after it.
class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "no display (run under xvfb-run)";
        // As the program does before its first window: a bare X server has no window manager
        // atoms, and a top-level window the test opens needs them.
        platform::internWindowManagerAtoms();
        useTestFolders (root.get());
        engine = std::make_unique<Engine>();
        main = std::make_unique<MainComponent> (*engine);
        ASSERT_TRUE (waitForClipList (*main));
    }

    void TearDown() override
    {
        main.reset();
        engine.reset();
        setFolderBases (platform::systemFolderBases());
    }

    rig::TempFolder root;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<MainComponent> main;
};
