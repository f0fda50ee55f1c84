/*
 * Keeps the arrangement's data rules: which tracks play, how the model is stored as JSON and read
 * back, how track tools are switched and adjusted, and how some knob values are shown as text.
 * Reading replaces the regions, falls back on missing or non-finite numbers, and cuts beats and
 * track numbers to their range. Tool edits work on the model together with an editor state that
 * says which track, tool, band and slot is open. Nothing here saves or publishes, so callers act
 * on the returned text, flag or click result.
 */
#include "arrange/arrange-model.h"

#include "clips/device-json.h"
#include "platform/untrusted-input.h"

#include <algorithm>
#include <cmath>

namespace
{
// Beats beyond any arrangement a user can make; a larger stored number is cut to it.
constexpr double maxStoredBeat = 100000.0;

// A bool counts as a number, true being 1, but a string such as "3" does not and reads as the
// fallback.
bool isNumber (const juce::var& v)
{
    return v.isInt() || v.isInt64() || v.isDouble() || v.isBool();
}

// A number of the object: missing or not a number reads as fallback, a non-finite one too.
double number (const juce::var& object, const char* key, double fallback = 0.0)
{
    const auto& v = object[key];
    if (!isNumber (v))
        return fallback;
    const double d = (double)v;
    return std::isfinite (d) ? d : fallback;
}

int integer (const juce::var& object, const char* key, int fallback = 0)
{
    const double d = number (object, key, fallback);
    // The clamp comes before the cast because converting a double beyond int's range is undefined.
    // The cast drops the fraction, so 2.9 becomes 2.
    return (int)std::clamp (d, -2147483647.0, 2147483647.0);
}

bool has (const juce::var& object, const char* key)
{
    auto* o = object.getDynamicObject();
    return o != nullptr && o->hasProperty (key);
}

juce::var makeObject()
{
    return juce::var (new juce::DynamicObject());
}

void put (juce::var& object, const char* key, const juce::var& value)
{
    // The var must already hold an object, as those from makeObject do; there is no null check.
    object.getDynamicObject()->setProperty (key, value);
}

juce::var flagsToVar (const std::array<bool, ArrangeModel::numTracks>& flags)
{
    juce::Array<juce::var> a;
    for (bool f : flags)
        a.add (f);
    return a;
}

double roundHalfEven (double v)
{
    // In the default rounding mode ties go to the even number: 2.5 gives 2 and 3.5 gives 4.
    return std::nearbyint (v);
}

// The tool objects of a track, in the order they are written.
const std::pair<ChainDevice, const char*> toolObjects[] = {
    {ChainDevice::eq, "eq"},         {ChainDevice::fx, "fx"},         {ChainDevice::glitch, "glitch"},
    {ChainDevice::dynamics, "comp"}, {ChainDevice::limiter, "limit"}, {ChainDevice::drive, "drive"},
    {ChainDevice::arp, "arp"}};

// Builds one group per entry of toolObjects, under the name stored there. The fx group is made of
// its three slots, and the eq group gets its bands as an extra "points" array; readTools relies on
// the same names.
juce::var toolsToVar (const DeviceSettings& t)
{
    auto tool = makeObject();
    for (const auto& [device, name] : toolObjects)
    {
        auto group = makeObject();
        auto& o = *group.getDynamicObject();
        if (device == ChainDevice::fx)
        {
            put (group, "reverb", fxSlotToVar (t.fx.reverb));
            put (group, "delay", fxSlotToVar (t.fx.delay));
            put (group, "chorus", fxSlotToVar (t.fx.chorus));
        }
        else
            writeDeviceJson (o, t, device, DeviceJsonForm::track);
        if (device == ChainDevice::eq)
        {
            juce::Array<juce::var> points;
            for (const auto& b : t.eq.bands)
            {
                auto p = makeObject();
                writeRecordJson (*p.getDynamicObject(), b, eqBandFields(), DeviceJsonForm::track);
                points.add (p);
            }
            put (group, "points", points);
        }
        put (tool, name, group);
    }
    return tool;
}

// Reads what toolsToVar writes into existing settings. A tool other than fx whose object is
// missing is skipped and keeps its settings, as does an fx slot found in neither place.
void readTools (const juce::var& tool, DeviceSettings& t)
{
    const DeviceSettings defaults;
    for (const auto& [device, name] : toolObjects)
    {
        const auto* o = tool[name].getDynamicObject();
        if (device == ChainDevice::fx)
        {
            // The older form kept the slots in the tool object itself; "fx" wins when both are there.
            for (const auto& holder : {tool, tool["fx"]})
            {
                fxSlotFromVar (holder["reverb"], t.fx.reverb);
                fxSlotFromVar (holder["delay"], t.fx.delay);
                fxSlotFromVar (holder["chorus"], t.fx.chorus);
            }
            clampToRanges (t.fx.chorus, 2);
            continue;
        }
        if (o == nullptr)
            continue;
        readDeviceJson (*o, t, device, DeviceJsonForm::track, WhenMissing::zero, defaults);
        // At most eight points are read, in band order; this loop leaves bands without a point
        // alone and skips a point that is not an object.
        if (device == ChainDevice::eq)
            if (const auto* points = tool[name]["points"].getArray())
                for (int i = 0; i < std::min (8, points->size()); ++i)
                    if (const auto* p = points->getReference (i).getDynamicObject())
                        readRecordJson (*p, t.eq.bands[i], eqBandFields(), DeviceJsonForm::track, WhenMissing::zero,
                                        EqBand());
    }
}

bool validTrack (int track)
{
    return track >= 0 && track < ArrangeModel::numTracks;
}
} // namespace

