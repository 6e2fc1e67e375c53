/*
 * Checks how an account reply becomes either login details or a refusal text. Each case starts
 * from one reply holding both server pairs, overrides a few fields and compares both results, so a
 * refusal must come with empty details and a success with an empty refusal.
 */
#include "KavoraDaemon/CoreOperation/KavoraOlderAccountRefresh.h"
#include "tests/Support/QtPrinters.h"

#include <gtest/gtest.h>

TEST(OlderAccountRefreshTest, TheReplyDecidesTheServersOrTheRefusal)
{
    // Both server pairs are present in each reply, so the result shows which pair was chosen. A
    // given value replaces a default with the same key.
    const auto item = [](std::initializer_list<std::pair<const char *, const char *>> values) {
        QVariantMap map = {{QStringLiteral("stovasrvrip"), QStringLiteral("10.0.0.7")},
                           {QStringLiteral("stovawebsrvr"), QStringLiteral("web.old.test")},
                           {QStringLiteral("server2"), QStringLiteral("store.new.test")},
                           {QStringLiteral("server5"), QStringLiteral("web.new.test")}};
        for (const auto &[key, value] : values)
            map.insert(QLatin1String(key), QLatin1String(value));
        return map;
    };
    // A FAILURE message refuses the login even with status Y. For status Y, TRSYNC takes
    // stovasrvrip and stovawebsrvr, KAVORA takes server2 and server5. With the tunnel,
    // UserAtServer names localhost while serverName keeps the real server.
    const struct
    {
        const char *name;
        QVariantMap reply;
        bool tunnel;
        QVariantMap details;
        QString refusal;
    } cases[] = {
        {"wrong password", item({{"message", "FAILURE"}, {"accstat", "Y"}}), true, {},
         QStringLiteral("Login failed. Error: password do not match")},
        {"cancelled", item({{"accstat", "C"}, {"acctype", "TRSYNC"}}), true, {},
         QStringLiteral("Login failed. Error: account has been canceled")},
        {"expired", item({{"accstat", "E"}, {"acctype", "TRSYNC"}}), true, {},
         QStringLiteral("Login failed. Error: account has expired")},
        {"maintenance", item({{"accstat", "M"}, {"acctype", "TRSYNC"}}), true, {},
         QStringLiteral("Your account is under maintenance.")},
        {"older type through the tunnel", item({{"accstat", "Y"}, {"acctype", "TRSYNC"}}), true,
         {{QStringLiteral("serverName"), QStringLiteral("10.0.0.7")},
          {QStringLiteral("quotaServername"), QStringLiteral("web.old.test")},
          {QStringLiteral("UserAtServer"), QStringLiteral("Bob@localhost::travine")}},
         {}},
        {"newer type, direct", item({{"accstat", "Y"}, {"acctype", "KAVORA"}}), false,
         {{QStringLiteral("serverName"), QStringLiteral("store.new.test")},
          {QStringLiteral("quotaServername"), QStringLiteral("web.new.test")},
          {QStringLiteral("UserAtServer"), QStringLiteral("Bob@store.new.test::travine")}},
         {}},
        {"unknown type leaves the servers", item({{"accstat", "Y"}, {"acctype", "OTHER"}}), true, {}, {}},
    };
    for (const auto &entry : cases) {
        // Fresh for each case, so a text from an earlier refusal cannot carry over; left
        // untouched, it equals the empty string expected for accepted replies.
        QString refusal;
        EXPECT_EQ(KavoraOlderAccountRefresh::loginDetailsFromReply(entry.reply, QStringLiteral("Bob"), entry.tunnel, &refusal),
                  entry.details)
            << entry.name;
        EXPECT_EQ(refusal, entry.refusal) << entry.name;
    }
}
