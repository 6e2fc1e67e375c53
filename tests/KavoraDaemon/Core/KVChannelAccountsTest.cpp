#include "KavoraDaemon/Core/KVChannelAccounts.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "KavoraDaemon/Foundations/RootOnlyPlist.h"
#include "KavoraDaemon/LocalDatabase/KVMultipleComputerState.h"
#include "Platform/PerUserRecord.h"
#include "Platform/PropertyList.h"
#include "Platform/ReaderAcl.h"
#include "tests/Support/TempRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

QList<uid_t> readersOfFolder(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd < 0)
        return {};
    const QList<uid_t> readers = ReaderAcl::namedReaders(fd);
    ::close(fd);
    return readers;
}

QString accountFolder(const QString &account)
{
    return QFileInfo(TRLocalizedPath(QStringLiteral("UserDetailsPath"), {account})).path();
}

} // namespace

// The users who hold an account are its folder's readers from the moment
// the first sign-in is recorded (the folder is made then if missing); an
// account only root holds is left as it is.
TEST(KVChannelAccounts, TheHoldersOfAnAccountAreItsFoldersReadersAndRootIsNone)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "access lists name other users only for root";
    TempRoot root;
    ASSERT_TRUE(QDir().mkpath(TRLocalizedString(QStringLiteral("ApplicationRootFolderPath"))));
    ASSERT_TRUE(KVChannelAccounts::record(1002, QStringLiteral("Shared")).isEmpty());
    EXPECT_EQ(readersOfFolder(accountFolder(QStringLiteral("Shared"))), QList<uid_t>{1002});
    ASSERT_TRUE(KVChannelAccounts::record(1001, QStringLiteral("shared")).isEmpty());
    ASSERT_TRUE(KVChannelAccounts::record(0, QStringLiteral("Shared")).isEmpty());
    ASSERT_TRUE(KVChannelAccounts::record(0, QStringLiteral("RootsOwn")).isEmpty());

    EXPECT_EQ(KVChannelAccounts::usersOf(QStringLiteral("SHARED")), (QList<uid_t>{0, 1001, 1002}));
    EXPECT_EQ(readersOfFolder(accountFolder(QStringLiteral("Shared"))), (QList<uid_t>{1001, 1002}));
    EXPECT_EQ(readersOfFolder(accountFolder(QStringLiteral("shared"))), (QList<uid_t>{1001, 1002})) << "her own spelling";
    QStringList accounts = KVChannelAccounts::accounts();
    accounts.sort(Qt::CaseInsensitive);
    EXPECT_EQ(accounts.size(), 2) << accounts.join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(QFileInfo::exists(accountFolder(QStringLiteral("RootsOwn")))) << "root's sign-in makes nothing";
}

// A holder taken off the account leaves its folders, her own spelling's
// included, to the holders that stay, and to none when she was the last;
// she no longer holds it until she is recorded again. An account she does
// not hold is left as it is.
TEST(KVChannelAccounts, AHolderTakenOffLeavesTheFoldersToTheOthers)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "access lists name other users only for root";
    TempRoot root;
    ASSERT_TRUE(QDir().mkpath(TRLocalizedString(QStringLiteral("ApplicationRootFolderPath"))));
    ASSERT_TRUE(KVChannelAccounts::record(1001, QStringLiteral("Shared")).isEmpty());
    ASSERT_TRUE(KVChannelAccounts::record(1002, QStringLiteral("shared")).isEmpty());
    ASSERT_TRUE(KVChannelAccounts::record(1002, QStringLiteral("Other")).isEmpty());
    const QString upper = accountFolder(QStringLiteral("Shared"));
    const QString lower = accountFolder(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkpath(lower));
    ASSERT_TRUE(KVChannelAccounts::shareDetails(QStringLiteral("Shared")));
    ASSERT_EQ(readersOfFolder(lower), (QList<uid_t>{1001, 1002}));

    EXPECT_TRUE(KVChannelAccounts::forget(1002, QStringLiteral("SHARED")).isEmpty());
    EXPECT_FALSE(KVChannelAccounts::holds(1002, QStringLiteral("shared")));
    EXPECT_TRUE(KVChannelAccounts::holds(1002, QStringLiteral("Other"))) << "her other account stays hers";
    EXPECT_EQ(readersOfFolder(upper), QList<uid_t>{1001});
    EXPECT_EQ(readersOfFolder(lower), QList<uid_t>{1001}) << "her own spelling's folder";
    EXPECT_EQ(readersOfFolder(accountFolder(QStringLiteral("Other"))), QList<uid_t>{1002});

    EXPECT_TRUE(KVChannelAccounts::forget(1002, QStringLiteral("Shared")).isEmpty()) << "held no more: nothing to do";
    EXPECT_TRUE(KVChannelAccounts::forget(1001, QStringLiteral("Shared")).isEmpty());
    EXPECT_TRUE(KVChannelAccounts::usersOf(QStringLiteral("Shared")).isEmpty());
    EXPECT_TRUE(readersOfFolder(upper).isEmpty()) << "the last holder gone, nobody but root reads it";
    EXPECT_TRUE(readersOfFolder(lower).isEmpty());

    ASSERT_TRUE(KVChannelAccounts::record(1002, QStringLiteral("shared")).isEmpty());
    EXPECT_EQ(readersOfFolder(lower), QList<uid_t>{1002}) << "recorded again, she reads it again";
}

