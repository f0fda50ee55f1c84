/*
 * Turns the master chain's settings into text and back, fills a block with the defaults of a mode,
 * and reorders blocks. The text nests three separators: '|' between fields, ':' between the parts
 * of a field and ';' between a block's values. Parsing starts from the defaults and overwrites
 * what it recognises, so writeMasterChain and parseMasterSettings must agree on the number and
 * order of parts.
 */
#include "fx/master-chain-settings.h"

#include "fx/settings-text.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

using namespace settingsText;

namespace
{
// Splits keeping empty pieces, and gives one empty piece for an empty text.
juce::StringArray splitAll (const juce::String& text, juce::juce_wchar separator)
{
    auto pieces = split (text, separator);
    if (pieces.isEmpty())
        pieces.add ({});
    return pieces;
}

// Strict on purpose of the format: a piece such as "true" or an empty one reads as off.
bool isOn (const juce::String& piece)
{
    return piece == "1";
}
} // namespace

MasterSettings parseMasterSettings (const juce::String& text)
{
    MasterSettings m;
    const auto fields = splitAll (text, '|');
    if (fields.size() < 3 || fields[0] != "chain2")
        return m;

    m.on = isOn (fields[1]);
    m.lufsTarget = clampField (fields[2], -30.0f, -6.0f);

    // A field is told apart by its number of parts, so the imager may stand anywhere among the
    // blocks without using up a slot index. Fields of another shape are skipped.
    for (int i = 3; i < fields.size(); ++i)
    {
        const auto pieces = splitAll (fields[i], ':');
        if (pieces.size() == 7 && pieces[0] == "img")
        {
            auto& im = m.imager;
            im.on = isOn (pieces[1]);
            im.width = clampField (pieces[2], 0.0f, 2.0f);
            im.stereoize = isOn (pieces[3]);
            im.amount = clampField (pieces[4], 0.0f, 1.0f);
            im.delayMs = clampField (pieces[5], 1.0f, 20.0f);
            im.mode = clampIntField (pieces[6], 0, 1);
        }
        else if (pieces.size() == 3)
        {
            // Further blocks are dropped, but the loop goes on because an imager field may still
            // follow.
            if (m.slotCount >= 8)
                continue;
            auto& slot = m.slots[m.slotCount++];
            slot = ChainSlot();
            slot.kind = clampIntField (pieces[0], 0, 5);
            slot.on = isOn (pieces[1]);
            const auto values = splitAll (pieces[2], ';');
            // Values are kept as written (the engine clamps), but never as infinity or NaN.
            for (int v = 0; v < 12; ++v)
                slot.values[v] = v < values.size() ? (float)juce::jlimit (-1.0e9, 1.0e9, readNumber (values[v])) : 0.0f;
        }
    }
    return m;
}

juce::String writeMasterChain (const MasterSettings& m)
{
    juce::StringArray fields{"chain2", flag (m.on), general (m.lufsTarget)};
    const auto& im = m.imager;
    fields.add ("img:" + flag (im.on) + ":" + general (im.width) + ":" + flag (im.stereoize) + ":" +
                general (im.amount) + ":" + general (im.delayMs) + ":" + juce::String (im.mode));
    for (int i = 0; i < juce::jlimit (0, 8, m.slotCount); ++i)
    {
        const auto& s = m.slots[i];
        juce::StringArray values;
        for (auto v : s.values)
            values.add (general (v));
        fields.add (juce::String (s.kind) + ":" + flag (s.on) + ":" + values.joinIntoString (";"));
    }
    return fields.joinIntoString ("|");
}

namespace
{
// There is no bounds check, so a list may hold at most twelve values; a shorter one leaves zeros
// behind it.
void fill (ChainSlot& slot, std::initializer_list<float> values) noexcept
{
    std::fill (std::begin (slot.values), std::end (slot.values), 0.0f);
    int i = 0;
    for (auto v : values)
        slot.values[i++] = v;
}

int roundedMode (float v, int hi) noexcept
{
    return juce::jlimit (0, hi, (int)std::lround (v));
}
} // namespace

// A negative mode leaves all twelve values at zero, and one above 3 counts as 3. Mode 1 has no
// list of its own, so it keeps zeros after the mode number.
void ChainSlot::setDynamicsMode (int mode) noexcept
{
    fill (*this, {});
    if (mode < 0)
        return;
    mode = std::min (mode, 3);
    if (mode == 0)
        fill (*this, {0.0f, -18.0f, 2.0f, 20.0f, 150.0f});
    else if (mode == 2)
        fill (*this, {2.0f, -30.0f, 6000.0f, 6.0f});
    else if (mode == 3)
        fill (*this, {3.0f, -50.0f, 0.0f, 2.0f, 120.0f});
    values[0] = (float)mode;
}

void ChainSlot::setColorMode (int mode) noexcept
{
    if (mode == 0)
        fill (*this, {0.0f, 0.4f, 0.5f, 0.5f, 0.5f, 0.0f, 2.0f, 1.0f});
    else if (mode == 1)
        fill (*this, {1.0f, 0.3f, 0.5f, 0.2f});
    else if (mode == 3)
        fill (*this, {3.0f, 0.47f, 0.35f, 0.7f, 1.0f, 0.0f, 0.0f});
    else
        fill (*this, {0.0f, 0.3f, 3500.0f});
    // Needed for the last list above, which serves mode 2 and any other number but starts with 0.
    values[0] = (float)mode;
}

// A negative mode is stored as 0 but without that mode's own second and third values: -1 begins 0,
// 0, 0.2, while 0 begins 0, 1, 0.15.
void ChainSlot::setFxMode (int mode) noexcept
{
    const int m = juce::jlimit (0, 2, mode);
    fill (*this, {(float)m, m == 0 && mode >= 0 ? 1.0f : 0.0f, m == 0 && mode >= 0 ? 0.15f : 0.2f, 0.55f, 0.35f, 0.12f,
                  0.45f, 0.2f, 1.0f, 0.35f, m == 1 ? 1.0f : 0.0f, 0.62f});
}

int ChainSlot::dynamicsMode() const noexcept
{
    return roundedMode (values[0], 3);
}

void MasterSettings::moveSlot (int from, int to) noexcept
{
    if (from == to || from < 0 || to < 0 || from >= slotCount || to >= slotCount || slotCount > 8)
        return;
    // Copied first, because the shift overwrites its place. Moving 0 to 2 in A B C D gives B C A
    // D. The ranges overlap, so a move towards the front has to copy from the back.
    const ChainSlot moving = slots[from];
    if (from < to)
        std::copy (slots + from + 1, slots + to + 1, slots + from);
    else
        std::copy_backward (slots + to, slots + from, slots + from + 1);
    slots[to] = moving;
}
