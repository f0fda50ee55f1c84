/*
 * Builds the built-in chains and new blocks, names blocks, and converts the saved presets to and
 * from text. Each block is a kind plus a row of numbers whose meaning depends on that kind and,
 * for kinds 1, 2 and 5, on the mode in the first number.
 */
#include "master/chain-presets.h"

namespace
{
ChainSlot block (int kind, std::initializer_list<float> values)
{
    ChainSlot slot;
    slot.kind = kind;
    slot.on = true;
    int i = 0;
    // Fills from value 1 on; values past the list keep what a new ChainSlot holds. Nothing checks
    // the length, so a list must fit the array.
    for (auto v : values)
        slot.values[i++] = v;
    return slot;
}

ChainPreset preset (const char* name, float target, std::initializer_list<ChainSlot> blocks)
{
    ChainPreset p;
    p.name = name;
    p.settings.on = true;
    p.settings.lufsTarget = target;
    // slotCount is both the write position and the final count, so the blocks keep the order of
    // the list.
    for (const auto& b : blocks)
        p.settings.slots[p.settings.slotCount++] = b;
    return p;
}

int roundedClamp (float v, int lo, int hi)
{
    return juce::jlimit (lo, hi, (int)std::lround (v));
}
} // namespace

std::vector<ChainPreset> masterChainPresets()
{
    const auto limiter = [] (float push, float ceiling) { return block (4, {push, ceiling}); };
    const auto multiband = [] (float low, float mid, float high) {
        // The leading 1 picks the multiband mode. The next five numbers fill values 2 to 6, only
        // so that the three amounts land in 7 to 9.
        return block (1, {1, -18, 2, 20, 150, 0, low, mid, high});
    };
    return {
        preset ("Clean", -14, {limiter (0, -1)}),
        preset ("Warm tape", -14, {block (2, {1, 0.35f, 0.6f, 0.15f}), multiband (0.3f, 0.2f, 0.15f), limiter (2, -1)}),
        preset ("Vintage", -14,
                {block (0, {0, 100, 0, 1000, 0.8f, -2, 8000}), block (2, {1, 0.45f, 0.5f, 0.5f}), block (3, {0.9f, 1}),
                 limiter (1.5f, -1)}),
        preset ("Loud", -9, {multiband (0.6f, 0.55f, 0.5f), block (2, {2, 0.25f, 4000}), limiter (6, -0.5f)}),
        preset ("Wide", -14, {block (3, {1.4f, 1}), limiter (1, -1)}),
        preset ("Podcast", -16,
                {block (0, {-3, 100, 0, 1000, 0.8f, 0, 8000}), multiband (0.2f, 0.5f, 0.3f), block (3, {0.6f, 0}),
                 limiter (3, -1)}),
    };
}

ChainSlot makeChainSlot (int kind)
{
    ChainSlot slot;
    slot.kind = juce::jlimit (0, 5, kind);
    slot.on = true;
    switch (slot.kind)
    {
    case 0:
        return block (0, {0, 100, 0, 1000, 0.8f, 0, 8000});
    case 1:
        slot.setDynamicsMode (0);
        break;
    case 2:
        slot.setColorMode (1);
        break;
    case 3:
        return block (3, {1});
    case 4:
        return block (4, {0, -1});
    default:
        slot.setFxMode (0);
        break;
    }
    return slot;
}

juce::String cleanPresetName (const juce::String& name)
{
    // A tab would end the name early when parsed and a line break would split the preset, so both
    // go before the name is stored.
    return name.removeCharacters ("\t\r\n").trim().substring (0, 48);
}

juce::String writeSavedPresetsText (const std::vector<SavedChainPreset>& presets)
{
    juce::StringArray lines;
    // Names are written as they are, so they must have been through cleanPresetName first.
    for (const auto& p : presets)
        lines.add (p.name + "\t" + p.text);
    return lines.joinIntoString ("\n");
}

std::vector<SavedChainPreset> parseSavedPresetsText (const juce::String& text)
{
    std::vector<SavedChainPreset> result;
    juce::StringArray lines;
    lines.addLines (text); // splits at LF, CR and CR LF
    for (const auto& line : lines)
    {
        const int tab = line.indexOfChar ('\t');
        if (tab < 0)
            continue;
        // Only the first tab splits; later ones stay in the text. An empty name is kept.
        result.push_back ({line.substring (0, tab), line.substring (tab + 1)});
    }
    return result;
}

juce::String chainBlockName (const ChainSlot& slot)
{
    static const char* fx[] = {"Reverb", "Delay", "Chorus"};
    static const char* color[] = {"Amp", "Tape", "Exciter", "Crush"};
    static const char* dynamics[] = {"Compressor", "Multiband", "De-esser", "Gate"};
    switch (slot.kind)
    {
    case 1:
        // Rounded and clamped so that a stray mode cannot index past the table: 7 gives Gate.
        return dynamics[roundedClamp (slot.values[0], 0, 3)];
    case 2:
        return color[roundedClamp (slot.values[0], 0, 3)];
    case 3:
        return "Width";
    case 4:
        return "Limiter";
    case 5:
        return fx[roundedClamp (slot.values[0], 0, 2)];
    default:
        return "EQ";
    }
}