// A holder taken off an account whose folders cannot all be handed to the
// holders that stay (one spelling's folder is no longer root's) is told so,
// while she is taken off the record all the same.
TEST(KVChannelAccounts, AHolderTakenOffIsToldWhenAFolderCannotBeHandedOn)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "access lists name other users only for root";
    TempRoot root;
    ASSERT_TRUE(QDir().mkpath(TRLocalizedString(QStringLiteral("ApplicationRootFolderPath"))));
    ASSERT_TRUE(KVChannelAccounts::record(1001, QStringLiteral("Shared")).isEmpty());
    ASSERT_TRUE(KVChannelAccounts::record(1002, QStringLiteral("Shared")).isEmpty());
    const QString strange = accountFolder(QStringLiteral("SHARED"));
    ASSERT_TRUE(QDir().mkpath(strange));
    ASSERT_EQ(::chown(QFile::encodeName(strange).constData(), 1002, 1002), 0);

    EXPECT_FALSE(KVChannelAccounts::forget(1002, QStringLiteral("Shared")).isEmpty())
        << "a folder not handed on is no success";
    EXPECT_FALSE(KVChannelAccounts::holds(1002, QStringLiteral("Shared")));
    EXPECT_EQ(readersOfFolder(accountFolder(QStringLiteral("Shared"))), QList<uid_t>{1001});
}

// An account called like one of the daemon's own folders in its state
// folder, in any case, is never recorded for anyone, and one that a record
// holds already (an earlier version's) names no user as that folder's
// reader; the account's other holders' real accounts keep theirs.
TEST(KVChannelAccounts, AnAccountNamedAsOneOfTheDaemonsFoldersNamesNoReaderOfIt)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "access lists name other users only for root";
    TempRoot root;
    const QString state = TRLocalizedString(QStringLiteral("ApplicationRootFolderPath"));
    ASSERT_TRUE(QDir().mkpath(state + QStringLiteral("/Settings")));
    ASSERT_TRUE(QDir().mkpath(state + QStringLiteral("/LDB/Listing")));
    for (const QString &name : {QStringLiteral("Settings"), QStringLiteral("SETTINGS"), QStringLiteral("ldb"),
                                QStringLiteral("Listing"), QStringLiteral("../x")}) {
        EXPECT_FALSE(KVChannelAccounts::record(1002, name).isEmpty()) << name.toStdString();
        EXPECT_FALSE(KVChannelAccounts::holds(1002, name)) << name.toStdString();
    }
    EXPECT_TRUE(readersOfFolder(state + QStringLiteral("/Settings")).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(state + QStringLiteral("/SETTINGS")));

    ASSERT_TRUE(RootOnlyPlist::write(KVChannelAccounts::recordPath(),
                                     QVariantMap{{QStringLiteral("1002"), QStringList{QStringLiteral("LDB"), QStringLiteral("Shared")}}})
                    .isEmpty());
    for (const QString &account : KVChannelAccounts::accounts())
        KVChannelAccounts::shareDetails(account);
    EXPECT_TRUE(readersOfFolder(state + QStringLiteral("/LDB")).isEmpty()) << "an earlier record's holder reads root's folder";
    EXPECT_EQ(readersOfFolder(accountFolder(QStringLiteral("Shared"))), QList<uid_t>{1002});
    EXPECT_TRUE(KVChannelAccounts::forget(1002, QStringLiteral("ldb")).isEmpty());
    EXPECT_TRUE(readersOfFolder(state + QStringLiteral("/LDB")).isEmpty());
}

