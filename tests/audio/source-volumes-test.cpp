/*
 * Checks how volume levels, mutes and the length limit turn into gains, saved session keys, status
 * texts and page scripts. The first test goes the whole way: session keys are loaded into
 * SourceVolumes, clamped, published to an InputTap and changed by mute toggles that write back to
 * the session. The others call the smaller functions directly with values worked out by hand.
 */
#include "audio/source-volumes.h"

#include "app/folders.h"
#include "app/settings-store.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

namespace
{
// Reads "1:30" as 1 * 60 + 30 = 90 and "12.5" as it stands. Other text returns false and leaves
// seconds untouched. An empty string passes the character check and gives 0.
bool parseSeconds (const juce::String& text, double& seconds)
{
    if (text.containsChar (':'))
    {
        seconds = text.upToFirstOccurrenceOf (":", false, false).getDoubleValue() * 60.0 +
                  text.fromFirstOccurrenceOf (":", false, false).getDoubleValue();
        return true;
    }
    if (!text.containsOnly ("0123456789.-"))
        return false;
    seconds = text.getDoubleValue();
    return true;
}

// Points the application's folder bases into a temporary folder, so it has to exist before the
// first session call of a test.
struct SettingsFolder
{
    rig::TempFolder root;
    SettingsFolder()
    {
        platform::FolderBases bases;
        bases.executable = root / "bin/Tundrel";
        bases.appDataBase = root / "config";
        bases.musicFolder = root / "Music";
        bases.documentsFolder = root / "Documents";
        bases.dataHome = root / "share";
        bases.executable.getParentDirectory().createDirectory();
        setFolderBases (bases);
    }
};
} // namespace

TEST (SourceVolumes, KeysRoundTripAndClamp)
{
    SettingsFolder folder;
    sessionModify (
        [] (juce::DynamicObject& o)
        {
            o.setProperty ("inputVolume", 3.5);    // above range
            o.setProperty ("desktopVolume", -1.0); // below range
            o.setProperty ("desktopMuted", false);
            o.setProperty ("matchTrim", 500.0);
            o.setProperty ("pageVolume", 0.25);
            o.setProperty ("pageMuted", true);
            return true;
        });
    SourceVolumes volumes;
    volumes.load();
    // Levels are held to 0 to 1, so 3.5 becomes 1 and -1 becomes 0, while the match trim has its
    // own top of 64, which 500 runs into.
    EXPECT_EQ (volumes.input.level, 1.0);
    EXPECT_EQ (volumes.desktop.level, 0.0);
    EXPECT_EQ (volumes.matchTrim, 64.0);
    EXPECT_EQ (volumes.page.level, 0.25);
    EXPECT_TRUE (volumes.page.muted);
    EXPECT_EQ (volumes.out.level, 1.0) << "a missing key keeps full level";

    InputTap tap;
    volumes.publish (tap);
    EXPECT_EQ (tap.inputGain.load(), 1.0f);
    EXPECT_EQ (tap.desktopGain.load(), 0.0f) << "a silent source gives no gain";

    // A mute takes effect in two places at once: the gain in the tap drops to 0 and the flag is
    // saved in the session.
    volumes.toggleInputMute (tap);
    EXPECT_EQ (tap.inputGain.load(), 0.0f);
    EXPECT_TRUE (sessionGetBool ("inputMuted"));
    volumes.toggleDesktopMute (tap); // mute
    volumes.toggleDesktopMute (tap); // unmute: level before mute was silent, so full
    EXPECT_EQ (tap.desktopGain.load(), 1.0f);
    EXPECT_EQ (sessionGetLevel ("desktopVolume", 0.0), 1.0);
    // Takes no tap, unlike the two toggles above, and the saved level of 0.25 comes through the
    // unmute unchanged.
    volumes.togglePageMute(); // unmute
    EXPECT_FALSE (sessionGetBool ("pageMuted"));
    EXPECT_EQ (sessionGetLevel ("pageVolume", 0.0), 0.25);
}

TEST (SourceVolumes, MuteRestoresOrKeepsTheLevel)
{
    // The fields are the level, the mute flag and the level to go back to.
    SourceLevel out{0.0, false, 0.4};
    out.toggleRestoring(); // silent: counts as muted, unmute puts the old level back
    EXPECT_EQ (out.level, 0.4);
    EXPECT_FALSE (out.muted);

    // This kind of toggle ignores the remembered 0.7, so a level of 0 gives no gain even after the
    // mute is lifted.
    SourceLevel input{0.0, true, 0.7};
    input.toggleKeepingLevel();
    EXPECT_EQ (input.level, 0.0);
    EXPECT_EQ (sourceGain (input), 0.0f) << "still silent";
}