juce::String trackToolName (ChainDevice tool)
{
    switch (tool)
    {
    case ChainDevice::eq:
        return "EQ";
    case ChainDevice::fx:
        return "FX";
    case ChainDevice::glitch:
        return "Glitch";
    case ChainDevice::dynamics:
        return "Comp";
    case ChainDevice::limiter:
        return "Limit";
    case ChainDevice::drive:
        return "Drive";
    case ChainDevice::arp:
        return "Arp";
    }
    return {};
}

// Mute wins over solo, so a track with both is silent. Once any track is soloed, the tracks
// without solo stop playing.
bool ArrangeModel::trackPlays (int track) const
{
    if (!validTrack (track) || trackMute[(size_t)track])
        return false;
    const bool anySolo = std::any_of (trackSolo.begin(), trackSolo.end(), [] (bool s) { return s; });
    return !anySolo || trackSolo[(size_t)track];
}

// Counted afresh on each call, so it stays right after regions are moved between tracks.
int ArrangeModel::regionCount (int track) const
{
    return (int)std::count_if (arrangeRegions.begin(), arrangeRegions.end(),
                               [track] (const ArrangeRegion& r) { return r.track == track; });
}

// Gives the index of the first match, which holds only until the region list changes.
int ArrangeModel::findRegion (const juce::String& id) const
{
    for (size_t i = 0; i < arrangeRegions.size(); ++i)
        if (arrangeRegions[i].id == id)
            return (int)i;
    return -1;
}

juce::String newArrangeRegionId()
{
    return "arr-" + juce::Uuid().toString().toLowerCase();
}

juce::var fxSlotToVar (const FxSlotSettings& slot)
{
    auto v = makeObject();
    writeRecordJson (*v.getDynamicObject(), slot, fxSlotFields(), DeviceJsonForm::track);
    put (v, "more", slot.toText());
    return v;
}

// A value that is not an object leaves the slot untouched, which lets readTools try two places in
// turn.
void fxSlotFromVar (const juce::var& value, FxSlotSettings& slot)
{
    const auto* o = value.getDynamicObject();
    if (o == nullptr)
        return;
    readRecordJson (*o, slot, fxSlotFields(), DeviceJsonForm::track, WhenMissing::zero, FxSlotSettings());
    // The text is parsed after the fields, so it has the last word on a value that both of them
    // set.
    if (has (value, "more"))
        slot.parseText (value["more"].toString());
}

