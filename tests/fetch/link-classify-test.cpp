#include "fetch/link-classify.h"
#include "page/navigation.h"

#include <gtest/gtest.h>

TEST (LinkClassify, MediaFilesAndPagesOfListedSitesAreFetchable)
{
    const struct
    {
        const char* link;
        bool fetchable;
    } cases[] = {
        {"https://a.example/dir/SONG.MP3", true},
        {"HTTPS://a.example/x.wav?dl=1#t", true},
        {"https://a.example/x.mp3.html", false},
        {"a.example/x.mp3", false},
        {"ftp://a.example/x.mp3", false},
        {"https://www.youtube.com/", false},
        {"https://youtube.com", false},
        {"https://www.youtube.com/watch?v=abc", true},
        {"https://m.youtube.com/shorts/abc", true},
        {"https://music.youtube.com/results?search=x&v=abc", true},
        {"https://youtube.com/channel/abc", false},
        {"https://youtube.com:443/watch", true},
        {"https://user@youtube.com/watch?v=1", false},
        {"https://notyoutube.com/watch?v=1", false},
        {"https://youtu.be/abc", true},
        {"https://soundcloud.com/artist/track", true},
        {"https://soundcloud.com.evil.example/artist", false},
        {"https://a.example/page", false},
    };
    for (auto& c : cases)
        EXPECT_EQ (fetch::isFetchableLink (c.link), c.fetchable) << c.link;

    EXPECT_TRUE (fetch::hostMatches ("m.youtube.com", "youtube.com"));
    EXPECT_FALSE (fetch::hostMatches ("xyoutube.com", "youtube.com"));

    // The setting's text form keeps every entry and its markers.
    const auto sites = fetch::mediaSitesFromText (fetch::mediaSitesToText (fetch::defaultMediaSites()));
    ASSERT_EQ (sites.size(), fetch::defaultMediaSites().size());
    EXPECT_EQ (sites[0].pathMarkers.size(), 6);
    EXPECT_EQ (sites[0].queryMarker, "v=");
    EXPECT_FALSE (fetch::isFetchableLink ("https://youtu.be/abc", fetch::mediaSitesFromText ("# none\n\nvimeo.com\n")));
}

TEST (LinkClassify, TypedAddressesOpenAsTheAddressFieldOpensThem)
{
    EXPECT_EQ (page::addressToUrl ("  example.com "), "https://example.com");
    EXPECT_EQ (page::addressToUrl ("localhost:8080"), "https://localhost:8080");
    EXPECT_EQ (page::addressToUrl ("about:blank"), "about:blank");
    EXPECT_TRUE (page::addressToUrl ("two words").startsWith (page::webSearchAddress));
}
