/*
 * Turns a ClipRecord into the JSON object the clip list stores, and reads such an object back with
 * each value brought into a usable range. Writing is one step per clip, clipToVar, after which
 * clipListText wraps the collected objects in a versioned root. Reading takes three calls in
 * order, because the later ones need more than the JSON. readClipFields fills the plain settings,
 * readClipCrop needs the clip's audio and sample rate, and readClipAnalysis needs the flags that
 * say whether tempo and key were typed by the user.
 */
#include "clips/clip-list-file.h"
#include "clips/clip-list-versions.h"

#include "analysis/file-tags.h"
#include "app/json-fields.h"
#include "clips/clip-analysis.h"
#include "clips/clip-effect-fields.h"
#include "clips/device-json.h"

#include <algorithm>

#include <cmath>

using cliplist::clipListVersion;

namespace
{
bool readBool (const juce::DynamicObject& o, const juce::Identifier& key)
{
    return jsonfield::readBool (o, key);
}

double readNumber (const juce::DynamicObject& o, const juce::Identifier& key)
{
    return jsonfield::readDouble (o, key, 0.0);
}

// A key stored as null counts as absent here, which hasProperty alone would not tell.
bool isPresent (const juce::DynamicObject& o, const juce::Identifier& key)
{
    const auto& v = o.getProperty (key);
    return o.hasProperty (key) && !v.isVoid() && !v.isUndefined();
}

float readFloat (const juce::DynamicObject& o, const juce::Identifier& key, float lo, float hi)
{
    // The limit is applied in double, before the narrowing, so a stored 1e300 becomes hi and not a
    // float infinity.
    return (float)juce::jlimit ((double)lo, (double)hi, readNumber (o, key));
}

// A key with a default is read only when it is there.
float readFloatOr (const juce::DynamicObject& o, const juce::Identifier& key, float lo, float hi, float fallback,
                   bool nullGivesDefault = false)
{
    // The fallback goes back as given, without being limited to lo and hi.
    if (!o.hasProperty (key) || (nullGivesDefault && !isPresent (o, key)))
        return fallback;
    return readFloat (o, key, lo, hi);
}

// A missing or unreadable number reads as 0, limited to the range.
int readInt (const juce::DynamicObject& o, const juce::Identifier& key, int lo, int hi)
{
    return jsonfield::readInt (o, key, juce::jlimit (lo, hi, 0), lo, hi);
}

juce::String readText (const juce::DynamicObject& o, const juce::Identifier& key)
{
    return jsonfield::readString (o, key);
}

juce::var fileTagsToVar (const FileTagList& tags)
{
    juce::Array<juce::var> list;
    // A tag with an empty half is left out, as fileTagsFromVar would drop it anyway.
    for (const auto& tag : tags)
        if (tag.label.isNotEmpty() && tag.value.isNotEmpty())
        {
            auto* pair = new juce::DynamicObject();
            pair->setProperty ("label", tag.label);
            pair->setProperty ("value", tag.value);
            if (tag.field.isNotEmpty())
                pair->setProperty ("field", tag.field);
            // The var takes a counted reference to the raw object, and the list then owns the
            // pair.
            list.add (juce::var (pair));
        }
    return list;
}

FileTagList fileTagsFromVar (const juce::var& value)
{
    // Anything but an array gives an empty list, and items that are not objects are skipped, so
    // one bad entry does not cost the other tags.
    FileTagList tags;
    if (auto* list = value.getArray())
        for (const auto& item : *list)
            if (auto* pair = item.getDynamicObject())
            {
                // A number stored as a value reads as its text; a pair without both halves is no tag.
                auto label = pair->getProperty (jsonfield::key ("label")).toString().trim();
                auto text = pair->getProperty (jsonfield::key ("value")).toString().trim();
                if (label.isNotEmpty() && text.isNotEmpty())
                    tags.push_back ({std::move (label), std::move (text),
                                     tagFieldName (pair->getProperty (jsonfield::key ("field")).toString())});
            }
    return tags;
}
} // namespace