// Appends to the list without clearing it; readArrangeText empties it beforehand.
void readArrangeRegions (const juce::var& array, std::vector<ArrangeRegion>& regions)
{
    const auto* items = array.getArray();
    if (items == nullptr)
        return;
    for (const auto& item : *items)
    {
        if (!item.isObject())
            continue;
        ArrangeRegion r;
        r.id = item["id"].toString();
        r.clip = item["clip"].toString();
        r.name = item["name"].toString();
        // A region needs an id to be found again and a clip to play, so one lacking either is
        // dropped, while a missing name is filled in.
        if (r.id.isEmpty() || r.clip.isEmpty())
            continue;
        if (r.name.isEmpty())
            r.name = "clip";
        // A stored track 12 becomes 7 and a missing one 0; a beat of -3 becomes 0.
        r.track = std::clamp (integer (item, "track"), 0, ArrangeModel::numTracks - 1);
        r.beat = std::clamp (number (item, "beat"), 0.0, maxStoredBeat);
        regions.push_back (r);
    }
}

void readTrackFlags (const juce::var& array, std::array<bool, ArrangeModel::numTracks>& flags)
{
    const auto* items = array.getArray();
    if (items == nullptr)
        return;
    for (int i = 0; i < std::min (items->size(), ArrangeModel::numTracks); ++i)
    {
        const auto& v = items->getReference (i);
        // An entry that is not a number or bool counts as off. Tracks beyond the end of a short
        // list keep their flags.
        flags[(size_t)i] = isNumber (v) && (bool)v;
    }
}

// Writes the regions, the four flag lists, the loop range and the tools. Track volumes and the
// loop switch are left out, so reading the text back does not change them.
juce::String arrangeToText (const ArrangeModel& model)
{
    auto root = makeObject();
    juce::Array<juce::var> regions;
    for (const auto& r : model.arrangeRegions)
    {
        auto v = makeObject();
        put (v, "id", r.id);
        put (v, "clip", r.clip);
        put (v, "name", r.name);
        put (v, "track", r.track);
        put (v, "beat", r.beat);
        regions.add (v);
    }
    put (root, "regions", regions);
    put (root, "mute", flagsToVar (model.trackMute));
    put (root, "solo", flagsToVar (model.trackSolo));
    put (root, "mono", flagsToVar (model.trackMono));
    put (root, "arm", flagsToVar (model.trackArm));
    put (root, "loopFrom", model.loopFrom);
    put (root, "loopTo", model.loopTo);
    juce::Array<juce::var> tools;
    for (const auto& t : model.trackTools)
        tools.add (toolsToVar (t));
    put (root, "tools", tools);
    return juce::JSON::toString (root, false, 15);
}

void readArrangeText (const juce::String& text, ArrangeModel& model)
{
    // Cleared before any check, so empty or unreadable text leaves no regions while the other
    // fields keep their values.
    model.arrangeRegions.clear();
    if (text.trim().isEmpty())
        return;
    juce::var root;
    if (parseUntrustedJson (text, root).failed())
        return;
    // A bare array is taken as the region list alone; flags, loop range and tools stay as they
    // are.
    if (root.isArray())
    {
        readArrangeRegions (root, model.arrangeRegions);
        return;
    }
    if (!root.isObject())
        return;

    readArrangeRegions (root["regions"], model.arrangeRegions);
    readTrackFlags (root["mute"], model.trackMute);
    readTrackFlags (root["solo"], model.trackSolo);
    readTrackFlags (root["mono"], model.trackMono);
    readTrackFlags (root["arm"], model.trackArm);
    model.loopFrom = std::clamp (number (root, "loopFrom"), 0.0, maxStoredBeat);
    model.loopTo = std::clamp (number (root, "loopTo"), 0.0, maxStoredBeat);

    if (const auto* tools = root["tools"].getArray())
        for (int i = 0; i < std::min (tools->size(), ArrangeModel::numTracks); ++i)
            if (tools->getReference (i).isObject())
                readTools (tools->getReference (i), model.trackTools[(size_t)i]);
}

