/*
 * Checks the icon set from lookup to drawn pixels. A file name becomes a resource name, the
 * resource name finds embedded SVG text, recolouring rewrites that text, and the result is parsed
 * into a drawable. The helpers in the unnamed namespace render a drawable into a transparent image
 * and inspect its pixels, so the tests can judge what appears as well as what the text says. The
 * later tests cover the choice of volume icon and a button that builds its state images from the
 * same icons.
 */
#include "rig/test-environment.h"
#include "ui-test-helpers.h"
#include "ui/icon-button.h"
#include "ui/icons.h"

namespace
{
// The order matters: the first test compares this table with iconFileNames() index by index. An
// icon added or moved there needs the same change here, and the count of 37 in that test has to
// follow.
const char* const listedIcons[] = {
    "arrow-down-to-line.svg",
    "arrow-left-right.svg",
    "arrow-left-to-line.svg",
    "arrow-right-to-line.svg",
    "astroid.svg",
    "chevron-left.svg",
    "chevron-right.svg",
    "circle.svg",
    "info.svg",
    "folder-open.svg",
    "menu.svg",
    "pause.svg",
    "play.svg",
    "plus.svg",
    "minus.svg",
    "pencil.svg",
    "headphones.svg",
    "repeat.svg",
    "globe.svg",
    "layout-dashboard.svg",
    "cable.svg",
    "sliders-horizontal.svg",
    "paperclip.svg",
    "share.svg",
    "mic.svg",
    "varn.svg",
    "varn-mark.svg",
    "eighth-note.svg",
    "rotate-cw.svg",
    "rewind.svg",
    "square.svg",
    "star.svg",
    "volume-low.svg",
    "volume-max.svg",
    "volume-mute.svg",
    "volume-very-low.svg",
    "save.svg",
};

// The image starts fully transparent, so any pixel with alpha was painted by the drawable. The
// icon is scaled to fit the square and centred, which lets the tests sample fixed points such as
// the middle, (24, 24) at the default size.
juce::Image drawIcon (juce::Drawable& d, int size = 48)
{
    juce::Image image (juce::Image::ARGB, size, size, true);
    juce::Graphics g (image);
    d.drawWithin (g, {0.0f, 0.0f, (float)size, (float)size}, juce::RectanglePlacement::centred, 1.0f);
    return image;
}

// Walks the bounds of the first image, so both must have the same size. The comparison is exact,
// with no tolerance for rounding.
bool sameImage (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

// The threshold of 128 leaves out faint antialiased edges, so a shape has to cover at least about
// half of a pixel for it to count.
int countOpaquePixels (const juce::Image& image)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            n += image.getPixelAt (x, y).getAlpha() > 128 ? 1 : 0;
    return n;
}
} // namespace

TEST (Icons, EveryListedIconIsCompiledInInTableOrder)
{
    // An assertion rather than an expectation: with a different count, the loop below would index
    // one of the two lists past its end.
    ASSERT_EQ (iconFileNames().size(), 37);
    for (int i = 0; i < 37; ++i)
    {
        const juce::String name (listedIcons[i]);
        EXPECT_EQ (iconFileNames()[i], name);

        // The lookup fills this in, and it is compared with the UTF-8 byte count of the text
        // further down. Equal numbers show that the text holds the whole resource, with nothing
        // cut off or altered in length by decoding.
        int size = 0;
        const auto resource = iconResourceName (name);
        EXPECT_NE (findEmbeddedSvg (resource.toRawUTF8(), size), nullptr) << resource;
        EXPECT_GT (size, 0) << resource;

        const auto text = svgIconText (name);
        EXPECT_TRUE (text.startsWith ("<svg")) << name;
        EXPECT_EQ (text.getNumBytesAsUTF8(), (size_t)size) << name;

        auto drawable = recolourSvg (name, juce::Colour (0xffe7e9ea), false);
        ASSERT_NE (drawable, nullptr) << name;
        // SVG text can parse into a drawable and still paint nothing, so a non-null result is not
        // enough. More than 10 solid pixels out of 48 x 48 is a low bar that thin line icons can
        // also meet.
        EXPECT_GT (countOpaquePixels (drawIcon (*drawable)), 10) << name << " draws nothing visible";
    }
}

TEST (Icons, ResourceNamesKeepLettersAndDigits)
{
    // Hyphens vanish and the dot before the extension becomes an underscore, so "rotate-cw.svg"
    // gives "rotatecw_svg". Two file names that differ just in their hyphens would therefore share
    // one resource name.
    EXPECT_EQ (iconResourceName ("arrow-down-to-line.svg"), "arrowdowntoline_svg");
    EXPECT_EQ (iconResourceName ("varn-mark.svg"), "varnmark_svg");
    EXPECT_EQ (iconResourceName ("rotate-cw.svg"), "rotatecw_svg");
}