// A DynamicObject keeps its properties in the order they were first set, so the order of these
// calls is the order of keys in the file. That is why the devices are written by separate calls
// between the other fields. A new key also needs its line in one of the read functions.
juce::var clipToVar (const ClipRecord& c)
{
    auto* o = new juce::DynamicObject();
    // Holds the object from the start, so it has an owner while the helpers fill it through the
    // plain reference.
    juce::var result (o);
    o->setProperty ("id", c.id);
    o->setProperty ("name", c.name);
    o->setProperty ("nameEdited", c.nameEdited);
    o->setProperty ("normalize", c.normalize);
    o->setProperty ("mono", c.mono);
    o->setProperty ("spread", c.spread);
    o->setProperty ("dither", c.dither);
    o->setProperty ("eqLow", (double)c.eqLow);
    o->setProperty ("eqHigh", (double)c.eqHigh);
    o->setProperty ("eqCurve", c.eqCurve);
    writeDeviceJson (*o, c.devices, ChainDevice::eq, DeviceJsonForm::clip);

    writeClipEqDynamics (*o, c);
    writeClipFx (*o, c);
    writeDeviceJson (*o, c.devices, ChainDevice::glitch, DeviceJsonForm::clip);
    writeDeviceJson (*o, c.devices, ChainDevice::dynamics, DeviceJsonForm::clip);
    o->setProperty ("loop", c.loop);
    o->setProperty ("fadeIn", c.fadeIn);
    o->setProperty ("fadeOut", c.fadeOut);
    o->setProperty ("pitch", c.pitch);
    o->setProperty ("fine", (double)c.fine);
    o->setProperty ("editVolume", (double)c.editVolume);
    o->setProperty ("editAttack", (double)c.editAttack);
    o->setProperty ("editDecay", (double)c.editDecay);
    o->setProperty ("editRelease", (double)c.editRelease);
    o->setProperty ("editSustain", (double)c.editSustain);
    o->setProperty ("editLength", (double)c.editLength);
    o->setProperty ("editLow", (double)c.editLow);
    o->setProperty ("editHigh", (double)c.editHigh);
    o->setProperty ("editPan", (double)c.editPan);
    o->setProperty ("editWidth", (double)c.editWidth);
    // Both keys are written only while the edit is off. The reader takes a missing editOff as
    // false and then leaves the stash empty.
    if (c.editOff)
    {
        o->setProperty ("editOff", true);
        o->setProperty ("editStash", c.editStash);
    }
    o->setProperty ("editReverse", c.editReverse);
    o->setProperty ("kind", c.kind);
    writeClipMetaEdits (*o, c);
    o->setProperty ("pageUrl", c.pageUrl);
    o->setProperty ("pageTitle", c.pageTitle);
    o->setProperty ("description", c.description);
    o->setProperty ("fileTags", fileTagsToVar (c.fileTags));
    o->setProperty ("savedFile", c.savedFile);
    o->setProperty ("cropStart", c.cropStart);
    o->setProperty ("cropEnd", c.cropEnd);
    o->setProperty ("bpm", c.bpm);
    o->setProperty ("key", c.key);
    o->setProperty ("analysisDetailed", c.analysisDetailed);
    o->setProperty ("bitDepth", c.bitDepth);
    o->setProperty ("bitFloat", c.bitFloat);
    // Zero is left out, since a missing key reads back as 0.
    if (c.speakerMask != 0)
        o->setProperty ("speakers", (int)c.speakerMask);
    // Only the file name is stored, without its folder, because the name is looked up inside the
    // session folder on loading.
    o->setProperty ("session", c.sessionFile == juce::File() ? juce::String() : c.sessionFile.getFileName());
    return result;
}

juce::String clipListText (const juce::Array<juce::var>& clipObjects)
{
    auto* root = new juce::DynamicObject();
    juce::var holder (root);
    // ClipListFile::save reuses stored entries only from a list whose version is at least this
    // one.
    root->setProperty ("version", clipListVersion);
    root->setProperty ("clips", clipObjects);
    return jsonfield::crlfJsonText (holder);
}

