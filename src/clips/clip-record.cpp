/*
 * Holds the shared rules for reading and copying a clip record. The stored crop fields may lie
 * outside the audio, so the selection functions first turn them into a valid frame range, and the
 * label, the range test and the range copy all work from that. Other functions map the state to
 * text and back, assemble FX settings from the clip's devices and extras text, and produce hashes,
 * ids and memory totals.
 */
#include "clips/clip-record.h"

#include "app/sound-budget.h"
#include "fx/rack-text.h"
#include "fx/tool-texts.h"

#include <set>

#include <cmath>

ClipRecord::ClipRecord()
{
    devices.eq.on = true;
}

namespace
{
// Both directions of the state text use this table. The failed state is left out because its text
// is the clip's own error.
constexpr std::pair<ClipState, const char*> stateNames[] = {
    {ClipState::ready, "ready"},
    {ClipState::saved, "saved"},
    {ClipState::saving, "saving"},
    {ClipState::capturing, "capturing"},
    {ClipState::downloading, "downloading"},
};
} // namespace

juce::String clipStateText (const ClipRecord& clip)
{
    if (clip.state == ClipState::failed)
        return clip.stateError;
    for (const auto& [state, name] : stateNames)
        if (state == clip.state)
            return name;
    return {};
}

void setClipStateText (ClipRecord& clip, const juce::String& text)
{
    clip.stateError = {};
    if (text.isEmpty())
    {
        clip.state = ClipState::ready;
        return;
    }
    // The match is exact, so "Saved" with a capital is stored as a failure with that text.
    for (const auto& [state, name] : stateNames)
        if (text == name)
        {
            clip.state = state;
            return;
        }
    setClipFailed (clip, text);
}

void setClipFailed (ClipRecord& clip, const juce::String& error)
{
    clip.state = ClipState::failed;
    clip.stateError = error;
}

int clipAudioLength (const ClipRecord& clip)
{
    return clip.audio != nullptr ? clip.audio->getNumSamples() : 0;
}

int clipSelectionStart (const ClipRecord& clip)
{
    const int length = clipAudioLength (clip);
    if (length <= 0)
        return 0;
    // Stopping at the last frame leaves room for a selection of at least one frame.
    return clip.cropStart < 0 ? 0 : std::min (clip.cropStart, length - 1);
}

int clipSelectionEnd (const ClipRecord& clip)
{
    const int length = clipAudioLength (clip);
    if (length <= 0)
        return 0;
    const int start = clipSelectionStart (clip);
    const int end = clip.cropEnd >= 0 ? clip.cropEnd : length;
    // With 100 frames, cropStart 150 and cropEnd 120, the start becomes 99 and the end 100. An end
    // at or before the start also gives one frame.
    return juce::jlimit (start + 1, length, end);
}

juce::String clipSelectionLabel (const ClipRecord& clip)
{
    // Written as a negated comparison so that a NaN rate also falls back to the bare name.
    if (clip.audio == nullptr || !(clip.sampleRate > 0.0))
        return clip.name;
    const auto seconds = [&] (int frames) { return juce::String (frames / clip.sampleRate, 2); };
    return seconds (clipSelectionStart (clip)) + " s  -  " + seconds (clipSelectionEnd (clip)) + " s    " + clip.name;
}

bool ClipRecord::hasAudioRange() const
{
    const int length = clipAudioLength (*this);
    if (length <= 0)
        return false;
    return clipSelectionStart (*this) > 0 || clipSelectionEnd (*this) < length;
}

// A clip without audio gives one silent frame on one channel, so callers get a buffer in either
// case.
SharedAudioBuffer copyClipRange (const ClipRecord& clip)
{
    const int start = clipSelectionStart (clip);
    const int end = clipSelectionEnd (clip);
    const int channels = std::max (1, clip.audio != nullptr ? clip.audio->getNumChannels() : 0);
    auto out = makeSharedBuffer (channels, std::max (1, end - start));
    out->clear();

    if (clip.audio != nullptr)
        for (int c = 0; c < std::min (channels, clip.audio->getNumChannels()); ++c)
            if (end > start)
                out->copyFrom (c, 0, *clip.audio, c, start, end - start);
    return out;
}

SharedAudioBuffer toStereoBuffer (const juce::AudioBuffer<float>& source)
{
    const int channels = source.getNumChannels();
    const int length = source.getNumSamples();

    // An empty source is copied as it is, since there is no channel or sample to duplicate or
    // measure.
    if (length == 0 || channels == 0)
        return std::make_shared<juce::AudioBuffer<float>> (source);

    auto out = makeSharedBuffer (std::max (2, channels), length);
    for (int c = 0; c < channels; ++c)
        out->copyFrom (c, 0, source, c, 0, length);
    if (channels == 1)
        out->copyFrom (1, 0, source, 0, 0, length);

    int loudest = 0;
    std::vector<float> peaks ((size_t)out->getNumChannels());
    for (int c = 0; c < out->getNumChannels(); ++c)
    {
        peaks[(size_t)c] = out->getMagnitude (c, 0, length);
        if (peaks[(size_t)c] > peaks[(size_t)loudest])
            loudest = c;
    }

    const float top = peaks[(size_t)loudest];
    // With peaks of 0.5 and 0.005 the limit is 0.01, so the quiet channel is overwritten by the
    // loud one. When even the loudest peak is below 0.002 nothing is copied, as no channel is
    // worth spreading.
    if (top >= 0.002f)
        for (int c = 0; c < out->getNumChannels(); ++c)
            if (c != loudest && peaks[(size_t)c] < top * 0.02f)
                out->copyFrom (c, 0, *out, loudest, 0, length);
    return out;
}

