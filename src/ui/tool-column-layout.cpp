/*
 * Describes the tool column's device buttons as plain data and computes rectangles and sizes for
 * them and for some neighbouring controls, without touching a component. deviceButtonSlots
 * supplies the table, layoutDeviceButtons writes visibility and bounds into those slots, and
 * deviceButtonHint looks up hover text by module. Rows are lists of pointers into the caller's
 * vector, so a row can lose a button while its slot stays available for a later row. Table order
 * and exact button names both steer the result. The tempo row and clip table functions are
 * independent arithmetic.
 */
#include "ui/tool-column-layout.h"

#include "ui/module-table.h"

#include <algorithm>

namespace
{
// With two rows, the first nine table entries form the upper one and the next ten the lower.
// Entries from index 19 on are not placed, so adding, removing or moving a table entry may mean
// changing these two counts.
constexpr int firstRowCount = 9;
constexpr int shownCount = 19;
constexpr int gap = 8;
constexpr int margin = 8;
constexpr int rowHeight = 32;
constexpr int buttonHeight = 26;

// Adds both margins and a gap after each button, then takes the last gap back. Mixer and Tempo
// give 16 + 62 + 8 + 70 + 8 - 8 = 156; an empty row is just its 16 px of margins.
int rowWidth (const std::vector<DeviceButtonSlot*>& row)
{
    int total = 2 * margin;
    for (const auto* slot : row)
        total += slot->width + gap;
    return total - (row.empty() ? 0 : gap);
}

// Writes through the pointers into the caller's slots. Setting visible here is also how
// layoutDeviceButtons later knows which buttons already have a place.
void placeRow (const std::vector<DeviceButtonSlot*>& row, int y)
{
    int x = margin;
    for (auto* slot : row)
    {
        slot->visible = true;
        // Centres the button in its row: 26 px in 32 px leaves 3 px above and below.
        slot->bounds = {x, y + (rowHeight - buttonHeight) / 2, slot->width, buttonHeight};
        x += slot->width + gap;
    }
}

// Drops the named buttons, in this order, until the row fits.
void dropUntilFits (std::vector<DeviceButtonSlot*>& row, std::initializer_list<const char*> order, int columnWidth)
{
    // The width is tested before each removal, so a row that already fits loses nothing. Buttons
    // missing from the list stay even when they are too wide together: Mixer, Tempo and Tuner (226
    // px) in the upper row, Master (86 px) in the lower.
    for (const char* name : order)
    {
        if (rowWidth (row) <= columnWidth)
            return;
        // Comparing through juce::String matches the text; comparing the two char pointers would
        // only match addresses. Only the pointer leaves the row, the slot itself is untouched.
        row.erase (std::remove_if (row.begin(), row.end(),
                                   [name] (const DeviceButtonSlot* s) { return juce::String (s->name) == name; }),
                   row.end());
    }
}
} // namespace

std::vector<DeviceButtonSlot> deviceButtonSlots()
{
    struct Entry
    {
        const char* name;
        int module, width;
    };
    // This order is the left-to-right order on screen. The drop lists in layoutDeviceButtons match
    // these names as text, so a button renamed here must be renamed there too, or it is no longer
    // dropped from a narrow row.
    const Entry table[] = {
        {"Mixer", Module::mixer, 62},     {"Tempo", Module::tempo, 70},
        {"Tuner", Module::tuner, 62},     {"Spectrum", Module::spectrum, 86},
        {"Seq", Module::seq, 42},         {"Piano", Module::piano, 66},
        {"Drums", Module::drums, 62},     {"Sampler", Module::sampler, 78},
        {"Looper", Module::looper, 64},   {"Master", Module::master, 70},
        {"EQ", Module::eq, 42},           {"Dynamics", Module::dynamics, 96},
        {"FX", Module::fx, 42},           {"Edit", Module::edit, 48},
        {"Color", Module::color, 58},     {"Glitch", Module::glitch, 66},
        {"Vocoder", Module::vocoder, 84}, {"MIDI", Module::midi, 50},
        {"Filter", Module::filter, 56},   {"Synth", Module::synth, 62},
        {"Arrange", Module::arrange, 74},
    };
    std::vector<DeviceButtonSlot> slots;
    // Slots start hidden with empty bounds until layoutDeviceButtons runs. Their names point to
    // string literals, which live as long as the program, so they stay valid after the local table
    // is gone.
    for (const auto& e : table)
    {
        DeviceButtonSlot slot{e.name, e.module, e.width, false, {}};
        slots.push_back (slot);
    }
    return slots;
}