// The id, savedFile and session keys are not read here, and crop, tempo and key wait for the two
// functions below.
void readClipFields (const juce::DynamicObject& o, ClipRecord& c)
{
    c.name = o.getProperty (jsonfield::key ("name")).toString().trim();
    // The presence check is needed besides the empty one, because an undefined var turns into the
    // text "undefined".
    if (!isPresent (o, jsonfield::key ("name")) || c.name.isEmpty())
        c.name = "clip";
    c.nameEdited = readBool (o, jsonfield::key ("nameEdited"));
    c.normalize = readBool (o, jsonfield::key ("normalize"));
    c.mono = readBool (o, jsonfield::key ("mono"));
    c.spread = readBool (o, jsonfield::key ("spread"));
    c.dither = readInt (o, jsonfield::key ("dither"), 0, 3);
    c.eqLow = readFloat (o, jsonfield::key ("eqLow"), 0.0f, 500.0f);
    c.eqHigh = readFloat (o, jsonfield::key ("eqHigh"), 0.0f, 14000.0f);
    // A missing key means curve 1, where readInt alone would give 0.
    c.eqCurve = o.hasProperty (jsonfield::key ("eqCurve")) ? readInt (o, jsonfield::key ("eqCurve"), 0, 2) : 1;
    // A fresh record supplies the device settings for missing keys, so nothing already in c serves
    // as a default.
    const ClipRecord defaults;
    readDeviceJson (o, c.devices, ChainDevice::eq, DeviceJsonForm::clip, WhenMissing::fallback, defaults.devices);

    readClipEqDynamics (o, c);
    readClipFx (o, c);
    readDeviceJson (o, c.devices, ChainDevice::glitch, DeviceJsonForm::clip, WhenMissing::fallback, defaults.devices);
    // Runs after the eq, effect and glitch settings are read but before the stored dynamics device
    // is, so keep its place in this order.
    upgradeLoadedMode (c);
    readDeviceJson (o, c.devices, ChainDevice::dynamics, DeviceJsonForm::clip, WhenMissing::fallback, defaults.devices);

    c.loop = readBool (o, jsonfield::key ("loop"));
    // Only negative fades are changed, to 0. There is no upper limit, as the length of the sound
    // need not be known yet.
    c.fadeIn = std::max (
        0, readInt (o, jsonfield::key ("fadeIn"), std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    c.fadeOut = std::max (
        0, readInt (o, jsonfield::key ("fadeOut"), std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    c.pitch = readInt (o, jsonfield::key ("pitch"), -24, 24);
    c.fine = readFloat (o, jsonfield::key ("fine"), -100.0f, 100.0f);
    // From here on a missing key must give the neutral value, which is not always 0: without the
    // fallback, a clip with no editVolume key would read as volume 0 instead of 1.
    c.editVolume = readFloatOr (o, jsonfield::key ("editVolume"), 0.0f, 1.0f, 1.0f);
    c.editDecay = readFloatOr (o, jsonfield::key ("editDecay"), 0.0f, 2.0f, 0.0f);
    c.editAttack = readFloatOr (o, jsonfield::key ("editAttack"), 0.0f, 2.0f, 0.0f);
    c.editRelease = readFloatOr (o, jsonfield::key ("editRelease"), 0.0f, 2.0f, 0.0f);
    c.editSustain = readFloatOr (o, jsonfield::key ("editSustain"), 0.0f, 1.0f, 1.0f);
    // The floor keeps the length above zero: a stored 0.01 becomes 0.05, while a missing key gives
    // the full 1.
    c.editLength = readFloatOr (o, jsonfield::key ("editLength"), 0.05f, 1.0f, 1.0f);
    c.editLow = readFloatOr (o, jsonfield::key ("editLow"), 0.0f, 1.0f, 0.0f);
    c.editHigh = readFloatOr (o, jsonfield::key ("editHigh"), 0.0f, 1.0f, 0.0f);
    c.editPan = readFloatOr (o, jsonfield::key ("editPan"), -1.0f, 1.0f, 0.0f);
    c.editWidth = readFloatOr (o, jsonfield::key ("editWidth"), 0.0f, 2.0f, 1.0f);
    c.editOff = o.hasProperty (jsonfield::key ("editOff")) && readBool (o, jsonfield::key ("editOff"));
    c.editStash = c.editOff ? readText (o, jsonfield::key ("editStash")) : juce::String();
    c.editReverse = readBool (o, jsonfield::key ("editReverse"));
    c.kind = readText (o, jsonfield::key ("kind"));

    readClipMetaEdits (o, c);

    c.pageUrl = readText (o, jsonfield::key ("pageUrl"));
    c.pageTitle = readText (o, jsonfield::key ("pageTitle"));
    c.description = readText (o, jsonfield::key ("description"));
    // Relies on the name having been settled above, including its "clip" default.
    if (c.description.isEmpty())
        c.description = c.name;
    c.fileTags = fileTagsFromVar (o.getProperty (jsonfield::key ("fileTags")));
    c.bitDepth =
        readInt (o, jsonfield::key ("bitDepth"), std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    c.bitFloat = readBool (o, jsonfield::key ("bitFloat"));
    // The upper bound is 262143, the lowest 18 bits set. The lower bound of 0 keeps a negative
    // number from becoming a huge mask in the unsigned cast.
    c.speakerMask = (juce::uint32)readInt (o, jsonfield::key ("speakers"), 0, (1 << 18) - 1);
}

void readClipCrop (const juce::DynamicObject& o, ClipRecord& c)
{
    const int frames = clipAudioLength (c);
    constexpr int lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
    int start = std::max (0, readInt (o, jsonfield::key ("cropStart"), lo, hi));
    int end = readInt (o, jsonfield::key ("cropEnd"), lo, hi);
    // The end is exclusive. With 1000 frames, a stored 200 to 5000 becomes 200 to 1000, and an end
    // of -1 also means 1000.
    if (end < 0 || end > frames)
        end = frames;
    // An empty or reversed crop falls back to the whole sound: 200 to 100 gives 0 to 1000, and so
    // do missing keys, which read as 0 to 0. Both values are already non-negative, so the
    // subtraction cannot overflow.
    if (end - start < 1)
    {
        start = 0;
        end = frames;
    }
    c.cropStart = start;
    c.cropEnd = end;
    c.lengthSeconds = c.sampleRate > 0.0 ? (end - start) / c.sampleRate : 0.0;
    // Comes last, once the crop and length it follows from are in place.
    reclassClip (c);
}

bool readClipAnalysis (const juce::DynamicObject& o, ClipRecord& c, const std::function<void (ClipRecord&)>& quickRead,
                       const std::function<void (ClipRecord&)>& rebuildInfoRows)
{
    const auto storedBpm = [&o]
    {
        const double bpm = readNumber (o, jsonfield::key ("bpm"));
        // 0 stands for no tempo. 40 and 240 themselves are kept, and 250 becomes 0. The finite
        // check is needed because NaN fails both comparisons and would pass as a tempo.
        return (!std::isfinite (bpm) || bpm < 40.0 || bpm > 240.0) ? 0.0 : bpm;
    };
    // A full reading is taken as stored and quickRead is not called, so it cannot replace the
    // values. False tells the caller that no further reading is due.
    if (readBool (o, jsonfield::key ("analysisDetailed")))
    {
        c.analysisDetailed = true;
        c.bpm = storedBpm();
        c.key = readText (o, jsonfield::key ("key"));
        if (rebuildInfoRows)
            rebuildInfoRows (c);
        return false;
    }
    // What the user typed is theirs whether or not a full reading ever came back.
    c.analysisDetailed = false;
    // Values the user did not type are cleared rather than restored, leaving them for the quick
    // reading below.
    c.bpm = c.bpmEdited ? storedBpm() : 0.0;
    c.key = c.keyEdited ? readText (o, jsonfield::key ("key")) : juce::String();
    // Just one of the two callbacks runs, and either may be empty. The rows are rebuilt directly
    // only when there is no quick reading.
    if (quickRead)
        quickRead (c);
    else if (rebuildInfoRows)
        rebuildInfoRows (c);
    // With both values typed, a full reading has nothing left to supply. With only the tempo typed
    // the key is still wanted, so the result is true if the clip can be analyzed.
    return canAnalyzeClip (c) && !(c.bpmEdited && c.keyEdited);
}
