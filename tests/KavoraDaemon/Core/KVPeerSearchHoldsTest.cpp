#include "KavoraDaemon/Core/KVPeerSearchHolds.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

// Searches of the test: a name each, and a record of which were stopped.
// What is still held shows when its connection closes: it is stopped then.
struct Searches
{
    QStringList stopped;
    KVPeerSearchHolds holds;
    void begin(std::optional<uid_t> peer, quintptr socket, const char *name)
    {
        holds.begin(peer, reinterpret_cast<const QTcpSocket *>(socket), name, [this, name] { stopped << QLatin1String(name); });
    }
    // What the connections' close stopped.
    QStringList close(std::initializer_list<quintptr> sockets)
    {
        const qsizetype before = stopped.size();
        for (const quintptr socket : sockets)
            holds.connectionClosed(reinterpret_cast<const QTcpSocket *>(socket));
        return stopped.mid(before);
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
    s.begin(0, 3, "root again on three");
    EXPECT_EQ(s.stopped.last(), QStringLiteral("root on three"));

    EXPECT_EQ(s.close({1, 2, 3, 4, 5, 6}),
              (QStringList{"bob", "root again on three", "root on four", "unknown on five", "alice on six"}))
        << "what each connection still held";
}

// A search that ended is forgotten and never stopped; a closed connection
// stops only what it asked for.
TEST(KVPeerSearchHolds, AnEndedSearchIsForgottenAndAClosedConnectionStopsItsOwn)
{
    Searches s;
    s.begin(1001, 1, "alice");
    s.begin(1002, 2, "bob");
    s.holds.end("alice");
    s.begin(1001, 3, "alice again");
    EXPECT_EQ(s.stopped, QStringList()) << "an ended search is stopped";

    EXPECT_EQ(s.close({1}), QStringList()) << "the ended search is still held";
    EXPECT_EQ(s.close({3}), QStringList{QStringLiteral("alice again")});
    EXPECT_EQ(s.close({3}), QStringList()) << "a closed connection's search is stopped twice";
    EXPECT_EQ(s.close({2}), QStringList{QStringLiteral("bob")});
}

// A stop that ends its search at once (a search not started yet answers
// then and there) finds itself already forgotten.
TEST(KVPeerSearchHolds, AStopThatEndsItsSearchAtOnceLeavesTheNewOneHeld)
{
    KVPeerSearchHolds holds;
    QStringList stopped;
    const char *first = "first";
    const char *second = "second";
    holds.begin(1001, nullptr, first, [&] {
        stopped << QLatin1String(first);
        holds.end(first);
    });
    holds.begin(1001, nullptr, second, [&] {
        stopped << QLatin1String(second);
        holds.end(second);
    });
    EXPECT_EQ(stopped, QStringList{QStringLiteral("first")});
    holds.connectionClosed(nullptr);
    EXPECT_EQ(stopped, (QStringList{QStringLiteral("first"), QStringLiteral("second")})) << "the new one was not held";
}
