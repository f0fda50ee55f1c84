// The "hotkeys" object and the older top-level keys of session.json, and chord texts
// themselves: the bindings read, written back, assigned and handed to the page.
#include "fuzz-support.h"

#include "commands/hotkey-bindings.h"
#include "platform/untrusted-input.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto input = fuzz::text (data, size);

    // The raw text as one chord of each kind.
    const auto key = parseKeyChord (input, {});
    if (key.keyName.isNotEmpty() && !(parseKeyChord (key.toText(), {}) == key))
        abort();
    const auto mouse = parseMouseChord (input, {});
    if ((mouse.button != 0 || mouse.wheel != 0) && parseMouseChord (mouse.toText(), {}).toText() != mouse.toText())
        abort();
    hotkeyDisplayText (input);
    mouseDisplayText (input);
    chordFiresInTextFields (input);

    auto session = parseUntrustedJson (input);
    // An object that is not a plain JSON object holds no keys either.
    if (session.getDynamicObject() == nullptr)
        session = juce::var (new juce::DynamicObject());
    HotkeyBindings bindings;
    bindings.readFrom (session);
    bindings.writeInto (*session.getDynamicObject());
    // What was written reads back the same, and writes nothing more.
    HotkeyBindings again;
    again.readFrom (session);
    if (again.keys != bindings.keys || again.mouse != bindings.mouse || again.writeInto (*session.getDynamicObject()))
        abort();
    for (int i = 0; i < hotkeyActionCount; ++i)
        bindings.assignHotkey (i, input);
    for (int i = 0; i < mouseControlCount; ++i)
        bindings.assignMouseControl (i, input);
    bindings.pageKeyMapScript();
    return 0;
}
