#include "CommonSources/Utility/DedupBackupsetData.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Volumes first, then folders (a gone one known as a folder among them),
// then files, each group by name in any letter case; known records stay,
// new ones say whether the path is a file, and a gone path that was never
// seen has an empty record.
TEST(DedupBackupsetDataTest, TheOrderPutsVolumesFoldersAndFilesEachByNameAndKeepsKnownRecords)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString base = dir.path();
    ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("/beta")));
    ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("/Alpha")));
    ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("/volume")));
    for (const char *name : {"/a.txt", "/Z.txt"}) {
        QFile file(base + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString goneFolder = base + QStringLiteral("/gone-folder");
    const QString goneUnknown = base + QStringLiteral("/never-seen");
    const QVariantMap known{{base + QStringLiteral("/beta"), QVariantMap{{"IsFile", "0"}, {"fileSize", 42}, {"fileCount", 3}}},
                            {goneFolder, QVariantMap{{"IsFile", "0"}}},
                            {base + QStringLiteral("/dropped"), QVariantMap{{"IsFile", "1"}}}};
    const DedupBackupsetData data = DedupBackupsetData::of(
        {base + QStringLiteral("/Z.txt"), goneUnknown, base + QStringLiteral("/beta"), goneFolder, base + QStringLiteral("/a.txt"),
         base + QStringLiteral("/volume"), base + QStringLiteral("/Alpha")},
        known, {base + QStringLiteral("/volume")});

    QStringList ordered;
    for (int index = 0; index < data.order.size(); ++index)
        ordered << data.order.value(QString::number(index)).toString();
    EXPECT_EQ(ordered, (QStringList{base + QStringLiteral("/volume"), base + QStringLiteral("/Alpha"), base + QStringLiteral("/beta"), goneFolder,
                                    base + QStringLiteral("/a.txt"), goneUnknown, base + QStringLiteral("/Z.txt")}));
    EXPECT_EQ(data.records.value(base + QStringLiteral("/beta")), known.value(base + QStringLiteral("/beta")));
    EXPECT_EQ(data.records.value(base + QStringLiteral("/Alpha")).toMap(), (QVariantMap{{"IsFile", "0"}}));
    EXPECT_EQ(data.records.value(base + QStringLiteral("/a.txt")).toMap(), (QVariantMap{{"IsFile", "1"}}));
    EXPECT_EQ(data.records.value(goneFolder).toMap(), (QVariantMap{{"IsFile", "0"}}));
    EXPECT_TRUE(data.records.contains(goneUnknown));
    EXPECT_TRUE(data.records.value(goneUnknown).toMap().isEmpty());
    EXPECT_FALSE(data.records.contains(base + QStringLiteral("/dropped"))) << "a path no longer in the set";
}

// The names are put in the order a sort by QString::compare in any letter
// case gives, ties and all: ASCII names (the letters' neighbours '@', '[',
// '`' and '{' among them) beside names with accented, Greek, title-case and
// surrogate-pair letters, and names that differ only in case.
TEST(DedupBackupsetDataTest, TheOrderIsTheCaseInsensitiveCompareOrderForAnyName)
{
    const QString alphabet = QStringLiteral("aAbBmMzZ@[`{_~-./09") + QString::fromUtf8("\u00e9\u00c9\u00df\u01c5\u01c6\u03a9\u03c9\u0130\u0131")
                             + QString::fromUtf8("\U0001d49c\U0001d4b6");
    QList<QString> letters;
    for (qsizetype at = 0; at < alphabet.size(); ++at) {
        if (alphabet.at(at).isHighSurrogate()) {
            letters << alphabet.mid(at, 2);
            ++at;
        } else {
            letters << alphabet.mid(at, 1);
        }
    }
    quint32 seed = 7;
    const auto next = [&seed](quint32 below) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % below;
    };
    QStringList paths;
    for (int index = 0; index < 3000; ++index) {
        QString path = QStringLiteral("/no/such/folder/");
        const quint32 length = next(7);
        for (quint32 letter = 0; letter < length; ++letter)
            path += letters.at(next(quint32(letters.size())));
        paths << path;
        if (index % 10 == 0)
            paths << path.toUpper();
    }
    QStringList expected = paths;
    std::sort(expected.begin(), expected.end(), [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    const DedupBackupsetData data = DedupBackupsetData::of(paths, {}, {});
    QStringList ordered;
    for (int index = 0; index < data.order.size(); ++index)
        ordered << data.order.value(QString::number(index)).toString();
    EXPECT_EQ(ordered, expected);
    // A set that comes in this order already (a tree shown by name saves
    // it so) keeps it.
    const DedupBackupsetData inOrder = DedupBackupsetData::of(expected, {}, {});
    ordered.clear();
    for (int index = 0; index < inOrder.order.size(); ++index)
        ordered << inOrder.order.value(QString::number(index)).toString();
    EXPECT_EQ(ordered, expected);
}

} // namespace
