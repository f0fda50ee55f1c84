#include "clips/clip-list-file.h"
#include "clips/clip-text-limits.h"
#include "clips/device-json.h"
#include "fx/rack-text.h"
#include "platform/untrusted-input.h"

#include "rig/ffprobe-entry.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <vector>

// Everything the program writes into a stored file it reads back as written: every field of
// every device table in both JSON forms and in the rack text, each at the ends of its range, a
// step pattern in all 64 bits, and texts of characters past U+FFFF.
namespace
{
const int64_t patterns[] = {std::numeric_limits<int64_t>::min(),
                            std::numeric_limits<int64_t>::max(),
                            -1,
                            0,
                            (int64_t)0xf000000000000000ull, // the 16th step alone, code 15
                            (int64_t)0x8000000000000000ull,
                            (int64_t)0xfedcba9876543210ull,
                            0x0123456789abcdefll};
constexpr int extremes = 3; // the lowest value, the highest, one between that no short text holds

// The value a field is given for extreme e (0 lowest, 1 highest, 2 between), and a pattern for a
// wide one.
void setExtreme (const DeviceField& f, void* at, int e, size_t patternIndex)
{
    switch (f.type)
    {
    case FieldType::wide:
        *static_cast<int64_t*> (at) = patterns[patternIndex % std::size (patterns)];
        return;
    case FieldType::flag:
        setFieldValue (f, at, e == 1 ? 1.0 : 0.0);
        return;
    case FieldType::slope:
        setFieldValue (f, at, e == 0 ? 12.0 : e == 1 ? 96.0 : 24.0);
        return;
    case FieldType::color:
    {
        auto& color = *static_cast<ColorSettings*> (at);
        for (const auto& c : colorFields())
            setFieldValue (c, c.in (color), e == 0 ? c.lo : e == 1 ? c.hi : c.lo + (c.hi - c.lo) / 3.0);
        return;
    }
    case FieldType::whole:
    case FieldType::real:
        setFieldValue (f, at, e == 0 ? f.lo : e == 1 ? f.hi : clampedFieldValue (f, f.lo + (f.hi - f.lo) / 3.0));
        return;
    }
}

juce::String valueText (const DeviceField& f, const void* at)
{
    if (f.type == FieldType::wide)
        return juce::String ((juce::int64) * static_cast<const int64_t*> (at));
    if (f.type == FieldType::color)
        return writeColorText (*static_cast<const ColorSettings*> (at));
    return juce::String (fieldValue (f, at), 17);
}

template <typename Record> void expectJsonRoundTrip (const std::vector<DeviceField>& fields, const char* table)
{
    for (const auto form : {DeviceJsonForm::clip, DeviceJsonForm::track})
        for (int e = 0; e < extremes; ++e)
            for (size_t shift = 0; shift < (e == 0 ? std::size (patterns) : 1); ++shift)
            {
                Record written{}, defaults{};
                size_t wideIndex = shift;
                for (const auto& f : fields)
                    setExtreme (f, f.in (written), e, wideIndex++);
                // Device by device, as the program writes them: a clip's in one object, a track's
                // each in a tool object of its own that leads with the device's switch (a device
                // with no switch there is not written in that form).
                juce::DynamicObject::Ptr o = new juce::DynamicObject();
                const auto objectOf = [&] (juce::DynamicObject& root, ChainDevice device) -> juce::DynamicObject&
                {
                    if (form == DeviceJsonForm::clip)
                        return root;
                    const juce::Identifier name ("d" + juce::String ((int)device));
                    if (!root.hasProperty (name))
                        root.setProperty (name, new juce::DynamicObject());
                    return *root.getProperty (name).getDynamicObject();
                };
                std::vector<ChainDevice> devices;
                for (const auto& f : fields)
                    if (std::find (devices.begin(), devices.end(), f.device) == devices.end())
                        devices.push_back (f.device);
                std::vector<ChainDevice> writtenDevices;
                for (const auto device : devices)
                {
                    const auto* switchField = deviceSwitchField (device);
                    if (form == DeviceJsonForm::track && switchField != nullptr && switchField->trackKey == nullptr)
                        continue;
                    writeFieldsJson (objectOf (*o, device), &written, fields, form, {}, &device);
                    writtenDevices.push_back (device);
                }
                // As it is stored: the text, then the reader every stored file goes through.
                const auto text = juce::JSON::toString (juce::var (o.get()), true);
                const auto back = parseUntrustedJson (text);
                ASSERT_TRUE (back.isObject()) << table << " " << text;
                Record read{};
                for (const auto device : writtenDevices)
                    readFieldsJson (objectOf (*back.getDynamicObject(), device), &read, fields, form, WhenMissing::zero,
                                    &defaults, {}, &device);
                for (const auto& f : fields)
                {
                    const auto* key = form == DeviceJsonForm::clip ? f.clipKey : f.trackKey;
                    if (key == nullptr || f.derived ||
                        std::find (writtenDevices.begin(), writtenDevices.end(), f.device) == writtenDevices.end())
                        continue;
                    EXPECT_EQ (valueText (f, f.in (read)), valueText (f, f.in (written)))
                        << table << (form == DeviceJsonForm::clip ? " clip " : " track ") << f.path << " extreme " << e;
                }
            }
}
} // namespace

