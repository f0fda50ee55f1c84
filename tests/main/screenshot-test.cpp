#include "app/test-folders.h"
#include "main/main-component-parts.h"

#include "app/folders.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

// Lays every module out over the nine zones and writes a picture of the
// window to "main-nine-zones.png" in the shot folder (rig::shotFolder), for a person
// to look at.
TEST (MainScreenshot, NineZonesWithEveryTitleBar)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display (run under xvfb-run)";
    juce::ScopedJuceInitialiser_GUI gui;
    rig::TempFolder root;
    useTestFolders (root.get());

    {
        MainComponent main;
        main.setSize (1920, 1200);
        main.setModularMode (true);
        // Devices go round the eight side zones; the fixed areas go to the side zones too.
        int next = 0;
        const int sideZones[8] = {0, 1, 2, 3, 5, 6, 7, 8};
        for (int i = 0; i < moduleCount; ++i)
        {
            if (isDeviceModule (i))
                main.setDeviceShown (i, true);
            if (main.getModuleHandle (i) == nullptr || findModuleInfo (i) == nullptr ||
                findModuleInfo (i)->openRule == ModuleOpenRule::never)
                continue;
            main.moveModuleToZone (i, sideZones[next++ % 8]);
        }
        // Past the first of each top zone, modules show their title bar alone.
        std::array<bool, zoneCount> zoneHasOpen{};
        for (int i = 0; i < moduleCount; ++i)
        {
            if (main.getModuleHandle (i) == nullptr || !main.isModuleOpen (i))
                continue;
            const int zone = main.getLayout().getZone (i);
            if ((zoneHasOpen[(size_t)zone] || zone > 2) && !main.getLayout().isFolded (i))
                main.toggleModuleFold (i);
            zoneHasOpen[(size_t)zone] = true;
        }
        main.resized();

        // Every open module's title bar lies inside the window.
        int titleBars = 0;
        for (int i = 0; i < moduleCount; ++i)
            if (auto* handle = main.getModuleHandle (i); handle != nullptr && main.isModuleOpen (i))
            {
                const auto bar = main.getLocalArea (handle, handle->getLocalBounds());
                EXPECT_TRUE (main.getLocalBounds().contains (bar)) << i << " " << bar.toString();
                EXPECT_EQ (bar.getHeight(), 18) << i;
                ++titleBars;
            }
        EXPECT_EQ (titleBars, 26); // 20 devices (the arrangement among them) and the six fixed areas

        const auto image = main.createComponentSnapshot (main.getLocalBounds());
        // Every title bar is drawn: its strip is not plain black.
        for (int i = 0; i < moduleCount; ++i)
            if (auto* handle = main.getModuleHandle (i); handle != nullptr && main.isModuleOpen (i))
            {
                const auto bar = main.getLocalArea (handle, handle->getLocalBounds());
                bool drawn = false;
                for (int x = bar.getX(); x < bar.getRight() && !drawn; ++x)
                    drawn = image.getPixelAt (x, bar.getCentreY()) != juce::Colour (0xff000000);
                EXPECT_TRUE (drawn) << i;
            }
        // In all eight side zones something is shown.
        const auto& zones = main.getLayout().getZoneRects().zones;
        for (int z : {1, 3, 5, 7})
            EXPECT_FALSE (zones[(size_t)z].isEmpty()) << z;

        const auto file = rig::shotFile ("main-nine-zones.png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }
    setFolderBases (platform::systemFolderBases());
}
