// The restore's rules for local files that stand where restored files go:
// the name a restored copy takes beside one, where a list's line lands, the
// choice a request carries, and what settling does when the tool did not
// write, wrote the same bytes, or another file already has the name beside.
#include "KavoraRestoreExistingFiles.h"
#include "KavoraRestorePaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QDateTime kWhen(QDate(2026, 12, 29), QTime(11, 20, 42));

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void write(const QString &path, const QByteArray &content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// What the storage tool does to a file it restores: a new file moved over it.
void restoreOver(const QString &path, const QByteArray &content)
{
    write(path + QStringLiteral(".partial"), content);
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::rename(path + QStringLiteral(".partial"), path));
}

} // namespace

TEST(RestoreExistingFiles, TheRestoredCopyBesideALocalFileHasOneClearName)
{
    struct Case
    {
        const char *name;
        int number;
        const char *beside;
    };
    const Case cases[] = {
        {"note.txt", 1, "note (restored 2026-12-29 11-20).txt"},
        {"archive.tar.gz", 1, "archive.tar (restored 2026-12-29 11-20).gz"},
        {"Makefile", 1, "Makefile (restored 2026-12-29 11-20)"},
        {".bashrc", 1, ".bashrc (restored 2026-12-29 11-20)"},
        {"trailing.", 1, "trailing. (restored 2026-12-29 11-20)"},
        {"note.txt", 2, "note (restored 2026-12-29 11-20 2).txt"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KVExistingFileChoice::besideName(QLatin1String(c.name), kWhen, c.number), QLatin1String(c.beside))
            << c.name;
}

TEST(RestoreExistingFiles, ARequestWithoutAChoiceKeepsBoth)
{
    using Choice = KVExistingFileChoice::Choice;
    EXPECT_EQ(KVExistingFileChoice::fromName(QString()), Choice::KeepBoth);
    EXPECT_EQ(KVExistingFileChoice::fromName(QStringLiteral("overwrite-everything")), Choice::KeepBoth);
    for (const Choice choice : {Choice::KeepBoth, Choice::Replace, Choice::Skip})
        EXPECT_EQ(KVExistingFileChoice::fromName(KVExistingFileChoice::name(choice)), choice);
}

TEST(RestoreExistingFiles, ALineLandsWhereTheToolPutsIt)
{
    using Placement = KavoraRestoreExistingFiles::Placement;
    struct Case
    {
        const char *line;
        Placement placement;
        const char *target;
    };
    const Case cases[] = {
        {"Docs/a.txt", Placement::BelowRoot, "/dest/Docs/a.txt"},
        {"/Docs//sub/./b.txt", Placement::BelowRoot, "/dest/Docs/sub/b.txt"},
        {"/mac/home/./a/f", Placement::AfterMark, "/dest/a/f"},
        {"/home/alice/Data/c.txt", Placement::NameOnly, "/dest/c.txt"},
        {"/home/alice/report.txt_TRVER007", Placement::NameOnly, "/dest/report.txt"},
        {"Docs/../../etc/passwd", Placement::BelowRoot, ""},
        {"", Placement::BelowRoot, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KavoraRestoreExistingFiles::targetOfLine(QLatin1String(c.line), QStringLiteral("/dest"), c.placement),
                  QLatin1String(c.target))
            << c.line;
}

TEST(RestoreExistingFiles, SettlingLeavesTheLocalFileWhateverTheToolDid)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString untouched = folder.filePath(QStringLiteral("untouched.txt"));
    const QString sameBytes = folder.filePath(QStringLiteral("same.txt"));
    const QString vanished = folder.filePath(QStringLiteral("vanished.txt"));
    const QString edited = folder.filePath(QStringLiteral("edited.txt"));
    for (const QString &path : {untouched, sameBytes, vanished, edited})
        write(path, "local " + QFile::encodeName(path));
    // A name beside the edited file is taken already: the next one is used.
    const QString taken = folder.filePath(KVExistingFileChoice::besideName(QStringLiteral("edited.txt"), kWhen));
    write(taken, "someone else's");

    KavoraRestoreExistingFiles existing(KavoraRestoreExistingFiles::Choice::KeepBoth, kWhen);
    EXPECT_TRUE(existing.guard(QStringLiteral("File_0"), {untouched, sameBytes, vanished, edited,
                                                           folder.filePath(QStringLiteral("not-there.txt"))})
                    .isEmpty());
    EXPECT_EQ(existing.guardedLists(), 1);
    restoreOver(sameBytes, "local " + QFile::encodeName(sameBytes));
    ASSERT_TRUE(QFile::remove(vanished)); // the tool failed after it took the name
    restoreOver(edited, "backed up");
    existing.settle(QStringLiteral("File_0"));

    EXPECT_EQ(existing.guardedLists(), 0);
    for (const QString &path : {untouched, sameBytes, vanished, edited})
        EXPECT_EQ(contentOf(path), "local " + QFile::encodeName(path)) << path.toStdString();
    EXPECT_EQ(contentOf(taken), "someone else's");
    EXPECT_EQ(contentOf(folder.filePath(KVExistingFileChoice::besideName(QStringLiteral("edited.txt"), kWhen, 2))),
              "backed up");
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 6) << "no second name is left behind";
    EXPECT_EQ(existing.counts().keptBoth, 1u);
    EXPECT_EQ(existing.counts().replaced + existing.counts().skipped, 0u);
}