FxSettings makeClipFxSettings (const ClipRecord& clip)
{
    FxSettings fx;
    fx.reverb.on = clip.devices.fx.reverb.on;
    fx.reverb.type = clip.devices.fx.type;
    fx.reverb.mix = clip.devices.fx.reverb.mix;
    fx.reverb.a = clip.devices.fx.reverb.a;
    fx.reverb.b = clip.devices.fx.reverb.b;
    fx.delay.on = clip.devices.fx.delay.on;
    fx.delay.mix = clip.devices.fx.delay.mix;
    fx.delay.a = clip.devices.fx.delay.a;
    fx.delay.b = clip.devices.fx.delay.b;
    fx.chorus.on = clip.devices.fx.chorus.on;
    fx.chorus.mix = clip.devices.fx.chorus.mix;
    fx.chorus.a = clip.devices.fx.chorus.a;
    fx.chorus.b = clip.devices.fx.chorus.b;
    // The extras text is read after the slots are filled and before the shown values are set. The
    // assignments below therefore win over anything it puts in those fields, and anySlotOn sees
    // the slots in their final state.
    parseClipFxText (clip.fxExtra, fx);
    fx.kind = clip.devices.fxShown;
    fx.type = clip.devices.fx.type;
    fx.on = fx.anySlotOn();
    fx.mix = clip.devices.fx.mix;
    fx.a = clip.devices.fx.a;
    fx.b = clip.devices.fx.b;
    return fx;
}

void storeClipFxSettings (ClipRecord& clip, const FxSettings& fx)
{
    storeClipFx (clip, fx, clip.devices.fxShown);
}

juce::String clipBadgeText (const ClipRecord& clip)
{
    juce::StringArray letters;
    if (clip.normalize)
        letters.add ("N");
    if (clip.mono)
        letters.add ("M");
    if (clip.spread)
        letters.add ("S");
    if (clip.dither != 0)
        letters.add ("D");
    return letters.joinIntoString (" ");
}

bool sameStringEntries (const FileTagList& a, const FileTagList& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].label != b[i].label || a[i].value != b[i].value || a[i].field != b[i].field)
            return false;
    return true;
}

juce::String clipLengthKind (bool loop, double seconds)
{
    return loopLengthName (loop, seconds);
}

void reclassClip (ClipRecord& clip)
{
    if (!clip.kindEdited && clip.kind != "LINK")
        clip.kind = clipLengthKind (clip.loop, clip.lengthSeconds);
}

juce::String formatKilohertz (double rate)
{
    // 22050 gives "22.050" and then "22.05"; 48000 gives "48.000", "48." and then "48". Zeros must
    // go before the point, and the check for a point protects the zeros of a whole number.
    auto text = juce::String (rate / 1000.0, 3);
    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    return text + "kHz";
}

// "ab" gives 97 * 101 + 98 = 9895, and an empty text gives 0. Hashing code points rather than
// bytes makes the result independent of the string's encoding.
uint64_t clipTextHash (const juce::String& text)
{
    uint64_t hash = 0;
    for (auto p = text.getCharPointer(); !p.isEmpty();)
        hash = hash * 101u + (uint64_t)p.getAndAdvance();
    return hash;
}

juce::String clipTextHashHex (const juce::String& text)
{
    const auto hash = clipTextHash (text);
    char digits[17];
    // Leading zeros are not written, so the length varies: 9895 becomes "26a7" and 0 becomes "0".
    // The 17 characters hold the longest case, 16 digits and the terminator.
    std::snprintf (digits, sizeof (digits), "%llx", (unsigned long long)hash);
    return digits;
}

juce::String makeDashedUuid()
{
    auto& random = juce::Random::getSystemRandom();
    uint8_t bytes[16];
    for (auto& b : bytes)
        b = (uint8_t)random.nextInt (256);
    // These masks set the version and variant bits and keep the other bits random: 0xff becomes
    // 0x4f in byte 6 and 0xbf in byte 8.
    bytes[6] = (uint8_t)((bytes[6] & 0x0f) | 0x40);
    bytes[8] = (uint8_t)((bytes[8] & 0x3f) | 0x80);
    juce::String text;
    for (int i = 0; i < 16; ++i)
    {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text << "-";
        // Padding keeps a byte below 16 at two digits; without it the groups would lose their
        // fixed 8-4-4-4-12 lengths.
        text << juce::String::toHexString (bytes[i]).paddedLeft ('0', 2);
    }
    return text;
}

juce::int64 heldSoundBytes (const std::vector<ClipRecord>& clips)
{
    std::set<const juce::AudioBuffer<float>*> counted;
    juce::int64 total = 0;
    // insert reports true only for a pointer not seen before, so three clips on one buffer add its
    // size once.
    for (const auto& clip : clips)
        if (clip.audio != nullptr && !isFileBacked (clip.audio) && counted.insert (clip.audio.get()).second)
            total += soundBytes (clip.audio->getNumChannels(), clip.audio->getNumSamples());
    return total;
}
