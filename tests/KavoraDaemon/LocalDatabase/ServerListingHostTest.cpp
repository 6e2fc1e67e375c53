// The hosts a listing of an older account asks: the service's two public
// web hosts stand for its WebDAV host (listing, final file) and its
// application host (start check); every other web host is asked itself.
#include "KavoraDaemon/LocalDatabase/KVServerListing.h"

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
        {"www.kavora.com", Role::WebDAV, "webdav.kavora.com"},
        {"www.kavora.com", Role::Application, "app.kavora.com"},
        {"web.kavora.com", Role::WebDAV, "webdav.kavora.com"},
        {"WEB.Kavora.COM", Role::Application, "app.kavora.com"},
        {"web7.kavora.com", Role::WebDAV, "web7.kavora.com"},
        {"www.kavora.com.example", Role::WebDAV, "www.kavora.com.example"},
        {"127.0.0.1:8443", Role::Application, "127.0.0.1:8443"},
        {"", Role::WebDAV, ""},
    };
    for (const auto &item : cases)
        EXPECT_EQ(KVServerListing::serviceHost(QString::fromUtf8(item.webHost), item.role).toStdString(), item.asked)
            << item.webHost;
}

} // namespace
