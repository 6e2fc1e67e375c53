// The per-user registry finds objects by console user and sync user.
#include "KavoraSync/Shell/KVSSharedInstanceManager.h"

#include <gtest/gtest.h>

namespace {

TEST(KVSSharedInstanceManagerTest, LooksUpByConsoleUserAndSyncUser)
{
    KVSSharedInstanceManager *registry = KVSSharedInstanceManager::sharedInstanceManager();
    // Made-up addresses stand for three distinct objects. They are only compared, so the registry
    // has to store and return the pointers without ever reading through them.
    auto *first = reinterpret_cast<SupportFilePaths *>(0x10);
    auto *second = reinterpret_cast<SupportFilePaths *>(0x20);
    auto *other = reinterpret_cast<SupportFilePaths *>(0x30);
    // Looking up an unknown user gives null and creates nothing in its place.
    EXPECT_EQ(registry->SupportFilePathsForCUser(QStringLiteral("nobody"), QStringLiteral("s")), nullptr);

    registry->setSupportFilePaths(first, QStringLiteral("alice"), QStringLiteral("s1"));
    // Same console user, other sync user: both names form the key, so this entry must not disturb
    // the first. The lookups below change one name at a time, and each miss gives null.
    registry->setSupportFilePaths(other, QStringLiteral("alice"), QStringLiteral("s2"));
    EXPECT_EQ(registry->SupportFilePathsForCUser(QStringLiteral("alice"), QStringLiteral("s1")), first);
    EXPECT_EQ(registry->SupportFilePathsForCUser(QStringLiteral("alice"), QStringLiteral("s2")), other);
    EXPECT_EQ(registry->SupportFilePathsForCUser(QStringLiteral("alice"), QStringLiteral("s3")), nullptr);
    EXPECT_EQ(registry->SupportFilePathsForCUser(QStringLiteral("bob"), QStringLiteral("s1")), nullptr);
    // A second registration under the same keys replaces the first.
    registry->setSupportFilePaths(second, QStringLiteral("alice"), QStringLiteral("s1"));
    EXPECT_EQ(registry->SupportFilePathsForCUser(QStringLiteral("alice"), QStringLiteral("s1")), second);
    // The kinds are apart.
    EXPECT_EQ(registry->dbHandlerForCUser(QStringLiteral("alice"), QStringLiteral("s1")), nullptr);

    // Message channels are keyed by the console user alone, and the monitor's and the Finder's are
    // kept apart: registering one leaves the other null.
    auto *channel = reinterpret_cast<MessageSendingModule *>(0x40);
    registry->setMonitorMess(channel, QStringLiteral("alice"));
    EXPECT_EQ(registry->MonitorMessForCUser(QStringLiteral("alice")), channel);
    EXPECT_EQ(registry->FinderMessForCUser(QStringLiteral("alice")), nullptr);
}

} // namespace
