#pragma once

#include "app/folders.h"
#include "app/test-folders.h"
#include "main/main-component.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

// A main component whose folders lie in a fresh temporary folder; skipped without a display.
class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "no display (run under xvfb-run)";
        useTestFolders (root.get());
        main = std::make_unique<MainComponent>();
    }

    void TearDown() override
    {
        main.reset();
        setFolderBases (platform::systemFolderBases());
    }

    rig::TempFolder root;
    std::unique_ptr<MainComponent> main;
};
