/*
 * Checks how address bar text becomes a URL, which URLs may be opened, and how find-on-page and
 * the address field behave. Nearly all of it is plain string in, string out, so the tests run
 * tables of cases and print the failing row's input. Two tests differ: one evaluates the generated
 * find script in a node process, and one feeds a single AddressFollow object a series of engine
 * addresses, where each step relies on the state left by those before it.
 */
#include "page/navigation.h"

#include "app/folders.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

namespace
{
// Runs the find script in node against a stub window.find and returns what it
// was called with, as JSON text: [args..., result].
juce::String runFindScriptInNode (const juce::String& script)
{
    // With node -e there is no script path, so process.argv[1] is the first extra argument, here
    // the find script. The stub returns 1 instead of true so that a script passing the raw value
    // on would show up as 1 in the JSON.
    const auto program =
        "var calls=[];var window={find:function(){calls.push(Array.prototype.slice.call(arguments));"
        "return 1;}};var r=eval(process.argv[1]);console.log(JSON.stringify({args:calls[0],result:r}));";
    juce::ChildProcess node;
    // The arguments go in as an array, so quotes and line breaks in the script need no shell
    // quoting. If node cannot start, the empty text parses to a void var and the caller's null
    // check on args fails the test.
    if (!node.start (juce::StringArray{"node", "-e", program, script}))
        return {};
    // Reading comes first because it drains the pipe until node closes it; waiting first could
    // stall on a full pipe.
    const auto out = node.readAllProcessOutput();
    node.waitForProcessToFinish (5000);
    return out.trim();
}
} // namespace

