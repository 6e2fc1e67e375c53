#include "CommonSources/Utility/ExpendCollapseFile.h"
#include "Platform/PropertyList.h"
#include "tests/Support/TempRoot.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

const QString kMapped = QStringLiteral("IsMappedDriveSelectedForBackup");
const QString kExpanded = QStringLiteral("IsExpanded");

QVariantMap yesNo(const char *mapped, const char *expanded)
{
    return {{kMapped, QLatin1String(mapped)}, {kExpanded, QLatin1String(expanded)}};
}

} // namespace

// What the backup tab reads: a missing or unreadable record, or a missing
// key, gives no flag; the texts read as the writers store them.
TEST(ExpendCollapseFile, ReadsFlagsAndGivesNoneForAMissingOrCorruptRecord)
{
    TempRoot root;
    const struct
    {
        const char *name;
        QByteArray content; // empty: no file
        std::optional<bool> mapped;
        std::optional<bool> expanded;
    } cases[] = {
        {"missing", {}, std::nullopt, std::nullopt},
        {"corrupt", "<plist><dict><key>IsExpanded", std::nullopt, std::nullopt},
        {"an array", PropertyList::toXml(QStringList{QStringLiteral("YES")}), std::nullopt, std::nullopt},
        {"both", PropertyList::toXml(yesNo("YES", "NO")), true, false},
        {"expanded only", PropertyList::toXml(QVariantMap{{kExpanded, QStringLiteral("YES")}}), std::nullopt, true},
        {"other texts", PropertyList::toXml(yesNo("no", "1")), false, true},
    };
    for (const auto &c : cases) {
        const QString path = root.filePath(QStringLiteral("%1.plist").arg(QLatin1String(c.name)));
        if (!c.content.isEmpty())
            root.writeFile(QStringLiteral("%1.plist").arg(QLatin1String(c.name)), c.content);
        const ExpendCollapseFile file(path);
        EXPECT_EQ(file.exists(), !c.content.isEmpty()) << c.name;
        EXPECT_EQ(file.flag(kMapped), c.mapped) << c.name;
        EXPECT_EQ(file.flag(kExpanded), c.expanded) << c.name;
    }
}

// Each writer changes its key and keeps every other entry; a missing
// record is created with the one key.
TEST(ExpendCollapseFile, AWriterChangesItsKeyAndKeepsTheOthers)
{
    TempRoot root;
    const QString path = root.filePath(QStringLiteral("ExpendCollapse.plist"));
    const ExpendCollapseFile file(path);
    ASSERT_TRUE(file.write({{kExpanded, ExpendCollapseFile::yesNo(true)}}));
    EXPECT_EQ(PropertyList::readFile(path).toMap(), (QVariantMap{{kExpanded, QStringLiteral("YES")}}));

    QVariantMap stored = yesNo("YES", "NO");
    stored.insert(QStringLiteral("Other"), 7);
    ASSERT_TRUE(PropertyList::writeFile(path, stored));
    ASSERT_TRUE(file.write({{kMapped, ExpendCollapseFile::yesNo(false)}}));
    stored.insert(kMapped, QStringLiteral("NO"));
    EXPECT_EQ(PropertyList::readFile(path).toMap(), stored);
}

// A record that is there but cannot be read is not written over: its bytes
// go aside, and the new record holds what was written.
TEST(ExpendCollapseFile, AnUnreadableRecordIsMovedAsideBeforeTheWrite)
{
    TempRoot root;
    const QByteArray broken = "<plist><dict><key>IsExpanded</key>";
    const QString path = root.writeFile(QStringLiteral("ExpendCollapse.plist"), broken);
    ASSERT_TRUE(ExpendCollapseFile(path).write({{kExpanded, QStringLiteral("NO")}}));
    EXPECT_EQ(PropertyList::readFile(path).toMap(), (QVariantMap{{kExpanded, QStringLiteral("NO")}}));
    QFile aside(path + QStringLiteral(".unreadable"));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), broken);

    // A record whose folder is gone is not written, and says so.
    EXPECT_FALSE(ExpendCollapseFile(root.filePath(QStringLiteral("gone/ExpendCollapse.plist"))).write({{kExpanded, QStringLiteral("NO")}}));
    EXPECT_FALSE(ExpendCollapseFile(QString()).write({{kExpanded, QStringLiteral("NO")}}));
}

TEST(ExpendCollapseFile, StoredTextsReadAsFlags)
{
    const struct
    {
        const char *text;
        bool value;
    } cases[] = {{"YES", true}, {"yes", true}, {" Y", true}, {"true", true}, {"1", true}, {"9", true},
                 {"NO", false}, {"0", false},  {"", false},  {"maybe", false}, {"-1", false}};
    for (const auto &c : cases)
        EXPECT_EQ(ExpendCollapseFile::boolValue(QLatin1String(c.text)), c.value) << c.text;
}