TEST (SourceVolumes, MatchFollowsThePage)
{
    // The three volumes multiply: 0.8 * 0.5 * 1.0 = 0.4. The matched output is then 1.5 * 0.4 =
    // 0.6, and the trim that gives 0.3 is 0.3 / 0.4 = 0.75.
    const auto effective = effectivePageVolume (0.8, 0.5, 1.0, false);
    EXPECT_NEAR (matchedOutVolume (1.5, effective), 0.6, 1e-12);
    EXPECT_NEAR (matchTrimFor (0.3, effective, 1.5), 0.75, 1e-12);
    // With the page this close to silence the division would give about 333, so the trim passed in
    // is kept.
    EXPECT_EQ (matchTrimFor (0.3, 0.0009, 1.5), 1.5);
    // The flag leaves the first factor, 0.2, out of the product: 0.5 * 1.0 = 0.5.
    EXPECT_EQ (effectivePageVolume (0.2, 0.5, 1.0, true), 0.5) << "a recording ignores the site player";
    EXPECT_FLOAT_EQ (clipGainFor (0.5, {0.8, false, 0.8}), 0.4f);
    EXPECT_FLOAT_EQ (clipGainFor (1.0, {0.8, true, 0.8}), 0.0f);
}

TEST (SourceVolumes, MaxLengthFieldAndPageScripts)
{
    struct Case
    {
        const char* typed;
        double seconds;
        const char* status;
        const char* field;
    };
    // The parser turns "45:00" into 2700, and the cap brings it down to 1800. It rejects "MAX", so
    // readMaxLengthField has to know that word itself; 0 stands for the whole clip. With "abc" the
    // former 20 seconds stay and go back into the field.
    const Case cases[] = {
        {"1:30", 90.0, "Max length is 90 seconds.", "90"},
        {"1", 1.0, "Max length is 1 second.", "1"},
        {"MAX", 0.0, "Max length is the whole clip.", ""},
        {"45:00", 1800.0, "Max length is capped at 30 minutes.", "1800"},
        {"12.5", 12.5, "Max length is 12.5 seconds.", "12.5"},
        {"abc", 20.0, "Type seconds, such as 12 or 1:30. Leave it empty for the whole clip.", "20"},
    };
    for (const auto& c : cases)
    {
        const auto entry = readMaxLengthField (c.typed, 20.0, parseSeconds);
        EXPECT_EQ (entry.seconds, c.seconds) << c.typed;
        EXPECT_EQ (entry.status, juce::String (c.status)) << c.typed;
        EXPECT_EQ (entry.fieldText, juce::String (c.field)) << c.typed;
    }
    EXPECT_EQ (readMaxLengthField ("20", 20.0, parseSeconds).status, "") << "unchanged";

    // Each script tests that the page has the function before it calls it, so a page without it
    // raises no error. Volumes are written with four decimals, seconds with no more than they
    // need.
    EXPECT_EQ (pageVolumeScript (1.0, false), "window.__jxSetPageVolume && window.__jxSetPageVolume(1.0000,false);");
    EXPECT_EQ (pageVolumeScript (0.5, true), "window.__jxSetPageVolume && window.__jxSetPageVolume(0.5000,true);");
    EXPECT_EQ (pageMaxSecondsScript (0.0), "window.__jxSetMaxSeconds && window.__jxSetMaxSeconds(0);");
    EXPECT_EQ (pageMaxSecondsScript (12.5), "window.__jxSetMaxSeconds && window.__jxSetMaxSeconds(12.5);");
    // A level of 0.001 already shows as muted, and the mute flag wins over a level as high as 0.9.
    EXPECT_EQ (volumeIconFor (0.001, false), "volume-mute.svg");
    EXPECT_EQ (volumeIconFor (0.33, false), "volume-very-low.svg");
    EXPECT_EQ (volumeIconFor (0.5, false), "volume-low.svg");
    EXPECT_EQ (volumeIconFor (0.9, true), "volume-mute.svg");
}

// One rule for every take's silence: the level or mute that kept the input out, else the input.
TEST (SourceVolumes, ASilentTakeSaysWhichLevelKeptItOut)
{
    const SourceLevel on{1.0, false, 1.0}, off{0.0, false, 1.0}, muted{0.8, true, 0.8};
    // The loopback flag picks the level that can be blamed: Desktop when it is true, In when it is
    // false. That is why a Mic 1 take with Desktop off, and a Desktop Audio take with In off, both
    // get the plain "no sound came from" text.
    const struct
    {
        SourceLevel in, desktop;
        const char* input;
        bool loopback;
        const char* said;
    } cases[] = {
        {off, on, "Mic 1", false, "It is silent because the In level is off. Drag the In bar up, then record again."},
        {muted, on, "Mic 1", false, "It is silent because In is muted. Click the speaker on In, then record again."},
        {on, off, "Mic 1", false, "It is silent: no sound came from Mic 1."},
        {on, off, "Browser", true,
         "It is silent because the Desktop level is off. Drag the Desktop fader in the Mixer up, then record again."},
        {on, muted, "Desktop Audio", true,
         "It is silent because Desktop is muted. Click Desktop in the Mixer, then record again."},
        {off, on, "Desktop Audio", true, "It is silent: no sound came from Desktop Audio."},
    };
    for (const auto& c : cases)
        EXPECT_EQ (silentTakeReason (c.in, c.desktop, c.input, c.loopback), c.said) << c.input;
}
