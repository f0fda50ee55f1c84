/*
 * Checks how key and mouse bindings are loaded from session JSON, repaired, written back and
 * changed. readFrom() takes the "hotkeys" object and older top-level keys, and puts defaults where
 * nothing usable is found. writeInto() updates the same object and reports whether anything
 * changed. The assign calls parse the new chord, refuse conflicts and return a status sentence,
 * and pageKeyMapScript() passes some of the bindings on as JavaScript.
 */
#include "commands/hotkey-bindings.h"

#include <gtest/gtest.h>

namespace
{
// Text that does not parse to an object becomes an empty one, so getDynamicObject() on the result
// is never null. Copies of the var share that object, so what writeInto() adds is visible through
// the test's own variable.
juce::var session (const juce::String& json)
{
    auto parsed = juce::JSON::parse (json);
    return parsed.isObject() ? parsed : juce::var (new juce::DynamicObject());
}

HotkeyBindings loaded (const juce::String& json)
{
    HotkeyBindings b;
    b.readFrom (session (json));
    return b;
}
} // namespace

TEST (HotkeyBindings, FirstStartWritesEveryIdOnceInTableOrder)
{
    HotkeyBindings b;
    auto object = session ("{}");
    b.readFrom (object);
    ASSERT_TRUE (b.writeInto (*object.getDynamicObject()));

    auto& hotkeys = object["hotkeys"].getDynamicObject()->getProperties();
    ASSERT_EQ (hotkeys.size(), (int)hotkeyActionCount);
    // The property set keeps insertion order, so comparing by index checks the order of the ids as
    // well as their presence.
    for (int i = 0; i < hotkeyActionCount; ++i)
    {
        EXPECT_EQ (hotkeys.getName (i).toString(), hotkeyId (i));
        EXPECT_EQ (hotkeys.getValueAt (i).toString(), defaultHotkey (i));
    }
    // The older top-level keys are written next to the "hotkeys" object, with the same chords.
    EXPECT_EQ (object["waveZoomIn"].toString(), "command+wheelup");
    EXPECT_EQ (object["wavePan"].toString(), "middle");
    EXPECT_EQ (object["editUndo"].toString(), "command+z");
    EXPECT_EQ (object["tapTempo"].toString(), "");

    // Through a round trip of the file text, a second write finds nothing to change.
    auto reread = session (juce::JSON::toString (object));
    HotkeyBindings again;
    again.readFrom (reread);
    // False matters to a caller that saves only on change: an unchanged session need not be
    // written again.
    EXPECT_FALSE (again.writeInto (*reread.getDynamicObject()));
}

