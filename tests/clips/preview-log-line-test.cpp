/*
 * Pins the exact wording of the log line written for a clip preview, and of the two pieces it is
 * built from: a gain turned into decibels and the list of effects that are on. The pieces are
 * tested alone first, then the whole line is compared with a filled-in clip and set of levels.
 */
#include "clips/preview-log-line.h"

#include <gtest/gtest.h>

TEST (PreviewLogLine, DecibelsAndEffects)
{
    EXPECT_EQ (previewDecibels (0.0), "off");
    // A gain of 0.00001 is -100 dB and already reads "off", while 0.000011 below is about -99.2 dB
    // and still gets a number.
    EXPECT_EQ (previewDecibels (0.00001), "off");
    EXPECT_EQ (previewDecibels (1.0), "0.0 dB");
    EXPECT_EQ (previewDecibels (0.5), "-6.0 dB");
    EXPECT_EQ (previewDecibels (1.9953), "6.0 dB");
    EXPECT_EQ (previewDecibels (0.000011), "-99.2 dB");

    EXPECT_EQ (clipEffectsText (ClipRecord()), "none");

    // Each switch alone, as the line names it.
    const struct
    {
        void (*set) (ClipRecord&);
        const char* text;
    } cases[] = {
        {[] (ClipRecord& c) { c.devices.eq.bands[2].on = true; }, "EQ"},
        {[] (ClipRecord& c)
         {
             c.devices.eq.bands[2].on = true;
             // The case before sets only the band and yields "EQ", so eq.on starts out true and
             // must be cleared here.
             c.devices.eq.on = false;
         },
         "none"}, // bands of a switched-off EQ
        {[] (ClipRecord& c) { c.devices.fx.delay.on = true; }, "FX"},
        {[] (ClipRecord& c) { c.devices.drive.driveOn = true; }, "Drive"},
        {[] (ClipRecord& c) { c.devices.comp.compOn = true; }, "Comp"},
        {[] (ClipRecord& c) { c.devices.limiter.limitOn = true; }, "Limit"},
        {[] (ClipRecord& c) { c.devices.glitch.glitchOn = true; }, "Glitch"},
        {[] (ClipRecord& c) { c.normalize = true; }, "Normalize"},
        {[] (ClipRecord& c) { c.mono = true; }, "Mono"},
        {[] (ClipRecord& c) { c.pitch = -3; }, "Pitch -3"},
        {[] (ClipRecord& c) { c.fine = 12.6f; }, "Fine 13 ct"},
        {[] (ClipRecord& c) { c.fine = -0.4f; }, "none"},
        {[] (ClipRecord& c) { c.editVolume = 0.5f; }, "Volume -6.0 dB"},
        {[] (ClipRecord& c) { c.editVolume = 0.9995f; }, "none"},
        {[] (ClipRecord& c) { c.fadeOut = 10; }, "Fades"},
    };
    // Values are judged as they would print: a fine tune of -0.4 rounds to 0 and a volume of
    // 0.9995 is about -0.004 dB, so both give "none". Each case gets a new clip, which keeps its
    // switch out of the next one.
    for (auto& c : cases)
    {
        ClipRecord clip;
        c.set (clip);
        EXPECT_EQ (clipEffectsText (clip), c.text) << c.text;
    }

    ClipRecord all;
    all.devices.eq.bands[0].on = true;
    all.devices.limiter.limitOn = all.mono = true;
    all.pitch = 2;
    // A fade at either end is enough for "Fades"; the table above sets only fadeOut.
    all.fadeIn = 4;
    EXPECT_EQ (clipEffectsText (all), "EQ, Limit, Mono, Pitch 2, Fades");
}

TEST (PreviewLogLine, TheWholeLine)
{
    ClipRecord clip;
    clip.name = "Bell";
    clip.sampleRate = 44100.0;
    clip.bitDepth = 32;
    clip.bitFloat = true;
    clip.channels = 2;
    clip.devices.comp.compOn = true;
    PreviewLevels levels;
    levels.device = "ALSA / Default / 48000 Hz / 512 samples";
    levels.pageVolume = 0.5;
    levels.sitePlayerGain = 0.0;
    levels.sitePlayerPlaying = true;
    levels.outMuted = true;
    levels.clipGain = 0.0;
    EXPECT_EQ (previewLogLine (clip, 48000.0, levels),
               "Play \"Bell\": file 44100 Hz 32-bit float 2 ch, played at 48000 Hz. "
               "Output ALSA / Default / 48000 Hz / 512 samples. "
               "Match off, browser -6.0 dB, site player off (live), Out 0.0 dB muted, boost 0.0 dB, session 0.0 dB, "
               "system 0.0 dB, clip gain off, master 0.0 dB. Clip effects: Comp.");

    clip.bitDepth = 16;
    clip.bitFloat = false;
    // Default levels have no device name, which prints as "none".
    levels = {};
    EXPECT_TRUE (
        previewLogLine (clip, 44100.0, levels)
            .startsWith ("Play \"Bell\": file 44100 Hz 16-bit 2 ch, played at 44100 Hz. Output none. Match off,"));
}