const char* deviceButtonHint (int module)
{
    switch (module)
    {
    case Module::tuner:
        return "Tuner for the selected clip. It opens on A, then moves to the note it hears. The line shows sharp or "
               "flat. 440 is the usual A. Auto-Tune tunes your microphone to a key and scale as you sing.";
    case Module::spectrum:
        return "Frequency spectrum. Clip shows the selected clip standing still; Live shows what is playing as it "
               "moves. The peak shows its note.";
    case Module::eq:
        return "EQ for the selected clip. Click a number to turn that filter on. With every number off, EQ is off. A "
               "dot shows only while it is on. Drag the dot to move frequency and gain. Filter chooses the shape. "
               "Slope is 12, 24, or 96 dB per octave for a low cut or high cut. 96 dB is a steep drop and does not "
               "raise the level. On a cut, gain is the level you keep, and Q only sharpens the corner. The name "
               "chooses Drums, Seq, Synth, Piano, Sampler, Looper, Vocoder, or a clip. Each one keeps its own EQ.";
    case Module::fx:
        return "Reverb, delay, and chorus for the selected clip. Each one can be on or off. Mix, size, time, and the "
               "other settings are circular knobs. Drag up or down. Reverb can be a room, hall, plate, or spring. "
               "Delay time is a note at the current tempo. Opens under the tempo row. The name chooses Drums, Seq, "
               "Synth, Piano, Sampler, Looper, Vocoder, or a clip. Each one keeps its own FX.";
    case Module::glitch:
        return "Glitch. Stutter, Reverse, and Crush. Drag a clip onto the name, or open the name to choose Drums, Seq, "
               "Synth, Piano, Sampler, Looper, Vocoder, or a clip. Each one keeps its own settings. Gate and Glitch "
               "share settings when they point at the same target. The saved clip stays dry until you right-click it "
               "and choose Crop.";
    case Module::sampler:
        return "Sampler. Drop a sample in the box, or press Load. The piano plays it at different pitches. Level, "
               "start, tune, the envelope, cutoff, and filter angle shape it. Reverse plays it backwards. The piano "
               "roll can play this sample.";
    case Module::vocoder:
        return "Vocoder. The mic, the sequencer, or the piano roll speaks through the synth or the Sampler as you play "
               "it. The synth sits on C4 until you hold a note. Record prints Mic. Use headphones with a mic.";
    case Module::master:
        return "Master: the finished mix's last stage. Chain puts EQ, Dynamics, Color, Width, and a Limiter on the "
               "whole mix in the order you drag them; LUFS measures the loudness; Scope shows the stereo.";
    case Module::dynamics:
        return "Dynamics. Comp, Limit, and Gate share this button. Click one to turn it on. Click it again while it is "
               "showing to turn it off. None selected means Dynamics is off. Drag a clip onto the name, or open the "
               "name to choose Drums, Seq, Synth, Piano, Sampler, Looper, Vocoder, or a clip. Each one keeps its own "
               "settings. Gate and Glitch share settings when they point at the same target. The saved clip stays dry "
               "until you right-click it and choose Crop.";
    case Module::color:
        return "Color: Drive, Amp, Tape, and Exciter, each with its own On, in that order. The name chooses Drums, "
               "Seq, Synth, Piano, Sampler, Looper, Vocoder, or a clip. Each one keeps its own settings.";
    case Module::midi:
        return "MIDI. Arp plays the keys you hold as an arpeggio. Chord turns each key into a chord. Scale keeps every "
               "key in a key and scale, including the modes and your own. Map links the knobs, faders, and keys on a "
               "MIDI device to any knob or slider here.";
    case Module::looper:
        return "Looper. Pick 4, 8, 16, or 32 bars, then Rec records what you play into a layer. Each new Rec adds a "
               "layer on top, and every layer plays together. You can still drop a beat or a clip into the box to loop "
               "under your layers. The level is the Looper fader in Mixer.";
    case Module::arrange:
        return "Arrange. Eight tracks. Drop a clip on a track, then play. The levels are the track faders in Mixer.";
    case Module::mixer:
        return "Mixer. Out, In, browser, drums, sequencer, synth, piano, sampler, looper, vocoder, and the master. "
               "Desktop audio and Match browser volume are here.";
    case Module::filter:
        return "Filter. Drag the dot on the grid: across is the cutoff, up is the resonance. Low, high, band, or "
               "notch, from 6 to 24 dB. It can change everything you hear, the playing clip, or one instrument. Load a "
               "clip to play through it, and the record button records the output while you play with it.";
    case Module::drums:
        return "Drum rack. Drag a clip or drop a file onto a pad. Drag a loaded pad onto another pad to move the "
               "sample. The pad you left is empty. Left-click a pad to work on that sample. Right-click it, then Edit, "
               "opens Edit.";
    case Module::edit:
        return "Edit the sample you are working on. A drum pad, or a clip in the list. Dropping a clip on a pad leaves "
               "this closed. Right-click a pad, then Edit, opens it. The envelope has a dot for attack, decay, "
               "sustain, and release. Attack fades the start, Release fades the end, then Decay, Sustain, Length, and "
               "Pan. Volume and Transpose are spelled out. Start, end, and fades for a clip are on the wave.";
    case Module::seq:
        return "32-bar sequencer for the drum rack. The pen after the bar draws steps. Drag paints them on, or paints "
               "them off if you start on a lit step. Click the pen, or press B, for the normal cursor. The bars box "
               "sets how many bars are on screen, from 1 to 32. Each step is the same size. The first step of a bar is "
               "dark and the other steps are lighter. A hit is grey. Tempo sets the speed. The grid is separate from "
               "the piano roll. Rec writes pad hits onto the step that is playing. Bounce can mix every pad, bounce "
               "each pad, or write MIDI.";
    case Module::synth:
        return "Synth. One oscillator with saw, pulse, sub, and noise into a resonant 24 dB filter, with an envelope, "
               "LFO, portamento, and Mono or Poly voices. The pitch and mod wheels sit left of the keys. Presets "
               "include classic mono sounds and the ones you save. The level is the Synth fader in Mixer.";
    case Module::piano:
        return "Piano. The roll plays the Sampler: the keys on the left and Play sound the Sampler's sample. "
               "The pen after the bar draws one step. Click it again, or press B, then drag either edge of a note to "
               "resize it. Right-click removes a note. Headphones play a new note. Rec writes onto the piano while it "
               "plays. It shows 4 bars, and the bars box can show more, up to 32. The grid uses the same blocks as the "
               "sequencer: the first step of a bar is dark, the other steps are lighter, and a note is grey. Tempo "
               "sets the speed. The level is the Piano fader in Mixer. Bounce opens Bounce > Audio or Bounce > Midi.";
    // Module::tempo has no case and ends here, as does an unknown number, so the result is never
    // null.
    default:
        return "";
    }
}

