/*
 * Sorts page addresses into internal ones and ones worth restoring, then checks that saving the
 * last page applies the second rule. An address can be neither, such as a sign-in page, but no row
 * is both.
 */
#include "page/page-address.h"

#include "app/settings-store.h"
#include "app/test-folders.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

TEST (PageUrls, InternalAndRestorableAddresses)
{
    const auto root = getBackendResourceRoot();
    // The rows below drop the last character to get the root without its slash, so the root has to
    // end in one.
    ASSERT_TRUE (root.endsWith ("/"));

    struct Case
    {
        juce::String address;
        bool internal;
        bool restorable;
    };
    // Sign-in words count in the path or at the start of the host, not in the query or fragment.
    // The root is compared without regard to case, while data: and https: must be in lower case.
    const Case cases[] = {
        {"about:blank", true, false},
        {"data:text/html,<p>", true, false},
        {"DATA:text/html,x", false, false},
        {root, true, false},
        {root + "index.html", true, false},
        {root.dropLastCharacters (1), true, false},
        {root.dropLastCharacters (1).toUpperCase(), true, false},
        {"https://example.com/music", false, true},
        {"http://example.com", false, true},
        {"ftp://example.com/", false, false},
        {"https://login.example.com/", false, false},
        {"https://www.login.example.com/", false, true},
        {"https://example.com/account/SignIn", false, false},
        {"https://example.com/oauth/start", false, false},
        {"https://example.com/path/login.html", false, false},
        {"https://example.com/watch?next=oauth&x=login", false, true},
        {"https://example.com/watch#signin", false, true},
        {"https://accounts.google.com/ServiceLogin", false, false},
        {"https://ACCOUNTS.GOOGLE.co.uk/x", false, false},
        {"https://login.microsoftonline.com/common", false, false},
        {"https://example.com:8443/login", false, false},
        {"HTTPS://example.com/", false, false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (isInternalPageUrl (c.address), c.internal) << c.address;
        EXPECT_EQ (isRestorablePageUrl (c.address), c.restorable) << c.address;
    }
}

TEST (PageUrls, OnlyRestorableAddressesAreStoredAsTheLastPage)
{
    rig::TempFolder root;
    useTestFolders (root.get());
    saveLastPageUrl ("https://example.com/a");
    saveLastPageUrl ("about:blank");
    saveLastPageUrl ("https://example.com/login");
    // The two later saves are ignored, so the first address survives.
    EXPECT_EQ (sessionGetString ("url"), juce::String ("https://example.com/a"));
}
