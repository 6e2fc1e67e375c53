#include "KavoraDaemon/FileDatabase/KVStoredForms.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Keeps a zone far from UTC for one test, so a date that went through local
// time would show.
class ZoneAwayFromUtc
{
public:
    ZoneAwayFromUtc() : mOld(qgetenv("TZ")), mHad(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", "XST-5:30");
        ::tzset();
    }
    ~ZoneAwayFromUtc()
    {
        if (mHad)
            qputenv("TZ", mOld);
        else
            qunsetenv("TZ");
        ::tzset();
    }

private:
    QByteArray mOld;
    bool mHad;
};

void setModified(const QString &path, qint64 seconds, long nanoseconds)
{
    const timespec times[2] = {{time_t(seconds), nanoseconds}, {time_t(seconds), nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

} // namespace

// Folder rows carry the modification second in UTC and the folder's size.
// Runs of folders share a second, the next one must not keep its text.
TEST(StoredFormsTest, FolderDatesAreTheirOwnSecondInUtc)
{
    const ZoneAwayFromUtc zone;
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const qint64 base = QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7), Qt::UTC).toSecsSinceEpoch();
    struct Case {
        const char *folder;
        qint64 seconds;
        long nanoseconds;
        const char *expected;
    };
    const Case cases[] = {
        {"a", base, 999999999, "2021-03-04 05:06:07 +0000"},
        {"b", base, 0, "2021-03-04 05:06:07 +0000"},
        {"c", base + 1, 0, "2021-03-04 05:06:08 +0000"},
        {"d", base, 500000000, "2021-03-04 05:06:07 +0000"},
        {"e", base - 86400 * 366, 0, "2020-03-03 05:06:07 +0000"},
        {"f", 0, 0, "1970-01-01 00:00:00 +0000"},
    };
    for (const Case &item : cases) {
        const QString folder = root.filePath(QString::fromLatin1(item.folder));
        ASSERT_TRUE(QDir().mkpath(folder));
        setModified(folder, item.seconds, item.nanoseconds);
        struct stat info;
        ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
        const KVStoredForms::FolderAttributes attributes = KVStoredForms::folderAttributes(folder);
        EXPECT_EQ(attributes.dateText, QString::fromLatin1(item.expected)) << item.folder;
        EXPECT_EQ(attributes.size, qint64(info.st_size)) << item.folder;
    }
}

