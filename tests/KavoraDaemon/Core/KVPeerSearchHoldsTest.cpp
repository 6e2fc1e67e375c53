#include "KavoraDaemon/Core/KVPeerSearchHolds.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

// Searches of the test: a name each, and a record of which were stopped.
struct Searches
{
    QStringList stopped;
    KVPeerSearchHolds holds;
    void begin(std::optional<uid_t> peer, quintptr socket, const char *name)
    {
        holds.begin(peer, reinterpret_cast<const QTcpSocket *>(socket), name, [this, name] { stopped << QLatin1String(name); });
    }
};

} // namespace

// A user's connections share one search: her new one stops her earlier one
// on another connection, and another user's stays. Root keeps one a
// connection.
TEST(KVPeerSearchHolds, AUsersNewSearchStopsHerEarlierOneOnAnyOfHerConnections)
{
    Searches s;
    s.begin(1001, 1, "alice on one");
    s.begin(1002, 2, "bob");
    s.begin(0, 3, "root on three");
    s.begin(0, 4, "root on four");
    s.begin(std::nullopt, 5, "unknown on five");
    EXPECT_EQ(s.stopped, QStringList());

    s.begin(1001, 6, "alice on six");
    EXPECT_EQ(s.stopped, QStringList{QStringLiteral("alice on one")});
    EXPECT_FALSE(s.holds.holds("alice on one"));
    for (const char *held : {"alice on six", "bob", "root on three", "root on four", "unknown on five"})
        EXPECT_TRUE(s.holds.holds(held)) << held;

    s.begin(0, 3, "root again on three");
    EXPECT_EQ(s.stopped.last(), QStringLiteral("root on three"));
    EXPECT_TRUE(s.holds.holds("root on four"));
}

// A search that ended is forgotten and never stopped; a closed connection
// stops only what it asked for.
TEST(KVPeerSearchHolds, AnEndedSearchIsForgottenAndAClosedConnectionStopsItsOwn)
{
    Searches s;
    s.begin(1001, 1, "alice");
    s.begin(1002, 2, "bob");
    s.holds.end("alice");
    EXPECT_FALSE(s.holds.holds("alice"));
    s.begin(1001, 3, "alice again");
    EXPECT_EQ(s.stopped, QStringList()) << "an ended search is stopped";

    s.holds.connectionClosed(reinterpret_cast<const QTcpSocket *>(1));
    EXPECT_EQ(s.stopped, QStringList());
    s.holds.connectionClosed(reinterpret_cast<const QTcpSocket *>(3));
    EXPECT_EQ(s.stopped, QStringList{QStringLiteral("alice again")});
    EXPECT_TRUE(s.holds.holds("bob"));
}

// A stop that ends its search at once (a search not started yet answers
// then and there) finds itself already forgotten.
TEST(KVPeerSearchHolds, AStopThatEndsItsSearchAtOnceLeavesTheNewOneHeld)
{
    KVPeerSearchHolds holds;
    const char *first = "first";
    const char *second = "second";
    holds.begin(1001, nullptr, first, [&] { holds.end(first); });
    holds.begin(1001, nullptr, second, [&] { holds.end(second); });
    EXPECT_TRUE(holds.holds(second));
    EXPECT_FALSE(holds.holds(first));
}