// Computes everything afresh, so it can be called again for each new width. slots must hold at
// least the 19 shown entries in table order, because the indexing below does not check the size.
int layoutDeviceButtons (std::vector<DeviceButtonSlot>& slots, int columnWidth, int top)
{
    int allWidths = 0;
    // Clears the slots past the shown ones as well, which no later step touches. A visible flag
    // left from an earlier layout would make the wrapping loop below skip a button that has no
    // place yet.
    for (auto& slot : slots)
    {
        slot.visible = false;
        slot.bounds = {};
    }
    for (int i = 0; i < shownCount; ++i)
        allWidths += slots[(size_t)i].width;

    std::vector<DeviceButtonSlot*> first, second;
    for (int i = 0; i < shownCount; ++i)
        (i < firstRowCount ? first : second).push_back (&slots[(size_t)i]);

    // Counts 19 gaps although a row of 19 has only 18 between its buttons. The limit is therefore
    // 1204 + 152 + 16 = 1372, which is 8 px more than rowWidth gives for the full row.
    if (columnWidth >= allWidths + shownCount * gap + 2 * margin)
    {
        first.insert (first.end(), second.begin(), second.end());
        placeRow (first, top);
        return rowHeight;
    }

    // At 600 px the upper row measures 672 and loses Looper, which brings it to exactly 600. The
    // lower row measures 700 and loses Filter (636), then MIDI (578). Looper, MIDI and Filter then
    // share one further row of 202 px.
    dropUntilFits (first, {"Looper", "Sampler", "Drums", "Piano", "Seq", "Spectrum"}, columnWidth);
    dropUntilFits (second, {"Filter", "MIDI", "Vocoder", "Glitch", "Color", "Edit", "FX", "Dynamics", "EQ"},
                   columnWidth);
    // Both rows have to be placed before the loop below, which takes every shown slot that is
    // still not visible as left over.
    placeRow (first, top);
    placeRow (second, top + rowHeight + 2);

    // A button left off both rows still opens (and closes) its module: the rest wrap onto more
    // rows in table order.
    std::vector<std::vector<DeviceButtonSlot*>> more;
    for (int i = 0; i < shownCount; ++i)
    {
        auto* slot = &slots[(size_t)i];
        if (slot->visible)
            continue;
        // The sum is the row's width with this button added. The button is pushed in either case,
        // so one that is wider than the column gets a row of its own instead of being lost.
        if (more.empty() || (!more.back().empty() && rowWidth (more.back()) + gap + slot->width > columnWidth))
            more.emplace_back();
        more.back().push_back (slot);
    }
    int y = top + 2 * (rowHeight + 2);
    for (const auto& row : more)
    {
        placeRow (row, y);
        y += rowHeight + 2;
    }
    // y already includes the 2 px spacing after the last row, which is taken off again. Without
    // further rows the result is 32 + 2 + 32 = 66, with one it is 100.
    return y - top - 2;
}

