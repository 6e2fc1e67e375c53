// The dashboard's listing of a local restore source: the children of one
// folder of the drive's listing database, in the two forms the dashboard
// reads.
#include "KavoraDaemon/LocalDatabase/LocalKVDatabaseWrapper.h"
#include "KavoraDaemon/RemoteChannels/StovaListingController.h"
#include "tests/Support/TempRoot.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

using kavora::daemon::StovaListingController;

QVariant fileRecord(const QString &path)
{
    return QVariantList{path, QStringLiteral("01/31/2024 10:00:00"), 9, QStringLiteral("NA"), QStringLiteral("NA"), 0,
                        QStringLiteral("NA"), QStringLiteral("NA"), QStringLiteral("2"), QStringLiteral("F"),
                        QStringLiteral("Mac1"), QStringLiteral("e")};
}

class DriveListing : public ::testing::Test
{
protected:
    void SetUp() override
    {
        LocalKVDatabaseWrapper database;
        QString error;
        ASSERT_TRUE(database.updateMasterDatabaseTable(folder(), QStringLiteral("acc"),
                                                       {fileRecord(QStringLiteral("/Mac1/home/ann/Pictures/a.jpg")),
                                                        fileRecord(QStringLiteral("/Mac1/home/ann/Pictures/Trip/b.jpg")),
                                                        fileRecord(QStringLiteral("/Mac1/home/ann/notes.txt")),
                                                        fileRecord(QStringLiteral("/Mac1/home/ann/Pictures_old/c.jpg")),
                                                        fileRecord(QStringLiteral("/Mac1/home/ann/100% _x/d.txt"))},
                                                       QStringLiteral("Insert"), &error))
            << error.toStdString();
    }

    QStringList names(const QString &path) const
    {
        QVariantList records;
        QString error;
        EXPECT_TRUE(LocalKVDatabaseWrapper::fetchChildrenForPath(folder() + QStringLiteral("acc.trenc"), path, &records, &error))
            << error.toStdString();
        QStringList found;
        for (const QVariant &record : records)
            found << record.toMap().value(QStringLiteral("FileType")).toString() + QLatin1Char(' ')
                         + record.toMap().value(QStringLiteral("FileName")).toString();
        return found;
    }

    QString folder() const { return root.filePath(QStringLiteral("drive/KavoraLocal/acc/LDB/")); }

    TempRoot root;
};

TEST_F(DriveListing, AFolderShowsItsOwnChildrenOnlyFoldersFirstWithNamesComparedExactly)
{
    // "Pictures_old" and "100% _x" are no pattern for anything else.
    EXPECT_EQ(names(QStringLiteral("Mac1/home/ann")),
              (QStringList{QStringLiteral("D /Mac1/home/ann/100% _x/"), QStringLiteral("D /Mac1/home/ann/Pictures/"),
                           QStringLiteral("D /Mac1/home/ann/Pictures_old/"), QStringLiteral("F /Mac1/home/ann/notes.txt")}));
    EXPECT_EQ(names(QStringLiteral("Mac1/home/ann/Pictures")),
              (QStringList{QStringLiteral("D /Mac1/home/ann/Pictures/Trip/"), QStringLiteral("F /Mac1/home/ann/Pictures/a.jpg")}));
    // The top, and folders that only lie on the way to others.
    EXPECT_EQ(names(QString()), QStringList{QStringLiteral("D /Mac1/")});
    EXPECT_EQ(names(QStringLiteral("Mac1/home")), QStringList{QStringLiteral("D /Mac1/home/ann/")});
    EXPECT_TRUE(names(QStringLiteral("Mac1/home/ann/Pictures/Trip/none")).isEmpty());
}

TEST_F(DriveListing, AMissingOrBrokenDatabaseIsAFailureNotAnEmptyFolder)
{
    QVariantList records;
    QString error;
    EXPECT_FALSE(LocalKVDatabaseWrapper::fetchChildrenForPath(root.filePath(QStringLiteral("none.trenc")), QString(), &records, &error));
    EXPECT_FALSE(error.isEmpty());
    const QString broken = root.filePath(QStringLiteral("broken.trenc"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    file.close();
    EXPECT_FALSE(LocalKVDatabaseWrapper::fetchChildrenForPath(broken, QString(), &records, &error));
    EXPECT_TRUE(records.isEmpty());
}

TEST(StovaListingControllerTest, PathsLoseDoubledAndOuterSlashes)
{
    const std::pair<const char *, const char *> cases[] = {
        {"//Users//a/", "Users/a"}, {"/", ""}, {"a/b", "a/b"}, {"///a", "a"}, {"", ""}};
    for (const auto &[given, expected] : cases)
        EXPECT_EQ(StovaListingController::removeLeadTrailSlash(QString::fromUtf8(given)), QString::fromUtf8(expected)) << given;
}

TEST(StovaListingControllerTest, TheAnswerIsOneXmlLineOrOneJsonObjectPerRecordByLastComponent)
{
    const QVariantList records{QVariantMap{{QStringLiteral("FileName"), QStringLiteral("/Users/a/Pictures/")}, {QStringLiteral("FileType"), QStringLiteral("D")}},
                               QVariantMap{{QStringLiteral("FileName"), QStringLiteral("/Users/a/\"q\" & <b>.txt")}, {QStringLiteral("FileType"), QStringLiteral("F")}}};
    EXPECT_EQ(StovaListingController::answerForRecords(records, StovaListingController::Form::Xml),
              QStringLiteral("<item type=\"d\" name=\"Pictures\"/>\r\n<item type=\"f\" name=\"&quot;q&quot; &amp; &lt;b&gt;.txt\"/>\r\n"));
    const QJsonArray json =
        QJsonDocument::fromJson(StovaListingController::answerForRecords(records, StovaListingController::Form::Json).toUtf8()).array();
    EXPECT_EQ(json, (QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("d")}, {QStringLiteral("name"), QStringLiteral("Pictures")}},
                                QJsonObject{{QStringLiteral("type"), QStringLiteral("f")}, {QStringLiteral("name"), QStringLiteral("\"q\" & <b>.txt")}}}));
    // An empty folder: nothing, or an empty array.
    EXPECT_EQ(StovaListingController::answerForRecords({}, StovaListingController::Form::Xml), QString());
    EXPECT_EQ(StovaListingController::answerForRecords({}, StovaListingController::Form::Json), QStringLiteral("[]"));
}

} // namespace