// A link in a folder's place (to a folder of someone else's, say) gives its
// own date, never its target's.
TEST(StoredFormsTest, ALinkInAFoldersPlaceIsDescribedAsItself)
{
    const ZoneAwayFromUtc zone;
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString target = root.filePath(QStringLiteral("elsewhere"));
    const QString link = root.filePath(QStringLiteral("Photos"));
    ASSERT_TRUE(QDir().mkpath(target));
    setModified(target, QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::UTC).toSecsSinceEpoch(), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
    const timespec times[2] = {{time_t(1700000000), 0}, {time_t(1700000000), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(link).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
    struct stat own;
    ASSERT_EQ(::lstat(QFile::encodeName(link).constData(), &own), 0);
    const KVStoredForms::FolderAttributes attributes = KVStoredForms::folderAttributes(link);
    EXPECT_EQ(attributes.dateText, QStringLiteral("2023-11-14 22:13:20 +0000"));
    EXPECT_EQ(attributes.size, qint64(own.st_size));
}

TEST(StoredFormsTest, AMissingFolderGetsTheCurrentSecondAndTheDefaultSize)
{
    const ZoneAwayFromUtc zone;
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const KVStoredForms::FolderAttributes attributes = KVStoredForms::folderAttributes(root.filePath(QStringLiteral("gone")));
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    EXPECT_EQ(attributes.size, 1024);
    const QDateTime stored = QDateTime::fromString(attributes.dateText, QStringLiteral("yyyy-MM-dd HH:mm:ss +0000"));
    ASSERT_TRUE(stored.isValid()) << attributes.dateText.toStdString();
    const qint64 seconds = QDateTime(stored.date(), stored.time(), Qt::UTC).toSecsSinceEpoch();
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, after);
}

// The quick answer for names without an image extension must agree with the
// full check on every kind of name.
TEST(StoredFormsTest, TheThumbFlagAgreesWithTheFullImageCheck)
{
    const QStringList extensions = {QStringLiteral("tif"), QStringLiteral("tiff"), QStringLiteral("bmp"),
                                    QStringLiteral("dib"), QStringLiteral("rle"),  QStringLiteral("gif"),
                                    QStringLiteral("png"), QStringLiteral("jpeg"), QStringLiteral("jpg"),
                                    QStringLiteral("jpe"), QStringLiteral("jfif"), QStringLiteral("jp2"),
                                    QStringLiteral("psd"), QStringLiteral("tga")};
    struct Case {
        QString path;
        const char *expected;
    };
    const Case cases[] = {
        {QStringLiteral("/a/photo.png"), "1"},
        {QStringLiteral("/a/PHOTO.JPG"), "1"},
        {QStringLiteral("/a/scan.TiFf"), "1"},
        {QStringLiteral("/a/file.dat"), "0"},
        {QStringLiteral("/a/archive.png.gz"), "0"},
        {QStringLiteral("/a.png/readme"), "0"},
        {QStringLiteral("/a/noextension"), "0"},
        {QStringLiteral("/a/trailingdot."), "0"},
        {QStringLiteral("/a/.png"), nullptr},
        {QStringLiteral("/a/x.g\u0130f"), nullptr},
        {QStringLiteral("/a/x.\u00e9png"), "0"},
    };
    for (const Case &item : cases) {
        const QString full = TRUtility::isSupportedImageFile(item.path, extensions) ? QStringLiteral("1")
                                                                                   : QStringLiteral("0");
        EXPECT_EQ(KVStoredForms::thumbFlag(item.path), full) << item.path.toStdString();
        if (item.expected)
            EXPECT_EQ(full, QString::fromLatin1(item.expected)) << item.path.toStdString();
    }
}

// The standard form must be what cleaning gives, for every path of up to
// eight characters made of '/', '.' and a letter (absolute, relative, with
// empty, "." and ".." components and trailing slashes), and for a few longer ones.
TEST(StoredFormsTest, StandardPathsAreTheCleanedPaths)
{
    const QChar alphabet[] = {QLatin1Char('/'), QLatin1Char('.'), QLatin1Char('a')};
    QStringList paths{QStringLiteral("/home/ann/Docs/file name.txt"), QStringLiteral("/home/ann/./Docs/"),
                      QStringLiteral("/home/ann/../bob/x"), QStringLiteral("/home//ann/.hidden/..x/x..")};
    QStringList level{QString()};
    for (int length = 1; length <= 8; ++length) {
        QStringList longer;
        for (const QString &path : std::as_const(level)) {
            for (const QChar c : alphabet)
                longer.append(path + c);
        }
        paths += longer;
        level = longer;
    }
    int checked = 0;
    for (const QString &path : std::as_const(paths)) {
        ASSERT_EQ(KVStoredForms::standardPath(path), QDir::cleanPath(path)) << path.toStdString();
        ++checked;
    }
    EXPECT_EQ(checked, 4 + 3 + 9 + 27 + 81 + 243 + 729 + 2187 + 6561);
}

// The views of a standard path's parts and the quoted name give the texts
// the stored forms were always built from.
TEST(StoredFormsTest, PartsOfStandardPathsAsViews)
{
    struct Case {
        QString path;
        QString parent; // null: no folder part
        QString name;
        QString quotedName;
    };
    const Case cases[] = {
        {"/home/ann/a.txt", "/home/ann", "a.txt", "'a.txt'"},
        {"/a.txt", "/", "a.txt", "'a.txt'"},
        {"/", "/", "/", "'/'"},
        {"a.txt", QString(), "a.txt", "'a.txt'"},
        {"/home/ann/it's \u00e9t\u00e9", "/home/ann", "it's \u00e9t\u00e9", "'it's \u00e9t\u00e9'"},
        {"/home/x/", "/home/x", "", "''"},
        {"", QString(), "", "''"},
    };
    for (const Case &c : cases) {
        const std::string what = c.path.toStdString();
        EXPECT_EQ(KVStoredForms::parentViewOfStandard(c.path).toString(), c.parent) << what;
        EXPECT_EQ(KVStoredForms::parentViewOfStandard(c.path).isNull(), c.parent.isNull()) << what;
        EXPECT_EQ(KVStoredForms::parentOfStandard(c.path), c.parent) << what;
        EXPECT_EQ(KVStoredForms::lastComponentViewOfStandard(c.path).toString(), c.name) << what;
        EXPECT_EQ(KVStoredForms::lastComponentOfStandard(c.path), c.name) << what;
        EXPECT_EQ(KVStoredForms::quotedNameOfStandard(c.path), c.quotedName) << what;
        EXPECT_EQ(KVStoredForms::quoted(KVStoredForms::lastComponentViewOfStandard(c.path)), c.quotedName) << what;
    }
}

// The computer's folder leaves a listed path only as its whole first
// component, in any letter case; nothing else of the path is touched.
TEST(StoredFormsTest, TheComputersFolderLeavesAListedPathOnlyAsItsFirstComponent)
{
    struct Case {
        const char *listed;
        const char *computer;
        const char *local;
    };
    const Case cases[] = {
        {"/Mac/home/ann/a.txt", "/Mac", "/home/ann/a.txt"},
        {"Mac/home/ann/a.txt", "/Mac", "/home/ann/a.txt"},
        {"/mac/home/a.txt", "/Mac", "/home/a.txt"},
        {"/MAC/home/a.txt", "/mac/", "/home/a.txt"},
        {"/MacBook/home/a.txt", "/Mac", "/MacBook/home/a.txt"},
        {"/Mac Old/a.txt", "/Mac", "/Mac Old/a.txt"},
        {"/home/Mac/a.txt", "/Mac", "/home/Mac/a.txt"},
        // A bare name is no folder at the start of an absolute path.
        {"/mac1/home/a.txt", "mac1", "/mac1/home/a.txt"},
        {"/Mac", "/Mac", ""},
        {"/Mac/", "/Mac", "/"},
        {"/", "/Mac", "/"},
        {"/home/a.txt", "/", "/home/a.txt"},
        {"home/a.txt", "", "/home/a.txt"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KVStoredForms::pathBelowComputerFolder(QString::fromUtf8(c.listed), QString::fromUtf8(c.computer)),
                  QString::fromUtf8(c.local))
            << c.listed << " below " << c.computer;
}
