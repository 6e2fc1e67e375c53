// Which answers of the public-link request give a link: only a success with
// an https address; anything else is refused with the service's reason.
#include "Kavora/Models/KVPublicLink.h"

#include <gtest/gtest.h>

namespace {

using kavora::app::KVPublicLink;

TEST(PublicLink, OnlyASuccessWithAnHttpsAddressIsALink)
{
    const struct
    {
        const char *message;
        const char *link;
        bool accepted;
    } rows[] = {
        {"SUCCESS", "https://share.kavora.test/s/abc", true},
        {"success", "https://127.0.0.1:8443/share/x1", true},
        {"FAILURE", "https://share.kavora.test/s/abc", false},
        {"SUCCESS", "http://share.kavora.test/s/abc", false},
        {"SUCCESS", "javascript:alert(1)", false},
        {"SUCCESS", "https:///nohost", false},
        {"SUCCESS", "", false},
        {"", "https://share.kavora.test/s/abc", false},
    };
    for (const auto &row : rows) {
        const QUrl link = KVPublicLink::linkOf({{QStringLiteral("message"), QLatin1String(row.message)},
                                                {QStringLiteral("public_link"), QLatin1String(row.link)}});
        EXPECT_EQ(link.isValid(), row.accepted) << row.message << " " << row.link;
        if (row.accepted)
            EXPECT_EQ(link.toString(), QLatin1String(row.link));
    }
}

TEST(PublicLink, NoAccountSignedInAsksNothing)
{
    KVPublicLink request;
    QString refusal;
    QObject::connect(&request, &KVPublicLink::linkRefused, [&](const QString &, const QString &reason) { refusal = reason; });
    request.requestLink({}, QStringLiteral("home/alice/a.txt"), true);
    EXPECT_FALSE(request.isRequesting());
    EXPECT_FALSE(refusal.isEmpty());
}

} // namespace