// Switches a tool and returns the status sentence, or an empty text when the track or tool is not
// valid and nothing changed. The editor follows: switching on opens the tool, switching off leaves
// none open.
juce::String setTrackToolOn (ArrangeModel& model, ArrangeToolEditor& editor, int track, ChainDevice tool, bool on)
{
    if (!validTrack (track) || !isChainDevice ((int)tool))
        return {};
    auto& t = model.trackTools[(size_t)track];
    switch (tool)
    {
    case ChainDevice::eq:
        t.eq.on = on;
        // An EQ with every band off would do nothing, so the fourth band is switched on; bands
        // already on are left alone.
        if (on && std::none_of (std::begin (t.eq.bands), std::end (t.eq.bands), [] (const EqBand& b) { return b.on; }))
            t.eq.bands[3].on = true;
        break;
    case ChainDevice::fx:
        // FX is switched through its slots: off clears all three, and on keeps any slot already
        // on. With none on, the reverb starts with the values below.
        if (!on)
            t.fx.reverb.on = t.fx.delay.on = t.fx.chorus.on = false;
        else if (!t.fx.anySlotOn())
        {
            t.fx.reverb.on = true;
            t.fx.reverb.type = 0;
            t.fx.reverb.mix = 0.28f;
            t.fx.reverb.a = 0.55f;
            t.fx.reverb.b = 0.35f;
        }
        break;
    case ChainDevice::glitch:
        t.glitch.glitchOn = on;
        // A kind from 1 to 4 survives being switched off and on; anything else, such as 0, becomes
        // 1.
        if (on && (t.glitch.glitchKind < 1 || t.glitch.glitchKind > 4))
            t.glitch.glitchKind = 1;
        break;
    case ChainDevice::dynamics:
        t.comp.compOn = on;
        break;
    case ChainDevice::limiter:
        t.limiter.limitOn = on;
        break;
    case ChainDevice::drive:
        t.drive.driveOn = on;
        break;
    case ChainDevice::arp:
        t.arp.on = on;
        if (on)
        {
            // Settings outside their range are pulled in when the arp is switched on, so 0 octaves
            // becomes 1.
            t.arp.pattern = std::clamp (t.arp.pattern, 0, 7);
            t.arp.rate = std::clamp (t.arp.rate, 0, 5);
            t.arp.octaves = std::clamp (t.arp.octaves, 1, 4);
            t.arp.gate = clampFinite (t.arp.gate, 0.15f, 1.0f, 0.7f);
        }
        break;
    }
    editor.openToolTrack = track;
    editor.openTool = on ? std::optional<ChainDevice> (tool) : std::nullopt;
    // The wording follows the settings as they are after the change, not the on argument.
    return "Track " + juce::String (track + 1) + " " + trackToolName (tool) + (isDeviceOn (t, tool) ? " on." : " off.");
}

// The first click on a tool that is off switches it on and opens it, and the next one switches it
// off. A tool that is on but not open is only opened, so looking at its settings never turns it
// off.
ToolClick clickTrackTool (ArrangeModel& model, ArrangeToolEditor& editor, int track, ChainDevice tool,
                          juce::String& status)
{
    status = {};
    if (!validTrack (track) || !isChainDevice ((int)tool))
        return ToolClick::nothing;
    const bool on = isDeviceOn (model.trackTools[(size_t)track], tool);
    if (!on)
    {
        status = setTrackToolOn (model, editor, track, tool, true);
        return ToolClick::switched;
    }
    // Track and tool must both match: the same tool open on another track only moves the editor to
    // this one.
    if (editor.openToolTrack == track && editor.openTool == tool)
    {
        status = setTrackToolOn (model, editor, track, tool, false);
        return ToolClick::switched;
    }
    editor.openToolTrack = track;
    editor.openTool = tool;
    return ToolClick::opened;
}

