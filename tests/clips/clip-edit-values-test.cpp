/*
 * Checks the edit values of a clip: how they are limited and stored, switched off and on again,
 * written to text, and shown by the controls. applyClipEdit writes a set of values into the clip,
 * and switchClipEdit moves them to and from the text in editStash, so the two share the editOff
 * flag. Most tests start from a short silent clip that is ready for editing and then change the
 * fields they need.
 */
#include "clips/clip-edit-values.h"

#include <gtest/gtest.h>

namespace
{
// Ready and with audio, as applyClipEdit requires. The buffer has 4800 frames, which the played
// length at the end is worked out from.
ClipRecord editClip()
{
    ClipRecord clip;
    clip.id = "e1";
    clip.name = "Edit";
    clip.state = ClipState::ready;
    clip.sampleRate = 48000.0;
    clip.channels = 1;
    clip.audio = makeSharedBuffer (1, 4800);
    clip.audio->clear();
    return clip;
}
} // namespace

TEST (PreviewClipEdit, ValuesAreClampedAndTheSwitchComesBackOn)
{
    auto clip = editClip();
    // An edit made while the switch is off turns it on and empties the stash, so a later switch
    // cannot bring older values back over the new ones.
    clip.editOff = true;
    clip.editStash = "stash";
    ClipSampleEdit edit;
    edit.volume = 1.4f;
    edit.attack = -1.0f;
    edit.length = 0.01f;
    edit.pitch = 30;
    edit.fine = -150.0f;
    edit.width = 3.0f;
    edit.pan = -2.0f;
    const auto change = applyClipEdit (clip, edit);
    EXPECT_TRUE (change.applied);
    EXPECT_TRUE (change.pitchChanged);
    EXPECT_EQ (clip.editVolume, 1.0f);
    EXPECT_EQ (clip.editAttack, 0.0f);
    EXPECT_EQ (clip.editLength, 0.05f);
    EXPECT_EQ (clip.pitch, 24);
    EXPECT_EQ (clip.fine, -100.0f);
    EXPECT_EQ (clip.editWidth, 2.0f);
    EXPECT_EQ (clip.editPan, -1.0f);
    EXPECT_FALSE (clip.editOff);
    EXPECT_TRUE (clip.editStash.isEmpty());

    edit.volume = 0.5f;
    // The edit still asks for pitch 30, which is limited to the 24 the clip already has. The
    // comparison uses the limited value, so no change is reported.
    EXPECT_FALSE (applyClipEdit (clip, edit).pitchChanged); // a volume change does not retune

    clip.state = ClipState::capturing;
    EXPECT_FALSE (applyClipEdit (clip, neutralClipEdit()).applied);
    ClipRecord empty;
    EXPECT_FALSE (applyClipEdit (empty, neutralClipEdit()).applied);
}

TEST (PreviewClipEdit, EditOffStashesAndEditOnBringsEverythingBack)
{
    auto clip = editClip();
    ClipSampleEdit edit;
    edit.volume = 0.123456f;
    edit.attack = 0.25f;
    edit.decay = 0.5f;
    edit.sustain = 0.75f;
    edit.release = 1.5f;
    edit.pitch = 7;
    edit.fine = -33.5f;
    edit.length = 0.6f;
    edit.low = 0.1f;
    edit.high = 0.2f;
    edit.pan = -0.3f;
    edit.width = 1.7f;
    edit.reverse = true;
    applyClipEdit (clip, edit);

    bool pitchChanged = false;
    ASSERT_TRUE (switchClipEdit (clip, false, pitchChanged));
    EXPECT_TRUE (pitchChanged);
    EXPECT_TRUE (clip.editOff);
    EXPECT_EQ (clip.pitch, 0);
    EXPECT_EQ (clip.editVolume, 1.0f);
    // The numbers are volume, attack, decay, sustain, release, pitch, length, low, high, pan,
    // width, reverse and fine, with six decimals. Fine stands last, so a text of twelve numbers
    // can be read without it.
    EXPECT_EQ (clip.editStash, "0.123456,0.250000,0.500000,0.750000,1.500000,7.000000,0.600000,0.100000,0.200000,"
                               "-0.300000,1.700000,1.000000,-33.500000");
    // Refusing a second switch off protects the stash, which would otherwise be overwritten with
    // the neutral values now in the clip.
    EXPECT_FALSE (switchClipEdit (clip, false, pitchChanged)); // already off

    ASSERT_TRUE (switchClipEdit (clip, true, pitchChanged));
    EXPECT_TRUE (pitchChanged);
    const auto back = readClipEdit (clip);
    EXPECT_NEAR (back.volume, edit.volume, 1e-6f);
    EXPECT_NEAR (back.release, edit.release, 1e-6f);
    EXPECT_EQ (back.pitch, 7);
    EXPECT_NEAR (back.fine, -33.5f, 1e-6f);
    EXPECT_NEAR (back.width, 1.7f, 1e-6f);
    EXPECT_TRUE (back.reverse);
    EXPECT_FALSE (clip.editOff);
    EXPECT_TRUE (clip.editStash.isEmpty());
}