TEST (Icons, LookupNeedsTheExactName)
{
    // Starts at 7 so that the zero below proves the failed lookup wrote to it.
    int size = 7;
    EXPECT_EQ (findEmbeddedSvg (nullptr, size), nullptr);
    EXPECT_EQ (size, 0);
    EXPECT_EQ (findEmbeddedSvg ("", size), nullptr);
    EXPECT_EQ (findEmbeddedSvg ("nothing_svg", size), nullptr);

    // "qMay_svg" has the same 31-multiplier hash as "play_svg" ('p'+1, 'l'-31):
    // a hash match alone must not hand out the play icon.
    EXPECT_NE (findEmbeddedSvg ("play_svg", size), nullptr);
    // With h * 31 + c, "pl" gives 112 * 31 + 108 = 3580 and "qM" gives 113 * 31 + 77 = 3580, and
    // the remaining characters are equal. The successful lookup just before left a positive size,
    // so the zero afterwards shows that a miss clears it.
    EXPECT_EQ (findEmbeddedSvg ("qMay_svg", size), nullptr);
    EXPECT_EQ (size, 0);
}

TEST (Icons, NoIconComesFromDisk)
{
    // A file beside the test or in the working directory is never read, even
    // under a name that differs from a listed icon only in case.
    rig::TempFolder folder;
    // Kept so that it can be put back at the end; the working directory belongs to the whole
    // process, and later tests would inherit the change.
    const auto previous = juce::File::getCurrentWorkingDirectory();
    folder.get().setAsCurrentWorkingDirectory();
    const juce::String planted =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 4 4\"><rect width=\"4\" height=\"4\"/></svg>";
    ASSERT_TRUE ((folder / "Play.svg").replaceWithText (planted));
    ASSERT_TRUE ((folder / "custom.svg").replaceWithText (planted));

    EXPECT_TRUE (svgIconText ("Play.svg").isEmpty());
    EXPECT_TRUE (svgIconText ("custom.svg").isEmpty());
    EXPECT_EQ (recolourSvg ("Play.svg", juce::Colours::red, false), nullptr);
    // The counter-check: with the same working directory, the exact listed name still resolves, so
    // the empty results above come from the names.
    EXPECT_TRUE (svgIconText ("play.svg").startsWith ("<svg"));

    previous.setAsCurrentWorkingDirectory();
}

TEST (Icons, RecolouredTextIsWellFormedAndHoldsNoCurrentColor)
{
    if (!rig::hasProgram ("xmllint"))
        GTEST_SKIP() << "xmllint is not installed";

    rig::TempFolder folder;
    for (const auto* name : listedIcons)
        for (bool filled : {false, true})
        {
            // Both modes are linted because filled mode makes further replacements, which could
            // break the markup on their own.
            const auto text = recolourSvgText (svgIconText (name), juce::Colour (0xff4aa3ff), filled);
            EXPECT_FALSE (text.contains ("currentColor")) << name;

            const auto file = folder / (juce::String (filled ? "filled-" : "plain-") + name);
            ASSERT_TRUE (file.replaceWithText (text));
            juce::ChildProcess lint;
            ASSERT_TRUE (lint.start (juce::StringArray{"xmllint", "--noout", file.getFullPathName()}));
            // Reading runs until the process closes its output, so the exit code is asked for
            // after xmllint has done its work. The output then explains a failure.
            const auto output = lint.readAllProcessOutput();
            EXPECT_EQ (lint.getExitCode(), 0u) << name << ": " << output;
        }
}