TEST (BrowserRowNavigation, TypedTextBecomesAnAddress)
{
    const struct
    {
        const char* typed;
        const char* url;
    } cases[] = {
        {"example.com", "https://example.com"},
        {"  example.com/path?q=1  ", "https://example.com/path?q=1"},
        {"localhost:8080/x", "https://localhost:8080/x"},
        {"LOCALHOST", "https://LOCALHOST"},
        {"http://a.example/", "http://a.example/"},
        {"file:///etc/passwd", "file:///etc/passwd"}, // kept here, refused by navigationTarget
        {"about:blank", "about:blank"},
        {"   ", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ (page::addressToUrl (c.typed), c.url) << c.typed;

    // Words, or a word without a dot, search for the whole text.
    for (const juce::String text : {"two words", "drums", "a.b c", "kick & snare \"808\""})
    {
        const auto url = page::addressToUrl (text);
        const juce::String prefix = juce::String (page::webSearchAddress) + "?q=";
        ASSERT_TRUE (url.startsWith (prefix)) << url;
        // A raw ampersand would end the q parameter early, so "kick & snare" would search for
        // "kick " only.
        EXPECT_FALSE (url.substring (prefix.length()).containsAnyOf (" &\"")) << url;
        // Decoding the URL again must give back the exact text, which also catches double
        // escaping.
        EXPECT_EQ (juce::URL (url).getParameterValues()[0], text) << url;
    }
}

TEST (BrowserRowNavigation, OnlyWebAndOwnSchemesAreOpened)
{
    const struct
    {
        const char* url;
        bool allowed;
    } cases[] = {
        {"http://a.example/", true},
        {"HTTPS://A.example/", true},
        {"tundrel://app/index.html", true},
        {" https://a.example ", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"data:text/html,<b>x</b>", false},
        {"ftp://a.example/", false},
        {"chrome://settings", false},
        {"about:blank", false},
        {"", false},
        {"https", false},
        {"ht tp://a.example", false},
        {"view-source:https://a.example", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ (page::isAllowedPageAddress (c.url), c.allowed) << c.url;

    // A refused address comes back as an empty string, an allowed one unchanged.
    EXPECT_EQ (page::navigationTarget ("file:///etc/passwd"), "");
    EXPECT_EQ (page::navigationTarget ("javascript:alert(1)"), "");
    EXPECT_EQ (page::navigationTarget ("https://a.example/x"), "https://a.example/x");
    // A blank page is replaced by the built-in one.
    EXPECT_EQ (page::navigationTarget ("about:blank"), getBackendResourceRoot());
    // Any letter case of about: counts here, and srcdoc is treated like blank.
    EXPECT_EQ (page::navigationTarget ("ABOUT:srcdoc"), getBackendResourceRoot());
}

TEST (BrowserRowNavigation, StartPageAndSiteHost)
{
    EXPECT_EQ (page::startPageUrl ("https://b.example/start"), "https://b.example/start");
    EXPECT_EQ (page::startPageUrl ("  HTTP://C.example  "), "HTTP://C.example");
    // Unlike addressToUrl, the setting gets no scheme added, so "example.com" falls back to the
    // default. The program's own scheme falls back too, although it may be navigated to.
    for (const juce::String setting : {"", "ftp://x.example/", "example.com", "tundrel://app/", "javascript:x"})
        EXPECT_EQ (page::startPageUrl (setting), page::defaultStartSite) << setting;

    // The host comes back in lower case without port or path, a missing scheme is tolerated, and
    // non-web schemes give an empty host.
    const struct
    {
        const char* field;
        const char* host;
    } hosts[] = {
        {"https://Sub.Example.com:8443/x", "sub.example.com"},
        {"HTTPS://A.example", "a.example"},
        {"example.org/path", "example.org"},
        {"http:///triple.example/x", "triple.example"},
        {"tundrel://app/index.html", ""},
        {"about:blank", ""},
        {"data:text/html,x", ""},
        {"file:///home/x.html", ""},
        {"", ""},
    };
    for (const auto& h : hosts)
        EXPECT_EQ (page::siteHost (h.field), h.host) << h.field;

    EXPECT_EQ (page::currentPageUrl ("  example.com "), "https://example.com");
    EXPECT_EQ (page::currentPageUrl ("tundrel://app/"), "");
    EXPECT_EQ (page::currentPageUrl ("   "), "");
}

TEST (BrowserRowNavigation, HomeNavigatesUnlessTheStartPageIsShown)
{
    const juce::String start = "https://start.example/";
    // Only this combination stays put: the start screen is not showing and the trimmed current
    // address equals the start address.
    EXPECT_FALSE (page::homeNavigates (false, " https://start.example/ ", start));
    EXPECT_TRUE (page::homeNavigates (true, "https://start.example/", start));  // the start screen always navigates
    EXPECT_TRUE (page::homeNavigates (false, "https://START.example/", start)); // compared case-sensitively
    EXPECT_TRUE (page::homeNavigates (false, "", start));
}

TEST (BrowserRowNavigation, FindScriptCarriesTheTextIntact)
{
    if (!rig::hasProgram ("node"))
        GTEST_SKIP() << "node is not installed";
    for (const bool backwards : {false, true})
        for (const juce::String& text : {juce::String ("plain"), juce::String ("quote \" and ' and \\ backslash"),
                                         juce::String ("line\nbreak</script>"), juce::String::fromUTF8 ("ünï ✓")})
        {
            const auto out = juce::JSON::parse (runFindScriptInNode (page::findOnPageScript (text, backwards)));
            auto* args = out["args"].getArray();
            // An assertion, not an expectation, because the next lines dereference args.
            ASSERT_NE (args, nullptr) << text;
            ASSERT_EQ (args->size(), 7);
            EXPECT_EQ ((*args)[0].toString(), text);
            // text, case-sensitive, backwards, wrap, whole word, frames, dialog
            const bool expected[] = {false, backwards, true, false, false, false};
            // Argument 0 is the text, so flag i sits at i + 1.
            for (int i = 0; i < 6; ++i)
                EXPECT_EQ ((bool)(*args)[i + 1], expected[i]) << i;
            EXPECT_TRUE ((bool)out["result"]); // coerced to a boolean
        }
}

TEST (BrowserRowNavigation, FindResultCountsOnlyTrue)
{
    // The result may be bare or in JSON quotes with spaces around it, but the word must be true;
    // "1" does not count.
    EXPECT_TRUE (page::findScriptFound (true, "true"));
    EXPECT_TRUE (page::findScriptFound (true, " \"true\" "));
    for (const juce::String result : {"false", "1", "", "\"yes\"", "{\"found\":true}", "null"})
        EXPECT_FALSE (page::findScriptFound (true, result)) << result;
    // A false first argument overrules the result text.
    EXPECT_FALSE (page::findScriptFound (false, "true"));
}

TEST (BrowserRowNavigation, AddressFieldFollowsTheEnginesAddress)
{
    page::AddressFollow follow;
    using Action = page::AddressFollow::Action;
    EXPECT_EQ (follow.decide ("", false), Action::none); // nothing reported yet

    // Blank and built-in pages are turned down and leave the last page address empty, so they
    // never reach the field.
    EXPECT_FALSE (follow.noteEngineAddress ("about:blank"));
    EXPECT_FALSE (follow.noteEngineAddress ("ABOUT:srcdoc"));
    EXPECT_FALSE (follow.noteEngineAddress (getBackendResourceRoot() + "index.html"));
    EXPECT_FALSE (follow.noteEngineAddress ("   "));
    EXPECT_EQ (follow.getLastPageAddress(), "");

    EXPECT_TRUE (follow.noteEngineAddress (" https://a.example/page "));
    EXPECT_EQ (follow.getLastPageAddress(), "https://a.example/page");
    // The arguments are the field's current text and whether the user is editing it.
    EXPECT_EQ (follow.decide ("https://typed.example", false), Action::showAddress);
    EXPECT_EQ (follow.decide ("https://typed.example", true), Action::none); // typing is never overwritten
    EXPECT_EQ (follow.decide ("https://a.example/page", false), Action::none);

    // An internal page that is not the built-in root leads on to the default site only from an empty field.
    EXPECT_TRUE (follow.noteEngineAddress ("data:text/html,<p>x</p>"));
    // The data: address was accepted above, yet it is not shown: an empty field gets the default
    // site and other text stays.
    EXPECT_EQ (follow.decide ("", false), Action::showDefaultSite);
    EXPECT_EQ (follow.decide ("something", false), Action::none);
}