TEST (HotkeyBindings, OlderKeysAreTurnedIntoCurrentOnes)
{
    struct Case
    {
        const char* json;
        int action;
        const char* expected;
    };
    // An older undo or redo that is unreadable, or the same chord for both, returns to the
    // default, and an older tap key that clashes with another default is dropped. Inside "hotkeys"
    // an empty text means no key and stays empty, an unreadable one becomes empty, and a missing
    // id gets its default. If both forms are present, "hotkeys" wins.
    const Case cases[] = {
        {R"({"editUndo":"command+shift+z","editRedo":"command+y"})", hotkeyUndo, "command+z"},
        {R"({"editUndo":"command+shift+z","editRedo":"command+y"})", hotkeyRedo, "command+shift+z"},
        {R"({"editRedo":"command+r"})", hotkeyRedo, "command+shift+z"},
        {R"({"editUndo":"command+x","editRedo":"command+x"})", hotkeyUndo, "command+z"},
        {R"({"editUndo":"command+x","editRedo":"command+x"})", hotkeyRedo, "command+shift+z"},
        {R"({"editUndo":"nonsense"})", hotkeyUndo, "command+z"},
        {R"({"editUndo":"Ctrl + U"})", hotkeyUndo, "command+u"},
        {R"({"tapTempo":"command+z"})", hotkeyTap, ""},
        {R"({"tapTempo":"command+r"})", hotkeyTap, ""},
        {R"({"tapTempo":" t "})", hotkeyTap, "t"},
        {R"({"tapTempo":"garbage"})", hotkeyTap, ""},
        {R"({"hotkeys":{"undo":""}})", hotkeyUndo, ""},
        {R"({"hotkeys":{"play":"space+space"}})", hotkeyPlay, ""},
        {R"({"hotkeys":{"play":"k"}})", hotkeyFind, "command+f"},
        {R"({"hotkeys":{"tap":"command+z"},"tapTempo":"t"})", hotkeyTap, "command+z"},
        {R"({"hotkeys":{"find":"shift+Ctrl+G"}})", hotkeyFind, "command+shift+g"},
        {R"({"hotkeys":{"undo":5}})", hotkeyUndo, "5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ (loaded (c.json).keys[(size_t)c.action], c.expected) << c.json;

    // A zoom control bound to a click goes back to its wheel default, while moving the view may
    // keep a button, as "Shift+Left" shows.
    EXPECT_EQ (loaded (R"({"waveZoomIn":"command+left"})").mouse[mouseZoomIn], "command+wheelup");
    EXPECT_EQ (loaded (R"({"waveZoomOut":"command+right"})").mouse[mouseZoomOut], "command+wheeldown");
    EXPECT_EQ (loaded (R"({"wavePan":"bogus"})").mouse[mousePan], "middle");
    EXPECT_EQ (loaded (R"({"wavePan":"Shift+Left"})").mouse[mousePan], "shift+left");
}

TEST (HotkeyBindings, ConflictsAreFoundOnTheParsedChord)
{
    HotkeyBindings b;
    auto refused = b.assignHotkey (hotkeyRedo, "command+z");
    EXPECT_FALSE (refused.changed);
    EXPECT_EQ (refused.status, "Ctrl + Z is already Undo. Pick another, or change that one first.");
    EXPECT_EQ (b.keys[hotkeyRedo], "command+shift+z");

    // However either side is written.
    EXPECT_FALSE (b.assignHotkey (hotkeyRedo, "Ctrl+Z").changed);
    // Writing the field directly skips the normalising done by assignHotkey(), so the next check
    // passes only if stored chords are parsed before they are compared.
    b.keys[hotkeyUndo] = "Ctrl + Z"; // as a hand-edited file might hold it
    EXPECT_FALSE (b.assignHotkey (hotkeyPen, "command+z").changed);

    // The chord is stored in normal form, "command+y", while the status shows the display form.
    auto ok = b.assignHotkey (hotkeyUndo, "Ctrl + Y");
    EXPECT_TRUE (ok.changed);
    EXPECT_EQ (ok.status, "Undo is Ctrl + Y.");
    EXPECT_EQ (b.keys[hotkeyUndo], "command+y");

    // Assigning an empty text clears the key on purpose; two unset actions do not conflict.
    auto none = b.assignHotkey (hotkeyPen, "");
    EXPECT_TRUE (none.changed);
    EXPECT_EQ (none.status, "Pen on or off has no key now.");
    EXPECT_EQ (b.shortcutText (hotkeyPen), "None");
    EXPECT_EQ (b.shortcutText (99), "None");

    // An empty capture means that the pressed key has no chord text. It is refused, unlike an
    // empty assignment, so an unusable press does not wipe the binding.
    EXPECT_EQ (b.captureHotkey (hotkeyUndo, "").status, "That key cannot be used. Pick another.");
    EXPECT_FALSE (b.assignHotkey (hotkeyUndo, "command+").changed);
    EXPECT_EQ (b.keys[hotkeyUndo], "command+y");
    EXPECT_FALSE (b.assignHotkey (15, "k").changed);
}

TEST (HotkeyBindings, MouseControls)
{
    HotkeyBindings b;
    auto refused = b.assignMouseControl (mouseZoomOut, "command+wheelup");
    EXPECT_EQ (refused.status, "That control is already used. Pick another.");
    EXPECT_EQ (b.mouse[mouseZoomOut], "command+wheeldown");
    // Refused again in another spelling, since both sides are reduced to the same chord before the
    // comparison.
    EXPECT_FALSE (b.assignMouseControl (mouseZoomOut, "Ctrl + wheelup").changed);

    // Index 7 lands on mousePan, as the status and the field below both show.
    auto ok = b.assignMouseControl (7, "shift+right");
    EXPECT_TRUE (ok.changed);
    EXPECT_EQ (ok.status, "Move the view is Shift + right click.");
    EXPECT_EQ (b.mouse[mousePan], "shift+right");
}

TEST (HotkeyBindings, PageKeyMap)
{
    HotkeyBindings b;
    EXPECT_EQ (b.pageKeyMapScript(),
               R"(window.__varnKeys={"undo": "command+z", "redo": "command+shift+z", "rename": "command+r", )"
               R"("find": "command+f", "screenshot": "f12"};)");
    // A cleared action stays in the script with an empty text, so the page learns that the key is
    // gone. Play is not among the five ids sent, so its new key changes nothing there.
    b.assignHotkey (hotkeyRename, "");
    b.assignHotkey (hotkeyPlay, "p");
    EXPECT_EQ (b.pageKeyMapScript(),
               R"(window.__varnKeys={"undo": "command+z", "redo": "command+shift+z", "rename": "", )"
               R"("find": "command+f", "screenshot": "f12"};)");
}
