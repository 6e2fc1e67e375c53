#include "KavoraDaemon/LocalDatabase/KVSystemInfoUpload.h"
#include "Platform/PropertyList.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"
#include "CommonSources/Utility/TRUtility.h"
#include "tests/Support/TempRoot.h"
#include "tests/Support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

class SystemInfoUploadTest : public ::testing::Test
{
protected:
    QString lib(const QString &relative) const { return root.filePath(QStringLiteral("var/lib/kavora/") + relative); }

    void computerBesideOthers(const QString &enabled, const QString &name)
    {
        QDir().mkpath(lib(QString()));
        ASSERT_TRUE(PropertyList::writeFile(lib(QStringLiteral("MultiplePCState.plist")),
                                            QVariantMap{{QStringLiteral("ann"),
                                                         QVariantMap{{QStringLiteral("EnableMultipleMacBackupKey"), enabled},
                                                                     {QStringLiteral("MultipleMacFolderName"), name}}}}));
    }

    TempRoot root;
};

// The report holds the last backup's time as it was written and the counts
// the backup left, in a fixed order; the size falls back on the listing's
// when the counts have none, and a folder no backup has written to gives
// no report.
TEST_F(SystemInfoUploadTest, TheReportCarriesTheLastBackupsTimeAndCounts)
{
    struct Case
    {
        const char *name;
        QVariantMap counts;
        QString expected; // between <LastBackup> and </machinedetails>
        QString quota;
    };
    const QString head = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\" ?> <machinedetails> <QuotaSize>%1</QuotaSize> "
                                        "<LastBackup>2026-12-16 10:11:12</LastBackup> ");
    const Case cases[] = {
        {"all counts",
         {{QStringLiteral("opType"), QStringLiteral("Backup")}, {QStringLiteral("totalSize"), QStringLiteral("1.50 MB")},
          {QStringLiteral("AlreadyPresent"), QStringLiteral("2")}, {QStringLiteral("FailureCount"), QStringLiteral("1")},
          {QStringLiteral("SuccessCount"), QStringLiteral("7")}, {QStringLiteral("FileCount"), QStringLiteral("10")}},
         QStringLiteral("<FileCount>10</FileCount><SuccessCount>7</SuccessCount><FailureCount>1</FailureCount>"
                        "<AlreadyPresent>2</AlreadyPresent>"),
         QStringLiteral("1.50 MB")},
        {"only what was counted", {{QStringLiteral("totalSize"), QStringLiteral("3 KB")}, {QStringLiteral("SuccessCount"), 4}},
         QStringLiteral("<SuccessCount>4</SuccessCount>"), QStringLiteral("3 KB")},
        {"no counts file", {}, QString(), TRUtility::formatedFileSizeAsString(QVariant::fromValue(qint64(2048) * 1024))},
    };
    const QString folder = lib(QStringLiteral("ann/SessionUpload/Office/"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder).removeRecursively();
        TestFiles::write(folder + QStringLiteral("BackupTime.txt"), "2026-12-16 10:11:12");
        if (!c.counts.isEmpty())
            ASSERT_TRUE(PropertyList::writeFile(folder + QStringLiteral("FileCountInfo.plist"), c.counts));
        const std::optional<QString> report = KVSystemInfoUpload::systemInfoReport(folder, 2048);
        ASSERT_TRUE(report.has_value());
        EXPECT_EQ(*report, head.arg(c.quota) + c.expected + QStringLiteral("</machinedetails>"));
    }
    QFile::remove(folder + QStringLiteral("BackupTime.txt"));
    EXPECT_FALSE(KVSystemInfoUpload::systemInfoReport(folder, 2048).has_value());
}

// Beside other computers the report is named after the computer's own
// folder without "_MAC", and its size counts only what lies below that
// folder on the server; a computer alone takes its name and the whole
// listing.
TEST_F(SystemInfoUploadTest, TheComputersFolderNamesTheReportAndBoundsItsSize)
{
    QDir().mkpath(lib(QStringLiteral("LDB/ann")));
    {
        SqlDatabase db;
        ASSERT_TRUE(db.open(lib(QStringLiteral("LDB/ann/ann.tr"))));
        ASSERT_TRUE(db.exec(QStringLiteral("CREATE TABLE FILE_TABLE (FILEPATH TEXT, FILE_SIZE NUMERIC)")));
        for (const auto &[path, size] : {std::pair{"\\\\Office_MAC\\home\\a.txt", 4096}, std::pair{"\\\\Office_MAC\\b.txt", 2048},
                                         std::pair{"\\\\Office_MAC2\\c.txt", 1048576}, std::pair{"\\\\home\\d.txt", 1024}})
            ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO FILE_TABLE VALUES (?, ?)"), {QLatin1String(path), size}));
    }
    computerBesideOthers(QStringLiteral("1"), QStringLiteral("Office_MAC"));
    EXPECT_EQ(KVSystemInfoUpload::computerFolderName(QStringLiteral("ann")), QStringLiteral("Office"));
    EXPECT_EQ(KVSystemInfoUpload::getRemoteFolderSizeFromLDB(QStringLiteral("ann")), 6);

    computerBesideOthers(QStringLiteral("0"), QStringLiteral("Office_MAC"));
    EXPECT_EQ(KVSystemInfoUpload::computerFolderName(QStringLiteral("ann")), TRUtility::machineName());
    EXPECT_EQ(KVSystemInfoUpload::getRemoteFolderSizeFromLDB(QStringLiteral("ann")), (4096 + 2048 + 1048576 + 1024) / 1024);
    EXPECT_EQ(KVSystemInfoUpload::getRemoteFolderSizeFromLDB(QStringLiteral("bob")), 0);
}

// The report is written for the account's upload folder even when no
// sign-in of the profile can send it; without a backup's time nothing is
// written at all.
TEST_F(SystemInfoUploadTest, AReportIsWrittenOnlyAfterABackupAndNotSentWithoutTheProfilesSignIn)
{
    computerBesideOthers(QStringLiteral("1"), QStringLiteral("Office_MAC"));
    const QString folder = lib(QStringLiteral("ann/SessionUpload/Office/"));
    QDir().mkpath(folder);
    EXPECT_FALSE(KVSystemInfoUpload::SystemInfoUpdate(QStringLiteral("ann"), QStringLiteral("nobody"), false));
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("Office.xml")));

    TestFiles::write(folder + QStringLiteral("BackupTime.txt"), "12-16-2026 10:11:12");
    EXPECT_FALSE(KVSystemInfoUpload::SystemInfoUpdate(QStringLiteral("ann"), QStringLiteral("nobody"), false));
    QFile report(folder + QStringLiteral("Office.xml"));
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    EXPECT_TRUE(report.readAll().contains("<LastBackup>12-16-2026 10:11:12</LastBackup>"));
    QFile list(folder + QStringLiteral("SystemInfoUpdate.txt"));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    EXPECT_EQ(list.readAll(), QByteArray("/Office.xml"));
}

} // namespace
