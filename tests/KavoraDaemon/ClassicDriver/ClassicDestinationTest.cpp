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

TEST(ClassicDestination, AnEntryWithoutANameIsGivenOneAndABrokenListRefuses)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("MultiplePCState.plist"));
    ASSERT_TRUE(PropertyList::writeFile(path, QVariantMap{{"acc", entry("1", QString())}, {"other", entry("1", "Theirs")}}));
    EXPECT_EQ(KVClassicDestination::forAccount(QStringLiteral("acc"), path).remotePath, QStringLiteral("/MYMAC_MAC"));
    const QVariantMap stored = PropertyList::readFile(path).toMap();
    EXPECT_EQ(stored.value("acc").toMap().value("MultipleMacFolderName").toString(), QStringLiteral("MYMAC_MAC"));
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
