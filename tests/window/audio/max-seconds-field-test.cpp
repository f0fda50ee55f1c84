/*
 * Types lengths into the max seconds field and follows each one to the places it must reach: the
 * settings, the status line and the script run in the page. The fakes record what they are given,
 * and the cases share one field and one settings object, so each case starts from the length the
 * one before it left.
 */
#include "window/audio/max-seconds-field.h"

#include "rig/memory-settings.h"
#include "rig/status-record.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
// Keeps the last hint given for each component, keyed by its address. A panel handed to it is
// destroyed at once.
struct HintHost final : ModuleHost
{
    void installModulePanel (int, std::unique_ptr<juce::Component>) override {}
    void hintOnHover (juce::Component& target, const juce::String& hint) override { hints[&target] = hint; }
    juce::Component& getWindowComponent() override { return window; }
    std::map<juce::Component*, juce::String> hints;
    juce::Component window;
};
} // namespace

TEST (MaxSecondsField, TypedLengthsAreStoredToldToThePageAndSaidOnce)
{
    juce::ScopedJuceInitialiser_GUI gui;
    MemorySettings settings;
    settings.values.set ("maxCaptureSeconds", 45.0);
    StatusRecord status;
    HintHost host;
    juce::Component* square = nullptr;
    juce::StringArray scripts;
    MaxSecondsField::Links links;
    links.setRowSquare = [&square] (juce::Component* field) { square = field; };
    links.runPageScript = [&scripts] (const juce::String& script) { scripts.add (script); };

    {
        // Lives in its own block so that its destructor has run before the last check, which
        // expects the row's square to be null again.
        MaxSecondsField fields (settings, status, host, links);
        auto& field = fields.getMaxSecondsField();
        EXPECT_EQ (square, &field);
        EXPECT_EQ (field.getText(), "45") << "the stored limit shows at start";
        EXPECT_EQ (field.getTextToShowWhenEmpty(), "max");
        EXPECT_TRUE (host.hints[&field].startsWith ("How many seconds to keep."));

        // The order matters: "1:30" stores 1 * 60 + 30 = 90, so "90" after it changes nothing and
        // stays silent, and "soon" falls back to that same 90. "max" stores 0, which makes the
        // empty text after it a repeat too.
        const struct
        {
            const char* typed;
            const char* fieldAfter;
            double stored;
            const char* status;
            const char* script; // empty when the page is not told
        } cases[] = {
            {"1:30", "90", 90.0, "Max length is 90 seconds.",
             "window.__jxSetMaxSeconds && window.__jxSetMaxSeconds(90);"},
            {"90", "90", 90.0, "unchanged", ""},
            {"soon", "90", 90.0, "Type seconds, such as 12 or 1:30. Leave it empty for the whole clip.", ""},
            {"12.5", "12.5", 12.5, "Max length is 12.5 seconds.", "window.__jxSetMaxSeconds(12.5)"},
            {"1", "1", 1.0, "Max length is 1 second.", "window.__jxSetMaxSeconds(1)"},
            {"4000", "1800", 1800.0, "Max length is capped at 30 minutes.", "window.__jxSetMaxSeconds(1800)"},
            {"max", "", 0.0, "Max length is the whole clip.", "window.__jxSetMaxSeconds(0)"},
            {"", "", 0.0, "unchanged", ""},
        };
        for (const auto& c : cases)
        {
            // A marker that survives only if the field says nothing.
            status.last = "unchanged";
            scripts.clear();
            // Setting the text sends no change message; Return is what commits it.
            field.setText (c.typed, false);
            field.onReturnKey();
            EXPECT_EQ (field.getText(), c.fieldAfter) << c.typed;
            EXPECT_EQ (settings.getNumberInRange ("maxCaptureSeconds", -1.0, -1.0, 4000.0), c.stored) << c.typed;
            EXPECT_EQ (status.last, c.status) << c.typed;
            if (juce::String (c.script).isEmpty())
                EXPECT_TRUE (scripts.isEmpty()) << c.typed;
            else
            {
                ASSERT_EQ (scripts.size(), 1) << c.typed;
                // Looks for a part of the script, so only the first case pins the guard before the
                // call.
                EXPECT_TRUE (scripts[0].contains (c.script)) << c.typed << ": " << scripts[0];
            }
        }
    }
    EXPECT_EQ (square, nullptr) << "the transport row lets go of the field";
}