// Returns false only when no valid track is open. An ignored value or parameter still gives true,
// so true does not prove that a setting changed.
bool setTrackToolValue (ArrangeModel& model, const ArrangeToolEditor& editor, int param, float value)
{
    if (!validTrack (editor.openToolTrack))
        return false;
    // A NaN or infinity is dropped here, before it can reach a setting.
    if (!std::isfinite (value))
        return true;
    auto& t = model.trackTools[(size_t)editor.openToolTrack];
    // For knobs with whole steps: in a range of 0 to 7, 2.5 gives 2 and 9 gives 7.
    const auto whole = [value] (int lo, int hi) { return std::clamp ((int)roundHalfEven (value), lo, hi); };
    if (!editor.openTool)
        return true;
    switch (*editor.openTool)
    {
    case ChainDevice::eq:
    {
        auto& b = t.eq.bands[std::clamp (editor.chosenEqBand, 0, 7)];
        // Frequency arrives as a knob position from 0 to 1 and is stored in hertz, so 0.5 becomes
        // about 632. The other two parameters are stored as given and limited by the clamp below.
        if (param == 0)
            b.hz = (float)eqNormToHz (value);
        else if (param == 1)
            b.db = value;
        else if (param == 2)
            b.q = value;
        clampToRanges (t, deviceBit (ChainDevice::eq));
        break;
    }
    case ChainDevice::fx:
    {
        // Slot 1 is the delay, 2 and above the chorus, and everything else the reverb.
        auto& s = editor.chosenFxSlot == 1 ? t.fx.delay : editor.chosenFxSlot >= 2 ? t.fx.chorus : t.fx.reverb;
        if (param == 0)
            s.mix = value;
        else if (param == 1)
            s.a = value;
        else if (param == 2)
            s.b = value;
        clampToRanges (s, &s == &t.fx.chorus ? 2 : 3);
        break;
    }
    case ChainDevice::glitch:
        if (param == 0)
            t.glitch.glitchA = value;
        else if (param == 1)
            t.glitch.glitchB = value;
        clampToRanges (t, deviceBit (ChainDevice::glitch));
        break;
    case ChainDevice::dynamics:
    {
        // The order of this list is the parameter numbering, so reordering it would connect knobs
        // to the wrong settings. Limiter and drive work the same way.
        float* fields[] = {&t.comp.compThreshold, &t.comp.compRatio, &t.comp.compAttack, &t.comp.compRelease,
                           &t.comp.compMakeup};
        if (param >= 0 && param < 5)
            *fields[param] = value;
        clampToRanges (t, deviceBit (ChainDevice::dynamics));
        break;
    }
    case ChainDevice::limiter:
    {
        float* fields[] = {&t.limiter.limitThreshold, &t.limiter.limitRelease, &t.limiter.limitCeiling};
        if (param >= 0 && param < 3)
            *fields[param] = value;
        clampToRanges (t, deviceBit (ChainDevice::limiter));
        break;
    }
    case ChainDevice::drive:
    {
        float* fields[] = {&t.drive.driveAmount, &t.drive.driveFilter, &t.drive.driveMix};
        if (param >= 0 && param < 3)
            *fields[param] = value;
        clampToRanges (t, deviceBit (ChainDevice::drive));
        break;
    }
    case ChainDevice::arp:
        if (param == 0)
            t.arp.pattern = whole (0, 7);
        else if (param == 1)
            t.arp.rate = whole (0, 5);
        else if (param == 2)
            t.arp.octaves = whole (1, 4);
        else if (param == 3)
            t.arp.gate = std::clamp (value, 0.15f, 1.0f);
        break;
    }
    return true;
}

bool clickEqTypeButton (ArrangeModel& model, const ArrangeToolEditor& editor)
{
    if (editor.openTool != ChainDevice::eq || !validTrack (editor.openToolTrack))
        return false;
    auto& eq = model.trackTools[(size_t)editor.openToolTrack].eq;
    auto& b = eq.bands[std::clamp (editor.chosenEqBand, 0, 7)];
    // Steps through types 0 to 5 and wraps, so 5 goes to 0; a negative type counts as 0 and goes
    // to 1.
    b.type = (std::max (0, b.type) + 1) % 6;
    // The band and the EQ are both switched on, so the new type takes effect even if either was
    // off.
    b.on = true;
    eq.on = true;
    return true;
}

