#include "KavoraDaemon/ClassicDriver/KVClassicDestination.h"
#include "Platform/PropertyList.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QVariantMap entry(const QString &enabled, const QString &name)
{
    QVariantMap map{{QStringLiteral("EnableMultipleMacBackupKey"), enabled}};
    if (!name.isNull())
        map.insert(QStringLiteral("MultipleMacFolderName"), name);
    return map;
}

} // namespace

// Only an entry turned on ("1") sends the run to a folder of its own; an
// older root-level account ("2"), another account's entry or no list at all
// keep the root; a name that is not one plain folder refuses the run.
TEST(ClassicDestination, TheComputersFolderOrTheRoot)
{
    const struct
    {
        QVariant state;
        QString remotePath;
        bool refused;
    } cases[] = {
        {QVariant(), QString(), false},
        {QVariantMap{{"acc", entry("2", "Desk")}}, QString(), false},
        {QVariantMap{{"other", entry("1", "Desk")}}, QString(), false},
        {QVariantMap{{"acc", entry("1", "Desk")}}, QStringLiteral("/Desk"), false},
        {QVariantMap{{"acc", entry("1", "a/b")}}, QString(), true},
        {QVariantMap{{"acc", entry("1", "..")}}, QString(), true},
        {QVariantMap{{"acc", entry("1", "line\nbreak")}}, QString(), true},
    };
    for (const auto &row : cases) {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("MultiplePCState.plist"));
        if (row.state.isValid())
            ASSERT_TRUE(PropertyList::writeFile(path, row.state));
        const KVClassicDestination::Folder found = KVClassicDestination::forAccount(QStringLiteral("acc"), path);
        EXPECT_EQ(found.remotePath, row.remotePath) << PropertyList::toXml(row.state).constData();
        EXPECT_EQ(!found.refused.isEmpty(), row.refused) << qPrintable(found.refused);
    }
}

TEST(ClassicDestination, AnEntryWithoutANameIsGivenTheComputersAndABrokenListRefuses)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("MultiplePCState.plist"));
    ASSERT_TRUE(PropertyList::writeFile(path, QVariantMap{{"acc", entry("1", QString())}, {"other", entry("1", "Theirs")}}));
    EXPECT_EQ(KVClassicDestination::forAccount(QStringLiteral("acc"), path, {}, QStringLiteral("Ann's Desk (2)")).remotePath,
              QStringLiteral("/AnnsDesk"));
    const QVariantMap stored = PropertyList::readFile(path).toMap();
    EXPECT_EQ(stored.value("acc").toMap().value("MultipleMacFolderName").toString(), QStringLiteral("AnnsDesk"));
    EXPECT_EQ(stored.value("other").toMap().value("MultipleMacFolderName").toString(), QStringLiteral("Theirs"));

    QFile broken(path);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write("not a list");
    broken.close();
    const KVClassicDestination::Folder found = KVClassicDestination::forAccount(QStringLiteral("acc"), path);
    EXPECT_TRUE(found.remotePath.isEmpty());
    EXPECT_FALSE(found.refused.isEmpty());
    EXPECT_EQ(QFile(path).size(), qint64(qstrlen("not a list"))) << "a list that cannot be read is not written over";
}

