#include "analysis/frequency-text.h"
#include "analysis/mp3-gapless.h"

#include "analysis-fixtures.h"
#include "app/audio-formats.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

namespace
{
// An MPEG-1 Layer III stereo frame header, its side information and an Info frame with the
// given flags, followed by a LAME tag whose delay and padding fields hold the raw values.
std::vector<uint8_t> infoFrame (int flags, int rawDelay, int rawPadding, const char* encoder = "LAME")
{
    std::vector<uint8_t> b (600, 0);
    b[0] = 0xff;
    b[1] = 0xfb;
    b[2] = 0x90;
    b[3] = 0x00;
    const size_t x = 4 + 32;
    std::memcpy (&b[x], "Info", 4);
    b[x + 7] = (uint8_t)flags;
    size_t t = x + 8 + ((flags & 1) ? 4 : 0) + ((flags & 2) ? 4 : 0) + ((flags & 4) ? 100 : 0) + ((flags & 8) ? 4 : 0);
    std::memcpy (&b[t], encoder, 4);
    b[t + 21] = (uint8_t)(rawDelay >> 4);
    b[t + 22] = (uint8_t)(((rawDelay & 15) << 4) | (rawPadding >> 8));
    b[t + 23] = (uint8_t)(rawPadding & 255);
    return b;
}
} // namespace

TEST (Mp3Gapless, LameTagFields)
{
    int delay = 0, padding = 0;
    auto b = infoFrame (0, 576, 1200);
    ASSERT_TRUE (readMp3GaplessInfo (b.data(), b.size(), delay, padding));
    EXPECT_EQ (delay, 1105);
    EXPECT_EQ (padding, 671);

    b = infoFrame (0x0f, 576, 100);
    ASSERT_TRUE (readMp3GaplessInfo (b.data(), b.size(), delay, padding));
    EXPECT_EQ (delay, 1105);
    EXPECT_EQ (padding, 0);

    // An ID3v2 tag before the frame is skipped.
    std::vector<uint8_t> tagged{'I', 'D', '3', 3, 0, 0, 0, 0, 0, 20};
    tagged.resize (30, 0);
    const auto frame = infoFrame (0, 576, 1200);
    tagged.insert (tagged.end(), frame.begin(), frame.end());
    EXPECT_TRUE (readMp3GaplessInfo (tagged.data(), tagged.size(), delay, padding));

    // Missing or damaged data.
    b = infoFrame (0, 0, 1200);
    EXPECT_FALSE (readMp3GaplessInfo (b.data(), b.size(), delay, padding)); // no delay
    b = infoFrame (0, 576, 1200, "XXXX");
    EXPECT_FALSE (readMp3GaplessInfo (b.data(), b.size(), delay, padding));
    b = infoFrame (0, 576, 1200);
    EXPECT_FALSE (readMp3GaplessInfo (b.data(), 150, delay, padding)); // cut before the tag
    EXPECT_FALSE (readMp3GaplessInfo (b.data(), 63, delay, padding));
    EXPECT_FALSE (readMp3GaplessInfo (nullptr, 1000, delay, padding));
    std::vector<uint8_t> lying{'I', 'D', '3', 3, 0, 0x10, 0x7f, 0x7f, 0x7f, 0x7f};
    lying.resize (100, 0xff);
    EXPECT_FALSE (readMp3GaplessInfo (lying.data(), lying.size(), delay, padding));
    EXPECT_EQ (delay, 0);
}

TEST (Mp3Gapless, LameEncodedSecondDecodesToItsLength)
{
    for (const char* tool : {"sox", "lame"})
        if (!rig::hasProgram (tool))
            GTEST_SKIP() << tool << " is not installed";
    rig::TempFolder folder;
    const auto wav = folder / "one.wav", mp3 = folder / "one.mp3";
    ASSERT_TRUE (fixtures::run (
        {"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav.getFullPathName(), "synth", "1", "sine", "440"}));
    double rate = 0.0;
    ASSERT_EQ (fixtures::readSound (wav, rate).getNumSamples(), 44100);
    ASSERT_TRUE (fixtures::run ({"lame", "--quiet", wav.getFullPathName(), mp3.getFullPathName()}));

    // JUCE's reader, which keeps the encoder's gap for the trim (the program reads MP3 files
    // through libmpg123, gapless already).
    juce::MP3AudioFormat juceMp3;
    std::unique_ptr<juce::AudioFormatReader> reader (juceMp3.createReaderFor (new juce::FileInputStream (mp3), true));
    ASSERT_NE (reader, nullptr);
    const auto decoded = readAudioShared (*reader, readMp3SamplesPerFrame (mp3));
    ASSERT_NE (decoded, nullptr);
    EXPECT_GT (decoded->getNumSamples(), 44100);

    juce::MemoryBlock head;
    ASSERT_TRUE (mp3.loadFileAsData (head));
    const auto trimmed = trimMp3Gapless (decoded, head.getData(), head.getSize());
    EXPECT_EQ (trimmed->getNumSamples(), 44100);
    EXPECT_EQ (trimmed->getNumChannels(), 2);
    // The sine starts at once: the first trimmed samples rise from zero as sin does.
    EXPECT_NEAR (trimmed->getSample (0, 0), 0.0f, 0.05f);
    EXPECT_GT (trimmed->getSample (0, 10), 0.1f);
}

TEST (InfoTexts, FormatFrequency)
{
    for (auto [hz, text] : {std::pair{0.0, "-"},
                            {-5.0, "-"},
                            {62.5, "62.5 Hz"},
                            {50.0, "50.0 Hz"},
                            {150.5, "150 Hz"},
                            {151.5, "152 Hz"},
                            {440.0, "440 Hz"},
                            {999.6, "1000 Hz"},
                            {1000.0, "1.00 kHz"},
                            {1500.0, "1.50 kHz"},
                            {9999.0, "10.00 kHz"},
                            {15000.0, "15.0 kHz"}})
        EXPECT_EQ (formatFrequency (hz), text) << hz;
}