// What button i means depends on the open tool: an EQ band, an FX slot or a glitch kind. False
// means that nothing changed, so the caller need not save.
bool clickToolModeButton (ArrangeModel& model, ArrangeToolEditor& editor, int i)
{
    if (!validTrack (editor.openToolTrack) || !editor.openTool)
        return false;
    auto& t = model.trackTools[(size_t)editor.openToolTrack];
    switch (*editor.openTool)
    {
    case ChainDevice::eq:
    {
        if (i < 0 || i > 7)
            return false;
        // Only the chosen band is switched off by a click; a band that is on but not chosen
        // becomes the chosen one and stays on. The EQ's own switch is left on even when its last
        // band goes off.
        if (i == editor.chosenEqBand && t.eq.bands[i].on)
            t.eq.bands[i].on = false;
        else
        {
            editor.chosenEqBand = i;
            t.eq.bands[i].on = true;
            t.eq.on = true;
        }
        return true;
    }
    case ChainDevice::fx:
    {
        if (i < 0 || i > 2)
            return false;
        auto& s = i == 1 ? t.fx.delay : i == 2 ? t.fx.chorus : t.fx.reverb;
        if (i == editor.chosenFxSlot && s.on)
            s.on = false;
        else
        {
            editor.chosenFxSlot = i;
            s.on = true;
            // A slot switched on with almost no mix would be inaudible, so it gets 0.28; a higher
            // mix is kept.
            if (s.mix <= 0.001f)
                s.mix = 0.28f;
        }
        return true;
    }
    case ChainDevice::glitch:
        if (i < 0 || i > 3)
            return false;
        // Buttons count from 0 and kinds from 1, so button 2 stands for kind 3. Clicking the
        // active kind switches glitch off but keeps the kind.
        if (t.glitch.glitchOn && t.glitch.glitchKind == i + 1)
            t.glitch.glitchOn = false;
        else
        {
            t.glitch.glitchOn = true;
            t.glitch.glitchKind = i + 1;
        }
        return true;
    default:
        return false;
    }
}

// Spreads 20 to 20000 Hz evenly by ratio: position 0 gives 20, one third 200, two thirds 2000 and
// 1 gives 20000. A non-finite position reads as 0.
double eqNormToHz (double position)
{
    const double v = std::isfinite (position) ? std::clamp (position, 0.0, 1.0) : 0.0;
    return 20.0 * std::pow (1000.0, v);
}

// The inverse of eqNormToHz: 200 Hz gives log(10) / log(1000), one third. A non-finite frequency
// is taken as 1000 Hz.
double eqHzToNorm (double hz)
{
    const double f = std::isfinite (hz) ? std::clamp (hz, 20.0, 20000.0) : 1000.0;
    // The outer clamp catches a rounding error that would put the result just outside 0 to 1.
    return std::clamp (std::log (f / 20.0) / std::log (1000.0), 0.0, 1.0);
}

juce::String formatEqFrequency (double position)
{
    const double f = eqNormToHz (position);
    // One decimal is shown below 10 kHz and none from there up: 2000 Hz reads "2.0k" and 12600 Hz
    // reads "13k".
    if (f >= 1000.0)
        return f < 10000.0 ? juce::String (f / 1000.0, 1) + "k" : juce::String (juce::roundToInt (f / 1000.0)) + "k";
    return juce::String (juce::roundToInt (f));
}

juce::String formatTwoDecimals (double value)
{
    double r = std::nearbyint (value * 100.0) / 100.0;
    // Negative zero compares equal to 0 and is replaced, so -0.004 shows as "0.00" without a minus
    // sign. Non-finite values show the same.
    if (r == 0.0 || !std::isfinite (r))
        r = 0.0;
    return juce::String (r, 2);
}

// Switches to seconds from 1000 ms up: 250 gives "250 ms" and 1250 gives "1.25 s".
juce::String formatMillisecondsText (double ms)
{
    if (ms >= 1000.0)
        return juce::String (ms / 1000.0, 2) + " s";
    return juce::String (juce::roundToInt (ms)) + " ms";
}
