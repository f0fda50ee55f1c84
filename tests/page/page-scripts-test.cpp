/*
 * Pins the exact text of the scripts the host runs in a page, since the two sides meet only in
 * these strings and a changed name would break the call silently. Numbers are limited and written
 * with four decimals, and ids are quoted for JavaScript. The last test goes the other way, from a
 * script's JSON result to a plain description.
 */
#include "page/page-scripts.h"

#include <gtest/gtest.h>

TEST (PageScripts, VolumePrefixAndInjectionOrder)
{
    // The gain is what is heard and the level is what was set: muting turns the gain to 0 but
    // keeps the level at 0.25 for later. A volume of 3 is limited to 1.
    EXPECT_EQ (page::pageVolumePrefix (0.5, false),
               "window.__jxPageGain=0.5000;window.__jxPageLevel=0.5000;window.__jxPageMuted=false;");
    EXPECT_EQ (page::pageVolumePrefix (0.25, true),
               "window.__jxPageGain=0.0000;window.__jxPageLevel=0.2500;window.__jxPageMuted=true;");
    EXPECT_EQ (page::pageVolumePrefix (3.0, false),
               "window.__jxPageGain=1.0000;window.__jxPageLevel=1.0000;window.__jxPageMuted=false;");

    // The edit keys' script is none of the page's own: it runs in a world of its own.
    const auto scripts = page::injectedPageScripts (1.0, false);
    // The order is part of the contract: the volume values come directly before the capture
    // script. That script returns early where it has already been set up, so a second injection
    // does nothing.
    ASSERT_EQ (scripts.size(), 5);
    EXPECT_TRUE (scripts[0].contains ("jx-shell-bg"));
    EXPECT_TRUE (scripts[1].startsWith ("window.__q7luxApplyCrop"));
    EXPECT_TRUE (scripts[2].contains ("__jxLocationWatch"));
    EXPECT_TRUE (scripts[3].startsWith ("window.__jxPageGain="));
    EXPECT_TRUE (scripts[4].contains ("if (window.__jxCapture) return;"));
    for (const auto& script : scripts)
        EXPECT_FALSE (script.contains ("__q7luxEditKeys"));
    // A browser sets isTrusted only on events that come from the user, not on those a script
    // dispatches.
    EXPECT_TRUE (page::editKeysScript().contains ("e.isTrusted"));
}

TEST (PageScripts, HostCallsAreTheExactTexts)
{
    // Checking the name before the call makes the script do nothing, instead of raising an error,
    // in a page that lacks the function.
    EXPECT_EQ (page::cancelGrabsScript(), "window.__jxCancelGrabs && window.__jxCancelGrabs();");
    EXPECT_EQ (page::stopCaptureScript ("play-1'x"), "window.__jxStop && window.__jxStop(\"play-1'x\");");
    // The id goes inside double quotes, so a double quote in it must be escaped, while the
    // apostrophe above can stay.
    EXPECT_EQ (page::stopCaptureScript ("a\"b"), "window.__jxStop && window.__jxStop(\"a\\\"b\");");
    EXPECT_EQ (page::setMaxSecondsScript (60), "window.__jxSetMaxSeconds && window.__jxSetMaxSeconds(60);");
    EXPECT_EQ (page::setPageVolumeScript (0.5, true),
               "window.__jxSetPageVolume && window.__jxSetPageVolume(0.5000,true);");
    EXPECT_EQ (page::takeModeScript (true), "window.__jxTakeMode='direct'; window.__jxDirectKey='';");
    EXPECT_EQ (page::takeModeScript (false), "window.__jxTakeMode='web';");
    EXPECT_EQ (page::descriptionScript(), "window.__jxDescription ? window.__jxDescription() : ''");
}

TEST (PageScripts, TheDescriptionIsTheScriptsTextResultOnly)
{
    struct Case
    {
        bool ok;
        juce::String result, description;
    };
    const juce::String longText = juce::String::repeatedString ("a", page::maxDescriptionLength + 50);
    // Only a JSON text from a successful run counts; null, a number, an object and an error's text
    // all give an empty description. A text 50 characters too long is cut to the limit. The 100000
    // nested brackets must also end in an empty description and not exhaust the stack.
    for (const auto& c : std::vector<Case>{
             {true, "\"  Two words \\n\"", "Two words"},
             {true, "\"Quote \\\" and \\u00e9\"", juce::String (juce::CharPointer_UTF8 ("Quote \" and \xc3\xa9"))},
             {true, "", ""}, // undefined
             {true, "null", ""},
             {true, "42", ""},
             {true, "{\"text\":\"no\"}", ""},
             {false, "\"an error text\"", ""},
             {true, "\"" + longText + "\"", longText.substring (0, page::maxDescriptionLength)},
             {true, "[" + juce::String::repeatedString ("[", 100000) + "\"deep\"", ""}})
        EXPECT_EQ (page::descriptionFromScriptResult (c.ok, c.result), c.description) << c.result.substring (0, 40);
}