// The one-time probe of an account without an entry: its root listing
// decides. No entries (an empty account, a reply too short or not text), or
// one ending with "_MAC", give this computer a folder of its own; entries
// of older root-level backups keep the root. Each writes the entry; a probe
// without an answer writes nothing and keeps the root.
TEST(ClassicDestination, TheRootListingDecidesOnceHowTheAccountIsUsed)
{
    const QByteArray rootFiles = "/ //Documents|0|Mon Jan  1 10:00:00 2024|40755||/ //notes.txt|5|Mon Jan  1 10:00:00 2024|100644";
    const QByteArray besideOthers = rootFiles + "||/ //Office_MAC|0|Mon Jan  1 10:00:00 2024|40755";
    const struct
    {
        const char *name;
        std::optional<QByteArray> reply;
        QString mode;
        QString remotePath;
    } cases[] = {
        {"an empty account", QByteArray(""), QStringLiteral("1"), QStringLiteral("/Desk")},
        {"a short reply", QByteArray("Invalid account."), QStringLiteral("1"), QStringLiteral("/Desk")},
        {"not text", QByteArray("\xff\xfe").repeated(20), QStringLiteral("1"), QStringLiteral("/Desk")},
        {"another computer's folder", besideOthers, QStringLiteral("1"), QStringLiteral("/Desk")},
        {"older root-level backups", rootFiles, QStringLiteral("2"), QString()},
        {"no answer", std::nullopt, QString(), QString()},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("MultiplePCState.plist"));
        ASSERT_TRUE(PropertyList::writeFile(path, QVariantMap{{"other", entry("1", "Theirs")}}));
        int probes = 0;
        const auto probe = [&] {
            ++probes;
            return row.reply;
        };
        const KVClassicDestination::Folder found = KVClassicDestination::forAccount(QStringLiteral("acc"), path, probe, QStringLiteral("Desk"));
        EXPECT_EQ(found.remotePath, row.remotePath);
        EXPECT_TRUE(found.refused.isEmpty()) << qPrintable(found.refused);
        const QVariantMap stored = PropertyList::readFile(path).toMap();
        EXPECT_EQ(stored.value("acc").toMap().value("EnableMultipleMacBackupKey").toString(), row.mode);
        EXPECT_EQ(stored.value("other").toMap().value("MultipleMacFolderName").toString(), QStringLiteral("Theirs"));
        // Once decided, the next run does not ask again.
        KVClassicDestination::forAccount(QStringLiteral("acc"), path, probe, QStringLiteral("Desk"));
        EXPECT_EQ(probes, row.mode.isEmpty() ? 2 : 1);
    }
}

TEST(ClassicDestination, AComputersFolderNameKeepsOnlyWhatNamesOneFolder)
{
    const struct
    {
        const char *name;
        const char *folder;
    } cases[] = {{"Office Mac (2)", "OfficeMac"}, {"Ann\u2019s Mac", "AnnsMac"}, {"../etc", "etc"}, {"(3)", ""},
                 {"$%^", ""}, {"-Desk-", "Desk"}, {"caf\u00e9 one", "caf\u00e9one"}};
    for (const auto &row : cases)
        EXPECT_EQ(KVMultipleComputerState::getRemoteFolderName(QString::fromUtf8(row.name)), QString::fromUtf8(row.folder)) << row.name;
}

// The probe is a round trip: a computer-name Save that stores the entry
// while it waits is hers, and holds whatever the listing then says.
TEST(ClassicDestination, AnEntryStoredWhileTheListingWaitsHolds)
{
    const QByteArray rootFiles = "/ //Documents|0|Mon Jan  1 10:00:00 2024|40755||/ //notes.txt|5|Mon Jan  1 10:00:00 2024|100644";
    for (const QByteArray &reply : {QByteArray(""), rootFiles}) {
        SCOPED_TRACE(reply.isEmpty() ? "an empty account" : "older root-level backups");
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("MultiplePCState.plist"));
        ASSERT_TRUE(PropertyList::writeFile(path, QVariantMap{{"other", entry("1", "Theirs")}}));
        const auto probe = [&]() -> std::optional<QByteArray> {
            QVariantMap state = PropertyList::readFile(path).toMap();
            state.insert(QStringLiteral("acc"), entry("1", "DenPC"));
            EXPECT_TRUE(PropertyList::writeFile(path, state));
            return reply;
        };
        const KVClassicDestination::Folder found = KVClassicDestination::forAccount(QStringLiteral("acc"), path, probe, QStringLiteral("Desk"));
        EXPECT_EQ(found.remotePath, QStringLiteral("/DenPC"));
        const QVariantMap stored = PropertyList::readFile(path).toMap();
        EXPECT_EQ(stored.value("acc").toMap(), entry("1", "DenPC"));
        EXPECT_EQ(stored.value("other").toMap(), entry("1", "Theirs"));
    }
}
