// The synth's undo steps: whole-state snapshots, and the brackets that make one gesture one step.
#include "keys/keyboard-synth.h"

#include <cmath>

// Decides whether a gesture changed anything. Levels within 0.0001 count as equal, so 0.75 and
// 0.75005 match while 0.75 and 0.751 do not. The sample is compared by pointer, not by content,
// and notes by position, so the same notes in another order differ. The size tests must come
// before the loops, which index both lists by a's size.
bool KeyboardSynth::Snapshot::equals (const Snapshot& a, const Snapshot& b)
{
    if (a.tone != b.tone || a.keysOctave != b.keysOctave || a.octaves != b.octaves || a.loop != b.loop ||
        a.grid != b.grid || a.sampleBuffer != b.sampleBuffer || a.sampleName != b.sampleName ||
        !a.settings.equals (b.settings) || std::fabs (a.keysLevel - b.keysLevel) > 1.0e-4f ||
        std::fabs (a.rollLevel - b.rollLevel) > 1.0e-4f || std::fabs (a.sampleRate - b.sampleRate) > 0.1 ||
        a.notes.size() != b.notes.size() || a.transposeDots.size() != b.transposeDots.size())
        return false;
    for (size_t i = 0; i < a.notes.size(); ++i)
        if (!a.notes[i].sameNote (b.notes[i]) || a.notes[i].velocity != b.notes[i].velocity)
            return false;
    for (size_t i = 0; i < a.transposeDots.size(); ++i)
        if (std::fabs (a.transposeDots[i].bar - b.transposeDots[i].bar) > 1.0e-6 ||
            a.transposeDots[i].semitones != b.transposeDots[i].semitones)
            return false;
    return true;
}

KeyboardSynth::Snapshot KeyboardSynth::takeSnapshot() const
{
    Snapshot s;
    s.keysLevel = player.keysLevel.load();
    s.rollLevel = player.rollLevel.load();
    s.tone = tone;
    s.keysOctave = keysOctave;
    s.octaves = octaves;
    s.settings = settings;
    s.loop = loop;
    // 128 stands for the free grid; restoreSnapshot encodes the present grid the same way before
    // comparing.
    s.grid = freeGrid ? 128 : rollGrid;
    s.notes = notes;
    s.transposeDots = dots;
    s.sampleBuffer = sampleBuffer;
    s.sampleRate = sampleRate;
    s.sampleName = sampleName;
    return s;
}

void KeyboardSynth::restoreSnapshot (const Snapshot& s)
{
    // While set, beginChange and endChange do nothing and performChange just runs its edit, so a
    // restore never reports itself as a new change.
    restoring = true;
    player.keysLevel.store (s.keysLevel);
    player.rollLevel.store (s.rollLevel);
    tone = s.tone;
    keysOctave = s.keysOctave;
    octaves = juce::jlimit (1, 4, s.octaves);
    settings = s.settings;
    settings.clamp();
    loop = s.loop;
    sampleBuffer = s.sampleBuffer;
    sampleRate = s.sampleRate;
    sampleName = s.sampleName;
    notes = s.notes;
    dots = s.transposeDots;
    publishSound();
    const int current = freeGrid ? 128 : rollGrid;
    if (current != s.grid)
    {
        // Passes false for rescaling because the restored notes already count in the snapshot's
        // grid.
        setMeterAndGrid (meterBeats, meterUnit, s.grid, false);
        if (onGridChanged)
            onGridChanged (freeGrid ? 128 : rollGrid);
    }
    restoring = false;
    saveRollJson();
    refreshPanels();
}

void KeyboardSynth::beginChange()
{
    if (restoring)
        return;
    // Only the outermost bracket takes the snapshot; a nested one, going from depth 1 to 2, keeps
    // the first.
    if (changeDepth++ == 0)
        beforeChange = takeSnapshot();
}

void KeyboardSynth::endChange()
{
    if (restoring || changeDepth == 0)
        return;
    // The depth drops even when onChange is unset. The callback receives the state before the
    // gesture, which is what an undo restores.
    if (--changeDepth == 0 && onChange)
    {
        const auto now = takeSnapshot();
        if (!Snapshot::equals (now, beforeChange))
            onChange (beforeChange);
    }
}

void KeyboardSynth::performChange (const std::function<void()>& edit)
{
    if (restoring)
    {
        edit();
        return;
    }
    beginChange();
    edit();
    endChange();
}
