#include "clips/clip-snapshot.h"

#include <cmath>

namespace
{
template <typename From, typename To> void copyEqPoints (const From& from, To& to)
{
    for (int i = 0; i < 8; ++i)
    {
        to.eqPointOn[i] = from.eqPointOn[i];
        to.eqPointType[i] = from.eqPointType[i];
        to.eqPointHz[i] = from.eqPointHz[i];
        to.eqPointDb[i] = from.eqPointDb[i];
        to.eqPointQ[i] = from.eqPointQ[i];
        to.eqPointSlope[i] = from.eqPointSlope[i];
    }
}

template <typename From, typename To> void copyScalars (const From& from, To& to, bool withId)
{
    const auto id = to.id;
#define TUNDREL_COPY_FIELD(type, field) to.field = from.field;
    TUNDREL_CLIP_SNAPSHOT_SCALARS (TUNDREL_COPY_FIELD)
#undef TUNDREL_COPY_FIELD
    if (!withId)
        to.id = id;
    copyEqPoints (from, to);
    to.fileTags = from.fileTags;
}

bool near (double a, double b, double tolerance)
{
    return std::abs (a - b) <= tolerance;
}

bool same (float a, float b)
{
    return a == b;
}
bool same (double a, double b)
{
    return a == b;
}
bool same (int a, int b)
{
    return a == b;
}
bool same (int64_t a, int64_t b)
{
    return a == b;
}
bool same (bool a, bool b)
{
    return a == b;
}
bool same (const juce::String& a, const juce::String& b)
{
    return a == b;
}
bool same (const ColorSettings& a, const ColorSettings& b)
{
    return a.equals (b);
}

// Device values that the panels round; the comparison allows their step.
double toleranceFor (const char* field)
{
    static const std::pair<const char*, double> tolerances[] = {
        {"limitThreshold", 0.01}, {"limitRelease", 0.01}, {"limitCeiling", 0.01},  {"limitGain", 0.01},
        {"driveAmount", 0.001},   {"driveFilter", 0.001}, {"driveMix", 0.001},     {"fxMix", 0.0001},
        {"fxA", 0.0001},          {"fxB", 0.0001},        {"fxReverbMix", 0.0001}, {"fxReverbA", 0.0001},
        {"fxReverbB", 0.0001},    {"fxDelayMix", 0.0001}, {"fxDelayA", 0.0001},    {"fxDelayB", 0.0001},
        {"fxChorusMix", 0.0001},  {"fxChorusA", 0.0001},  {"fxChorusB", 0.0001},
    };
    for (const auto& [name, tolerance] : tolerances)
        if (std::strcmp (name, field) == 0)
            return tolerance;
    return -1.0;
}

template <typename T> bool fieldMatches (const T& a, const T& b, const char* field)
{
    if constexpr (std::is_same_v<T, float>)
    {
        const double tolerance = toleranceFor (field);
        if (tolerance >= 0.0)
            return near (a, b, tolerance);
    }
    return same (a, b);
}
} // namespace

ClipSnapshot::ClipSnapshot()
{
    const ClipRecord defaults;
    copyScalars (defaults, *this, true);
}

ClipSnapshot makeClipSnapshot (const ClipRecord& clip)
{
    ClipSnapshot snapshot;
    copyScalars (clip, snapshot, true);
    snapshot.audio = clip.audio;
    snapshot.capturedMp3 = clip.capturedMp3;
    return snapshot;
}

void applyClipSnapshot (ClipRecord& clip, const ClipSnapshot& snapshot)
{
    copyScalars (snapshot, clip, false);

    if (snapshot.audio != nullptr && snapshot.audio != clip.audio)
    {
        clip.audio = snapshot.audio;
        clip.overview.clear();
        clip.livePeaks.clear();
        clip.sessionDirty = true;
        clip.channels = std::max (1, clip.audio->getNumChannels());
    }
    clip.capturedMp3 = snapshot.capturedMp3;
    ++clip.analysisTicket;
}

bool clipMatchesSnapshot (const ClipSnapshot& s, const ClipRecord& clip)
{
#define TUNDREL_MATCH_FIELD(type, field)                                                                               \
    if (!fieldMatches<type> (s.field, clip.field, #field))                                                             \
        return false;
    TUNDREL_CLIP_SNAPSHOT_SCALARS (TUNDREL_MATCH_FIELD)
#undef TUNDREL_MATCH_FIELD

    for (int i = 0; i < 8; ++i)
        if (s.eqPointOn[i] != clip.eqPointOn[i] || s.eqPointType[i] != clip.eqPointType[i] ||
            !near (s.eqPointHz[i], clip.eqPointHz[i], 0.05) || !near (s.eqPointDb[i], clip.eqPointDb[i], 0.01) ||
            !near (s.eqPointQ[i], clip.eqPointQ[i], 0.001) || s.eqPointSlope[i] != clip.eqPointSlope[i])
            return false;

    return sameStringEntries (s.fileTags, clip.fileTags) && s.audio == clip.audio && s.capturedMp3 == clip.capturedMp3;
}

void UndoHistory::push (UndoRecord record)
{
    undoStack.push_back (std::move (record));
    if (undoStack.size() > maxRecords)
        undoStack.erase (undoStack.begin());
    redoStack.clear();
}

bool UndoHistory::undo (std::vector<ClipRecord>& clips, juce::String& status)
{
    return step (undoStack, redoStack, clips, status, true);
}

bool UndoHistory::redo (std::vector<ClipRecord>& clips, juce::String& status)
{
    return step (redoStack, undoStack, clips, status, false);
}

bool UndoHistory::step (std::vector<UndoRecord>& from, std::vector<UndoRecord>& to, std::vector<ClipRecord>& clips,
                        juce::String& status, bool undoing)
{
    if (from.empty())
    {
        status = undoing ? "Nothing to undo." : "Nothing to redo.";
        return false;
    }

    auto record = std::move (from.back());
    from.pop_back();

    auto found =
        std::find_if (clips.begin(), clips.end(), [&] (const ClipRecord& c) { return c.id == record.clip.id; });
    if (found == clips.end())
    {
        status = record.clip.name + " is no longer in the list.";
        from.push_back (std::move (record));
        return false;
    }

    UndoRecord current;
    current.clip = makeClipSnapshot (*found);
    to.push_back (std::move (current));
    applyClipSnapshot (*found, record.clip);
    status = (undoing ? "Undid the change to " : "Redid the change to ") + found->name;
    return true;
}
