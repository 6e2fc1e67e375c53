// The restore searches of a local destination as the restore search asks
// them: each request kind gets its rows from the destination's database,
// and a request it cannot answer fails with its reason.
#include "LocalFMDBQueueWrapper.h"
#include "LocalKVDatabaseWrapper.h"
#include "TempRoot.h"

#include <gtest/gtest.h>

namespace {

QVariant fileRecord(const QString &path, const QString &version)
{
    return QVariantList{path, QStringLiteral("01/31/2024 10:00:00"), 7, QStringLiteral("NA"), QStringLiteral("NA"), 0,
                        QStringLiteral("NA"), QStringLiteral("NA"), version, QStringLiteral("F"), QStringLiteral("Mac"),
                        QStringLiteral("enc-") + path.section(QLatin1Char('/'), -1)};
}

} // namespace

TEST(LocalRestoreDatabase, EveryRequestKindIsAnsweredOrRefusedWithItsReason)
{
    TempRoot root;
    const QString folder = root.filePath(QStringLiteral("LDB"));
    LocalKVDatabaseWrapper writer;
    QString error;
    ASSERT_TRUE(writer.updateMasterDatabaseTable(folder, QStringLiteral("acc"),
                                                 {fileRecord(QStringLiteral("/Mac/a.txt"), QStringLiteral("1")),
                                                  fileRecord(QStringLiteral("/Mac/sub/b.txt"), QStringLiteral("3"))},
                                                 QStringLiteral("Insert"), &error))
        << error.toStdString();
    const QString master = folder + QStringLiteral("/acc.trenc");

    const struct
    {
        int kind;
        QVariant data;
        QStringList names; // encoded names found, in order
        const char *refusal; // empty when the request is answered
    } cases[] = {
        {2, QVariantMap{{QStringLiteral("RootPath"), QStringLiteral("/Mac")}, {QStringLiteral("folderVersionInfo"), QStringLiteral("1")}},
         {QStringLiteral("enc-b.txt")}, ""},
        {2, QVariantMap{{QStringLiteral("RootPath"), QStringLiteral("/Mac")}, {QStringLiteral("folderVersionInfo"), QStringLiteral("one")}},
         {}, "not a number"},
        {3, QVariantMap{{QStringLiteral("/Mac/sub"), QStringList{QStringLiteral("b.txt")}}}, {QStringLiteral("enc-b.txt")}, ""},
        {4, QVariantMap{{QStringLiteral("SearchKey"), QStringLiteral("a.t")}, {QStringLiteral("PathRootForSearch"), QStringLiteral("/Mac")}},
         {QStringLiteral("enc-a.txt")}, ""},
        {5, QStringLiteral("/Mac"), {QStringLiteral("enc-a.txt"), QStringLiteral("enc-b.txt")}, ""},
        {7, QStringLiteral("/Mac"), {}, "knows no such search"},
    };
    LocalFMDBQueueWrapper database;
    for (const auto &item : cases) {
        QVariantList rows;
        QString reason;
        const bool answered = database.selectQueryLocalDatabase(
            master, false, {{QStringLiteral("operationType"), item.kind}, {QStringLiteral("data"), item.data}}, &rows, &reason);
        EXPECT_EQ(answered, !*item.refusal) << item.kind << " " << reason.toStdString();
        EXPECT_TRUE(reason.contains(QLatin1String(item.refusal))) << item.kind << " " << reason.toStdString();
        QStringList names;
        for (const QVariant &row : rows)
            names << row.toMap().value(QStringLiteral("encFilename")).toString();
        EXPECT_EQ(names, item.names) << item.kind;
    }
}