TEST (StoredValues, EveryDeviceFieldReadsBackFromJsonAtItsExtremes)
{
    expectJsonRoundTrip<DeviceSettings> (deviceFields(), "devices");
    expectJsonRoundTrip<EqBand> (eqBandFields(), "EQ band");
    expectJsonRoundTrip<FxSlotSettings> (fxSlotFields(), "FX slot");
}

TEST (StoredValues, TheRackTextReadsBackAtEveryFieldsExtremes)
{
    for (int e = 0; e < extremes; ++e)
        for (size_t shift = 0; shift < std::size (patterns); ++shift)
        {
            DeviceSettings written;
            size_t wideIndex = shift;
            for (const auto& f : deviceFields())
                if (!f.derived)
                    setExtreme (f, f.in (written), e, wideIndex++);
            // The bands and slots too; the EQ's and the FX's switches follow them in this text, and a
            // chorus has three variants.
            for (auto& band : written.eq.bands)
                for (const auto& f : eqBandFields())
                    setExtreme (f, f.in (band), e, 0);
            for (auto* slot : {&written.fx.reverb, &written.fx.delay, &written.fx.chorus})
                for (const auto& f : fxSlotFields())
                    setExtreme (f, f.in (*slot), e, 0);
            written.fx.chorus.type = std::min (written.fx.chorus.type, 2);
            written.eq.on = e == 1;
            written.fx.on = written.fx.anySlotOn();
            DeviceSettings read;
            parseRackText (writeRackText (written), read);
            EXPECT_EQ (read.glitch.glitchSteps, written.glitch.glitchSteps) << e;
            EXPECT_EQ (writeRackText (read), writeRackText (written)) << e;
        }
}

// The clip list as a start reads it: a pattern with its 16th step on, and names of characters
// past U+FFFF (which the JSON writer writes as two escapes), cut at their limit whole.
TEST (StoredValues, AClipListWithEveryPatternAndEmojiNamesReadsBackWhole)
{
    rig::TempFolder temp;
    ClipListFile file (temp.get());
    const auto emoji = juce::String::charToString (0x1f600);
    std::vector<ClipRecord> clips;
    for (size_t i = 0; i < std::size (patterns); ++i)
    {
        ClipRecord clip;
        clip.id = "c" + juce::String ((int)i);
        clip.name = juce::String::repeatedString (emoji, i == 0 ? cliptext::maxNameLength + 50 : (int)i + 1);
        clip.description = clip.name;
        clip.audio = makeSharedBuffer (1, 480);
        clip.audio->clear();
        clip.sampleRate = 48000.0;
        clip.channels = 1;
        clip.lengthSeconds = 0.01;
        clip.state = ClipState::ready;
        clip.devices.glitch.glitchSteps = patterns[i];
        clip.devices.glitch.glitchOn = true;
        holdClipTexts (clip);
        clips.push_back (std::move (clip));
    }
    ASSERT_TRUE (file.save (clips));

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.listFile().loadFileAsData (bytes));
    EXPECT_TRUE (isStrictUtf8 (bytes.getData(), bytes.getSize()));

    const auto loaded = file.load();
    EXPECT_TRUE (loaded.notice.isEmpty()) << loaded.notice;
    EXPECT_FALSE (loaded.keptAside.exists());
    ASSERT_EQ (loaded.clips.size(), clips.size());
    for (size_t i = 0; i < clips.size(); ++i)
    {
        const auto& clip = loaded.clips[i];
        EXPECT_EQ (clip.devices.glitch.glitchSteps, patterns[i]) << i;
        EXPECT_EQ (clip.name, clips[i].name) << i;
        EXPECT_EQ (clip.name.length(), i == 0 ? cliptext::maxNameLength : (int)i + 1) << i;
        for (auto p = clip.name.getCharPointer(); !p.isEmpty();)
            ASSERT_EQ (p.getAndAdvance(), (juce::juce_wchar)0x1f600) << i;
    }
    // The session sound's title chunk holds the whole characters, as another reader reads them.
    if (hasFfprobe())
        EXPECT_EQ (probeEntry (loaded.clips[0].sessionFile, "format_tags=title"), clips[0].name);
}

