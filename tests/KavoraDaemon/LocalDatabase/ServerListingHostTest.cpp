// The hosts a listing of an older account asks: the service's two public
// web hosts stand for its WebDAV host (listing, final file) and its
// application host (start check); every other web host is asked itself.
#include "KVServerListing.h"

#include <gtest/gtest.h>

namespace {

TEST(ServerListingHost, PublicWebHostsAreReplacedByTheServicesOwnHostsAndOthersStay)
{
    using Role = KVServerListing::HostRole;
    const struct
    {
        const char *webHost;
        Role role;
        const char *asked;
    } cases[] = {
        {"www.kavora.net", Role::WebDAV, "webdav.kavora.net"},
        {"www.kavora.net", Role::Application, "app.kavora.net"},
        {"web.kavora.net", Role::WebDAV, "webdav.kavora.net"},
        {"WEB.Kavora.NET", Role::Application, "app.kavora.net"},
        {"web7.kavora.net", Role::WebDAV, "web7.kavora.net"},
        {"www.kavora.net.example", Role::WebDAV, "www.kavora.net.example"},
        {"127.0.0.1:8443", Role::Application, "127.0.0.1:8443"},
        {"", Role::WebDAV, ""},
    };
    for (const auto &item : cases)
        EXPECT_EQ(KVServerListing::serviceHost(QString::fromUtf8(item.webHost), item.role).toStdString(), item.asked)
            << item.webHost;
}

} // namespace
