/*
 * Checks how a clip's name turns into a file name, first by running sample names through
 * safeFileStem and then by exporting one clip to disk and looking for its file under the same
 * stem.
 */
#include "clips/clip-export.h"
#include "clips/clip-list-ops.h"

#include "app/shared-audio.h"

#include "rig/test-environment.h"

#include <gtest/gtest.h>

TEST (ExportNames, FileNamesKeepTheLettersOfEveryScript)
{
    struct Case
    {
        const char* name;
        const char* stem;
    };
    // Letters come out in lower case, a run of other characters becomes one underscore with none
    // at the ends, and a name with nothing to keep becomes "clip". The c and d after \xaf and \xb8
    // are escaped too, since a plain one would be read as another hex digit.
    const Case cases[] = {
        {"\xd0\x9f\xd0\xb5\xd1\x81\xd0\xbd\xd1\x8f \xe6\x97\xa5\xe6\x9c\xac",
         "\xd0\xbf\xd0\xb5\xd1\x81\xd0\xbd\xd1\x8f_\xe6\x97\xa5\xe6\x9c\xac"},
        {"\xc3\x9cn\xc3\xaf\x63\xc3\xb8\x64\xc3\xa9 \xe2\x99\xaa", "\xc3\xbcn\xc3\xaf\x63\xc3\xb8\x64\xc3\xa9"},
        // a vowel sign and a virama belong to the letters before them
        {"\xe0\xa4\xa8\xe0\xa4\xae\xe0\xa4\xb8\xe0\xa5\x8d\xe0\xa4\xa4\xe0\xa5\x87",
         "\xe0\xa4\xa8\xe0\xa4\xae\xe0\xa4\xb8\xe0\xa5\x8d\xe0\xa4\xa4\xe0\xa5\x87"},
        {"  My Clip!! (live) ", "my_clip_live"},
        {"a/b\\c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j"},
        {"\xe2\x99\xaa \xe2\x99\xab", "clip"},
    };
    for (const auto& c : cases)
        EXPECT_EQ (safeFileStem (juce::String::fromUTF8 (c.name)), juce::String::fromUTF8 (c.stem)) << c.name;

    // Long names stop at 80 characters, and at 200 bytes of letters that take four.
    EXPECT_EQ (safeFileStem (juce::String::repeatedString ("ab", 60)).length(), 80);
    // These 80 characters take 320 bytes, so only the byte limit cuts them: 200 / 4 leaves 50
    // whole characters.
    const auto wide = safeFileStem (juce::String::repeatedString (juce::String::fromUTF8 ("\xf0\xa0\x80\x80"), 80));
    EXPECT_EQ (wide.getNumBytesAsUTF8(), 200u);

    // And the file is there under that name.
    rig::TempFolder temp;
    ClipRecord clip;
    clip.name = juce::String::fromUTF8 (cases[0].name);
    clip.audio = makeSharedBuffer (2, 4800);
    clip.audio->clear();
    clip.sampleRate = 44100.0;
    clip.state = ClipState::ready;
    ClipRenderContext context;
    context.formatChoiceId = 1;
    context.saveFolder = (temp / "out").getFullPathName();
    const auto saved = saveClipFile (makeClipExportJob (clip, context));
    ASSERT_TRUE (saved.ok) << saved.error;
    // The rate follows the stem in kHz, 44100 giving 44.1.
    EXPECT_EQ (juce::File (saved.file).getFileName(), juce::String::fromUTF8 (cases[0].stem) + "_44.1kHz.wav");
    EXPECT_TRUE (juce::File (saved.file).existsAsFile());
}