// A list that does not read whole is read clip by clip: a damaged clip, one nested past the
// bound and one cut off by the file's end cost that clip alone; the list is kept aside as it was,
// and the notice names what was lost.
TEST (StoredValues, OneDamagedClipCostsThatClipAlone)
{
    rig::TempFolder temp;
    ClipListFile file (temp.get());
    std::vector<ClipRecord> clips;
    for (const auto* name : {"Kick", "Snare", "Hat"})
    {
        ClipRecord clip;
        clip.id = juce::String ("id-") + name;
        clip.name = name;
        clip.audio = makeSharedBuffer (1, 480);
        clip.audio->clear();
        clip.sampleRate = 48000.0;
        clip.channels = 1;
        clip.lengthSeconds = 0.01;
        clip.state = ClipState::ready;
        clips.push_back (std::move (clip));
    }
    ASSERT_TRUE (file.save (clips));
    const auto whole = file.listFile().loadFileAsString();
    const auto deep = juce::String::repeatedString ("[", 200000) + juce::String::repeatedString ("]", 200000);

    struct Case
    {
        const char* what;
        juce::String text;
        std::vector<juce::String> read;
        const char* says;
        const char* after;
    };
    const char* readOthers = ", and its other 2 clips were read.";
    const Case cases[] = {
        {"a number no reader takes",
         whole.replace ("\"Snare\"", "\"Snare\", \"bpm\": 1e99999"),
         {"Kick", "Hat"},
         "Could not read clip 2 (\"Snare\") of the stored clip list: it was kept as ",
         readOthers},
        {"nested past the bound",
         whole.replace ("\"Snare\"", "\"Snare\", \"deep\": " + deep),
         {"Kick", "Hat"},
         "Could not read clip 2 (\"Snare\") of the stored clip list: it was kept as ",
         readOthers},
        {"cut off inside the last clip",
         whole.substring (0, whole.indexOf ("\"Hat\"") + 3),
         {"Kick", "Snare"},
         "The stored clip list ends early, inside clip 3: it was kept as ",
         ", and only its first 2 clips were read: every clip after them is lost from it."},
        {"cut off after a clip",
         whole.substring (0, whole.lastIndexOf ("\"Hat\"")).upToLastOccurrenceOf ("}", true, false),
         {"Kick", "Snare"},
         "The stored clip list ends early: it was kept as ",
         ", and only its first 2 clips were read: every clip after them is lost from it."},
        // Outside the clips, a damaged member costs itself alone: every clip reads.
        {"a member outside the clips nested past the bound",
         whole.replace ("\"version\"", "\"deep\": " + deep + ", \"version\""),
         {"Kick", "Snare", "Hat"},
         "Could not read the member \"deep\" outside the clips of the stored clip list: it was kept as ",
         ", and its 3 clips were read."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (file.listFile().replaceWithText (c.text));
        const auto bytes = file.listFile().getSize();
        const auto started = std::chrono::steady_clock::now();
        const auto loaded = file.load();
        EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::seconds (5));
        ASSERT_EQ (loaded.clips.size(), c.read.size()) << loaded.notice;
        for (size_t i = 0; i < c.read.size(); ++i)
            EXPECT_EQ (loaded.clips[i].name, c.read[i]);
        EXPECT_TRUE (loaded.notice.startsWith (c.says)) << loaded.notice;
        EXPECT_TRUE (loaded.notice.endsWith (c.after)) << loaded.notice;
        ASSERT_TRUE (loaded.keptAside.existsAsFile());
        EXPECT_EQ (loaded.keptAside.getSize(), bytes);
        EXPECT_TRUE (loaded.needsSave);

        // The start stores what it read; the next start reads it whole.
        auto now = loaded.clips;
        ASSERT_TRUE (file.save (now));
        const auto again = file.load();
        EXPECT_TRUE (again.notice.isEmpty()) << again.notice;
        EXPECT_EQ (again.clips.size(), c.read.size());
        loaded.keptAside.deleteFile();
        ASSERT_TRUE (file.save (clips));
    }
}