TEST (Icons, RecolouringRules)
{
    struct Case
    {
        const char* input;
        juce::uint32 colour;
        bool filled;
        const char* output;
    };
    // Filled mode swaps two exact texts: fill="none" takes the colour, and a stroke equal to the
    // requested colour becomes "none". The stroke is matched by its value, so a literal #FF0000 is
    // removed when red is requested, even though it never was currentColor.
    const Case cases[] = {
        {R"(<path stroke="currentColor"/>)", 0xffff0000, false, R"(<path stroke="#FF0000"/>)"},
        {R"(<svg fill="none" stroke="currentColor">)", 0xffff0000, true, R"(<svg fill="#FF0000" stroke="none">)"},
        // Alpha is dropped; digits are upper case and padded to six.
        {R"(<g fill="currentColor"/>)", 0x80000a0b, false, R"(<g fill="#000A0B"/>)"},
        // Only the exact attribute texts change in filled mode.
        {R"(<a fill='none' stroke = "#FF0000"/>)", 0xffff0000, true, R"(<a fill='none' stroke = "#FF0000"/>)"},
        {R"(<a stroke="#FF0000" fill="#00FF00"/>)", 0xffff0000, true, R"(<a stroke="none" fill="#00FF00"/>)"},
        // A stroke in another colour stays.
        {R"(<a stroke="#123456"/>)", 0xffff0000, true, R"(<a stroke="#123456"/>)"},
    };

    for (const auto& c : cases)
        EXPECT_EQ (recolourSvgText (c.input, juce::Colour (c.colour), c.filled), juce::String (c.output)) << c.input;
}

TEST (Icons, FixedColourArtIgnoresTheColour)
{
    const auto astroid = svgIconText ("astroid.svg");
    EXPECT_FALSE (astroid.contains ("currentColor"));
    EXPECT_TRUE (astroid.contains ("#E7E9EA"));
    // Recolouring returns the text unchanged in both modes. For filled mode this also means that
    // the art holds no fill="none", which would have been replaced.
    EXPECT_EQ (recolourSvgText (astroid, juce::Colours::red, false), astroid);
    EXPECT_EQ (recolourSvgText (astroid, juce::Colours::red, true), astroid);
}

TEST (Icons, FilledEighthNoteKeepsItsHeadAndDropsTheStemStroke)
{
    const auto filled = recolourSvgText (svgIconText ("eighth-note.svg"), juce::Colour (0xff2ec4b6), true);
    EXPECT_FALSE (filled.contains ("stroke=\"#2EC4B6\""));
    EXPECT_TRUE (filled.contains ("stroke=\"none\""));
    // Searches everything after the first ellipse tag opens, not just that element, so a matching
    // fill on a later element would satisfy it too.
    EXPECT_TRUE (filled.contains ("<ellipse") &&
                 filled.fromFirstOccurrenceOf ("<ellipse", false, false).contains ("fill=\"#2EC4B6\""));
}

TEST (Icons, HalfTransparentColourDrawsLikeOpaque)
{
    // The two colours differ in alpha alone, 0x80 against 0xff. The SVG text carries six hex
    // digits, so both give #FF783E and the images must match pixel for pixel.
    auto half = recolourSvg ("star.svg", juce::Colour (0x80ff783e), false);
    auto full = recolourSvg ("star.svg", juce::Colour (0xffff783e), false);
    ASSERT_NE (half, nullptr);
    ASSERT_NE (full, nullptr);
    EXPECT_TRUE (sameImage (drawIcon (*half), drawIcon (*full)));
}

TEST (Icons, FilledModeMakesASolidSilhouette)
{
    auto outline = recolourSvg ("square.svg", juce::Colours::white, false);
    auto solid = recolourSvg ("square.svg", juce::Colours::white, true);
    ASSERT_NE (outline, nullptr);
    ASSERT_NE (solid, nullptr);
    // The middle of the square lies well inside its outline: clear when just the stroke is drawn,
    // fully opaque once the inside is filled.
    const auto centreOutline = drawIcon (*outline).getPixelAt (24, 24);
    const auto centreSolid = drawIcon (*solid).getPixelAt (24, 24);
    EXPECT_EQ (centreOutline.getAlpha(), 0);
    EXPECT_EQ (centreSolid.getAlpha(), 255);
}

TEST (Icons, VolumeIconByLevel)
{
    struct Case
    {
        double level;
        bool muted;
        const char* icon;
    };
    // The values sit on both sides of each switch: up to 0.001 counts as mute, 0.33 and 0.34 part
    // very low from low, and 0.66 and 0.67 part low from max. The last row shows that the muted
    // flag wins over a level of 0.9.
    const Case cases[] = {
        {0.0, false, "volume-mute.svg"},        {0.0005, false, "volume-mute.svg"},   {0.001, false, "volume-mute.svg"},
        {0.0011, false, "volume-very-low.svg"}, {0.33, false, "volume-very-low.svg"}, {0.34, false, "volume-low.svg"},
        {0.66, false, "volume-low.svg"},        {0.67, false, "volume-max.svg"},      {1.0, false, "volume-max.svg"},
        {0.9, true, "volume-mute.svg"},
    };
    for (const auto& c : cases)
        EXPECT_EQ (volumeIconName (c.level, c.muted), juce::String (c.icon)) << c.level << " muted " << c.muted;
}

TEST (Icons, IconButtonTakesNormalAndWhiteImages)
{
    IconButton button ("play");
    button.setSize (32, 32);
    EXPECT_EQ (button.getNormalImage(), nullptr);

    // An unknown icon name leaves the button without an image.
    button.setIcon ("nothing.svg", false, juce::Colour (0xff9197a1));
    EXPECT_EQ (button.getNormalImage(), nullptr);

    button.setIcon ("play.svg", true, juce::Colour (0xff9197a1));
    ASSERT_NE (button.getNormalImage(), nullptr);
    ASSERT_NE (button.getOverImage(), nullptr);
    ASSERT_NE (button.getDownImage(), nullptr);

    // The sample point (20, 24) has to lie inside the filled play shape; elsewhere it would read
    // the transparent background.
    auto colourAtCentre = [] (const juce::Drawable* d)
    {
        juce::Image image (juce::Image::ARGB, 48, 48, true);
        juce::Graphics g (image);
        d->drawWithin (g, {0.0f, 0.0f, 48.0f, 48.0f}, juce::RectanglePlacement::centred, 1.0f);
        return image.getPixelAt (20, 24);
    };
    // The given colour goes to the normal image alone, while the over and down images are white. A
    // distance of 2 leaves room for rounding in rendering.
    EXPECT_LE (uitest::colourDistance (colourAtCentre (button.getNormalImage()), juce::Colour (0xff9197a1)), 2);
    EXPECT_LE (uitest::colourDistance (colourAtCentre (button.getOverImage()), juce::Colours::white), 2);
    EXPECT_LE (uitest::colourDistance (colourAtCentre (button.getDownImage()), juce::Colours::white), 2);
}