TempoRowLayout layoutTempoRow (juce::Rectangle<int> section, int countInWidth, int recordingTickWidth)
{
    // The results are relative to the section's own top-left corner, not to its parent. A 300 x 48
    // section leaves a row of 284 x 32 at (8, 8).
    auto row = section.withZeroOrigin().reduced (8);
    // Hides the 32 px constant of the same name. Here it is the height of this row, and it also
    // serves as the metronome's width to make that control square.
    const int rowHeight = row.getHeight();
    // Each call cuts a piece off the left of row, so the order of the calls is the order on
    // screen, and calls whose result is ignored are the gaps. The width is limited to what is
    // left: in a 300 x 48 section 280 px are used before the count-in, which gets at most 4 px,
    // and the recording tick gets none.
    const auto take = [&row] (int width) { return row.removeFromLeft (juce::jlimit (0, row.getWidth(), width)); };

    TempoRowLayout r;
    r.tempoBox = take (52);
    take (8);
    r.tapButton = take (48);
    take (10);
    r.metronome = take (rowHeight);
    take (16);
    r.beats = take (40);
    r.slash = take (14);
    r.unit = take (40);
    take (20);
    r.countIn = take (countInWidth);
    take (16);
    r.recordingTick = take (recordingTickWidth);
    return r;
}

int clipTableMinimumHeight (int rowCount, int rowHeight, int headerHeight)
{
    if (rowCount <= 0)
        return headerHeight;
    // With 24 px rows and a 28 px header, two rows need 76 px and get just that, while ten rows
    // stop at 124 instead of 268.
    return std::min (std::max (120, 4 * rowHeight + headerHeight), headerHeight + rowCount * rowHeight);
}

int fillingLastColumnWidth (int tableWidth, int scrollBarWidth, int outline, int otherVisibleColumns)
{
    // A 700 px table with a 10 px scroll bar, 1 px outlines and 400 px of other columns gives 288.
    // At 560 px the remainder is 148, so 200 wins and the columns together are wider than the
    // space inside the table.
    return std::max (200, tableWidth - scrollBarWidth - 2 * outline - otherVisibleColumns);
}