// Only a service that gave no judgement of the credentials is worth asking
// again: no answer, a server error, a timed-out or throttled request. Any
// other HTTP error (a gateway's 401 or 403, a wrong path's 404) refuses.
TEST(KVChannelAccounts, OnlyNoAnswerAServerErrorATimeoutOrThrottlingLeaveASignInUnjudged)
{
    const struct
    {
        int status;
        bool unjudged;
    } cases[] = {{0, true},    {500, true},  {502, true},  {503, true},  {408, true},  {429, true},
                 {400, false}, {401, false}, {403, false}, {404, false}, {410, false}, {451, false}};
    for (const auto &c : cases)
        EXPECT_EQ(KVChannelAccounts::serviceDidNotAnswer(c.status), c.unjudged) << c.status;
}

// The machine's computer names follow the record at once: a sign-in
// recorded gives her the account's entry, a user taken off the account
// loses it (his part with his last one), with no change of the file after.
TEST(KVChannelAccounts, ASignInRecordedOrTakenOffRefreshesTheUsersPartOfTheComputerNames)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the parts are given to other users only by root";
    TempRoot root;
    ASSERT_TRUE(QDir().mkpath(TRLocalizedString(QStringLiteral("ApplicationRootFolderPath"))));
    KVMultipleComputerState::setReaders(&KVChannelAccounts::holdings);
    const auto forget = qScopeGuard([] { KVMultipleComputerState::setReaders({}); });
    const QString names = TRLocalizedString(QStringLiteral("MultiplePCStateFilePath"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(names).path()));
    const QVariantMap shared{{QStringLiteral("MultipleMacFolderName"), QStringLiteral("Office")}};
    const QVariantMap other{{QStringLiteral("MultipleMacFolderName"), QStringLiteral("Den")}};
    ASSERT_TRUE(PropertyList::writeFile(names, QVariantMap{{QStringLiteral("Shared"), shared}, {QStringLiteral("Other"), other}}));
    const auto partOf = [&names](uid_t uid) {
        QFile part(PerUserRecord::partPath(names, uid));
        return part.open(QIODevice::ReadOnly) ? PropertyList::fromData(part.readAll()).toMap() : QVariantMap();
    };

    ASSERT_TRUE(KVChannelAccounts::record(1001, QStringLiteral("Shared")).isEmpty());
    EXPECT_EQ(partOf(1001), (QVariantMap{{QStringLiteral("Shared"), shared}}));
    ASSERT_TRUE(KVChannelAccounts::record(1002, QStringLiteral("shared")).isEmpty());
    ASSERT_TRUE(KVChannelAccounts::record(1002, QStringLiteral("Other")).isEmpty());
    EXPECT_EQ(partOf(1002), (QVariantMap{{QStringLiteral("Shared"), shared}, {QStringLiteral("Other"), other}}));

    ASSERT_TRUE(KVChannelAccounts::forget(1002, QStringLiteral("Shared")).isEmpty());
    EXPECT_EQ(partOf(1002), (QVariantMap{{QStringLiteral("Other"), other}})) << "taken off, he still reads its entry";
    EXPECT_EQ(partOf(1001), (QVariantMap{{QStringLiteral("Shared"), shared}}));
    ASSERT_TRUE(KVChannelAccounts::forget(1002, QStringLiteral("Other")).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(PerUserRecord::partPath(names, 1002)));
}