TEST (PreviewClipEdit, StashReaderNeedsTwelveNumbers)
{
    const auto neutral = parseClipEditStash ("1,2,3");
    EXPECT_EQ (neutral.volume, 1.0f);
    EXPECT_EQ (neutral.pitch, 0);
    // Pitch 2.6 rounds to 3, reverse counts as on at 0.7, and the absent thirteenth number leaves
    // fine at 0.
    const auto twelve = parseClipEditStash ("0.5,0,0,1,0,2.6,1,0,0,0,1,0.7");
    EXPECT_EQ (twelve.pitch, 3);
    EXPECT_TRUE (twelve.reverse);
    EXPECT_EQ (twelve.fine, 0.0f);
    EXPECT_EQ (parseClipEditStash ("1,0,0,1,0,0,1,0,0,0,1,0,500").fine, 100.0f);
}

TEST (PreviewClipEdit, PitchStatusAndPitchSteps)
{
    EXPECT_EQ (pitchStatusText (-12), "Pitch -12 st.");
    EXPECT_EQ (pitchStatusText (5), "Pitch +5 st.");
    EXPECT_EQ (pitchStatusText (0), "Pitch 0 st.");
    auto clip = editClip();
    EXPECT_TRUE (setClipPitchValue (clip, 40));
    EXPECT_EQ (clip.pitch, 24);
    // 40 was limited to 24 before, so setting 24 is no change and returns false.
    EXPECT_FALSE (setClipPitchValue (clip, 24));
    EXPECT_EQ (editSwitchStatus (true), "Edit on.");
    EXPECT_EQ (editSwitchStatus (false), "Edit off: the clip plays as it was. On brings the edits back.");
}

TEST (PreviewClipEdit, PanMonoWidthFollowClipOrPad)
{
    auto clip = editClip();
    clip.editPan = 0.4f;
    clip.mono = true;
    clip.editWidth = 0.5f;
    auto view = panMonoWidthView (&clip, -1, false, false, false);
    EXPECT_TRUE (view.panEnabled);
    EXPECT_EQ (view.pan, 0.4f);
    EXPECT_TRUE (view.monoTicked);
    // The clip stores a width of 0.5, but it is mono, so the view shows the neutral 1.0.
    EXPECT_EQ (view.width, 1.0f);
    EXPECT_TRUE (view.shownIsMono);

    view = panMonoWidthView (&clip, 3, false, false, true);
    EXPECT_FALSE (view.panEnabled);
    EXPECT_TRUE (view.monoEnabled);
    EXPECT_TRUE (view.monoTicked);
    EXPECT_FALSE (view.shownIsMono);

    view = panMonoWidthView (&clip, -1, true, false, false);
    EXPECT_FALSE (view.panEnabled);
    EXPECT_FALSE (view.monoEnabled);
    // The clip's pan is 0.4, yet a disabled control shows the centre.
    EXPECT_EQ (view.pan, 0.0f);

    const auto dial = outDialView (1.3f);
    EXPECT_EQ (dial.value, 1.0f);
    EXPECT_TRUE (outDialView (0.0004f).muted);
    // A step of 0.0003 is too small to redraw the dial, and one of 0.0006 is enough.
    EXPECT_FALSE (outDialNeedsRepaint (outDialView (0.5f), outDialView (0.5003f)));
    EXPECT_TRUE (outDialNeedsRepaint (outDialView (0.5f), outDialView (0.5006f)));
}

TEST (PreviewClipEdit, PlayedLengthFollowsTheEditLength)
{
    auto clip = editClip();
    clip.cropStart = 800;
    clip.editLength = 0.5f;
    // From frame 800 there are 4000 frames left, and half of them are 2000.
    EXPECT_EQ (previewPlayedLength (clip, 800), 2000);
    clip.editLength = 0.0f;
    // Starting at the end with length 0 leaves nothing to play, but the result stays at least 1.
    EXPECT_EQ (previewPlayedLength (clip, 4800), 1);
}
