/*
 * Turns synth settings into patch text or TFI bytes, and takes the patch value back out of a text.
 * Saving wraps the settings in a small JSON object and hands the text to the atomic writer;
 * reading stops at a juce::var, which the caller turns into settings. The functions share no
 * state, so each works from its arguments alone.
 */
#include "keys/patch-files.h"

#include "app/atomic-file.h"
#include "app/json-fields.h"
#include "platform/untrusted-input.h"

juce::String patchFileText (const KeyboardSettings& settings)
{
    auto* o = new juce::DynamicObject();
    // The var holds a reference to the new object and frees it on return; the raw pointer is only
    // for filling it in.
    const juce::var file (o);
    o->setProperty ("format", "Tundrel synth patch");
    o->setProperty ("version", 1);
    o->setProperty ("patch", settings.toVar());
    return jsonfield::crlfJsonText (file);
}

bool writePatchFile (const juce::File& file, const KeyboardSettings& settings)
{
    const auto parent = file.getParentDirectory();
    if (!parent.isDirectory() && !parent.createDirectory())
        return false;
    return replaceFileAtomically (file, patchFileText (settings), documentFileMode, true);
}

juce::String sanitizePatchName (const juce::String& name)
{
    auto clean = name.retainCharacters ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 -_").trim();
    // Trimmed again because the cut can fall just after a space.
    if (clean.length() > 40)
        clean = clean.substring (0, 40).trim();
    return clean;
}

// The patch argument is written only on success, so a caller's value survives a refusal.
bool readPatchText (const juce::String& text, juce::var& patch)
{
    juce::var parsed;
    if (parseUntrustedJson (text, parsed).failed())
        return false;
    auto* o = parsed.getDynamicObject();
    if (o == nullptr || !o->hasProperty ("patch") || o->getProperty ("patch").isMethod())
        return false;
    patch = o->getProperty ("patch");
    return true;
}

juce::MemoryBlock megaToTfi (const Mega::Settings& m)
{
    juce::MemoryBlock bytes (Mega::Settings::tfiSize, true);
    auto* b = static_cast<juce::uint8*> (bytes.getData());
    b[0] = (juce::uint8)m.algorithm;
    b[1] = (juce::uint8)m.feedback;
    // The second block of ten bytes, 12 to 21, therefore comes from operators[2].
    static constexpr int order[4] = {0, 2, 1, 3}; // operators 1, 3, 2, 4
    for (int k = 0; k < 4; ++k)
    {
        const auto& op = m.operators[(size_t)order[k]];
        auto* p = b + 2 + 10 * k;
        p[0] = (juce::uint8)op.mul;
        // Shifted so that negative values fit an unsigned byte: -3 becomes 0 and 0 becomes 3.
        p[1] = (juce::uint8) (op.dt + 3);
        p[2] = (juce::uint8)op.tl;
        p[3] = (juce::uint8)op.rs;
        p[4] = (juce::uint8)op.ar;
        p[5] = (juce::uint8)op.d1r;
        p[6] = (juce::uint8)op.d2r;
        p[7] = (juce::uint8)op.rr;
        p[8] = (juce::uint8)op.sl;
        // Zero or less is stored as 0, while 1 to 8 become 8 to 15.
        p[9] = (juce::uint8) (op.ssg <= 0 ? 0 : op.ssg + 7);
    }
    return bytes;
}

juce::StringArray patchKindFolders (int model)
{
    if (model == 2)
        return {"Bass", "Keys", "Leads", "Brass", "Pads", "Plucks", "Bells", "Organ", "Drums", "FX"};
    return {"Leads", "Bass", "Keys", "Brass", "Pads", "Plucks", "Drums", "FX"};
}
