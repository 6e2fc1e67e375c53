// The same-place rule a request's redirect is followed by: a port left out
// is the scheme's own, so an https address and the same one with :443 are
// one place, and the same host's port 80 is another.
#include "CommonSources/Utility/KVWebRequest.h"

#include <gtest/gtest.h>

TEST(KVWebRequestOrigin, APortLeftOutIsTheSchemesOwn)
{
    const struct
    {
        const char *one;
        const char *other;
        bool same;
    } cases[] = {
        {"https://dev/webdav/a", "https://dev:443/kept/here", true},
        {"https://dev/webdav/a", "https://dev:80/kept/here", false},
        {"https://dev:8443/webdav/a", "https://dev:8443/b", true},
        {"https://dev:8443/webdav/a", "https://dev/b", false},
        {"http://dev/webdav/a", "http://dev:80/kept/here", true},
        {"http://dev/webdav/a", "http://dev:443/kept/here", false},
        {"http://dev/webdav/a", "https://dev/webdav/a", false},
        {"http://dev:443/a", "https://dev/a", false},
        {"http://dev/a", "http://other/a", false},
        {"http://dev/a", "", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(KVWebRequest::isSameOrigin(QUrl(QString::fromLatin1(c.one)), QUrl(QString::fromLatin1(c.other))), c.same)
            << c.one << " / " << c.other;
        EXPECT_EQ(KVWebRequest::isSameOrigin(QUrl(QString::fromLatin1(c.other)), QUrl(QString::fromLatin1(c.one))), c.same)
            << c.other << " / " << c.one;
    }
}
