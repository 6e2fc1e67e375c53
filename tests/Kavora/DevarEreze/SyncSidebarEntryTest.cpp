// The Devar Ereze folder in the file manager's side bar: one entry, first,
// for a folder that bears the product's sync name; the user's other
// bookmarks stay as they were.
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "Kavora/DevarEreze/SyncSidebarEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Gives each test a temporary home and a shell script named gio that comes first on PATH, so that
// calls to SyncSidebarEntry write a private bookmarks file and a private record of what gio was
// asked. The tests prepare a folder or a bookmarks file, make the call and read both files back
// through the helpers. PATH and KVAppUser outlast a single test, so TearDown puts the one back and
// clears the other.
class SyncSidebar : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        KVAppUser::set(QStringLiteral("alice"), home.path());
        // A stand-in of the desktop's gio: it records what it is asked and
        // answers with the code in the file beside it.
        ASSERT_TRUE(QDir().mkpath(tools()));
        QFile gio(tools() + QStringLiteral("/gio"));
        ASSERT_TRUE(gio.open(QIODevice::WriteOnly));
        // Each argument goes on a line of its own, so a path with spaces stays one item. The
        // record is appended to, never restarted. Without a code file the script exits with 0;
        // "refused" goes to stderr either way.
        gio.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$(dirname \"$0\")/asked\"; done\n"
                  "echo refused >&2\nexit \"$(cat \"$(dirname \"$0\")/code\" 2>/dev/null || echo 0)\"\n");
        // Closing writes out what QFile still buffers, and Linux does not run a file that is open
        // for writing.
        gio.close();
        gio.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The old PATH stays behind the tools directory because the script itself needs dirname
        // and cat.
        qputenv("PATH", QFile::encodeName(tools()) + ':' + savedPath);
    }
    void TearDown() override
    {
        qputenv("PATH", savedPath);
        KVAppUser::set(QString(), QString());
    }
    QString tools() const { return home.filePath(QStringLiteral("tools")); }
    // A missing record gives an empty list, which is how a test sees that gio was not run.
    QStringList gioAsked() const
    {
        QFile asked(tools() + QStringLiteral("/asked"));
        return asked.open(QIODevice::ReadOnly) ? QString::fromUtf8(asked.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                               : QStringList();
    }

    // QFile makes no directories, so the parent is made first. The text replaces whatever the file
    // held.
    void writeBookmarks(const QByteArray &text) const
    {
        QDir().mkpath(QFileInfo(SyncSidebarEntry::bookmarksPath()).path());
        QFile file(SyncSidebarEntry::bookmarksPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    QStringList bookmarks() const
    {
        QFile file(SyncSidebarEntry::bookmarksPath());
        if (!file.open(QIODevice::ReadOnly))
            return {QStringLiteral("<none>")};
        QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        lines.removeAll(QString());
        return lines;
    }
    // The line expected for a folder: its encoded URL, a space, then its plain name as label. A
    // folder named "Zozor-Overi_Ann Lee" has %20 in the URL but a real space in the label; an
    // unencoded URL would seem to end at its first space.
    QString entry(const QString &folder) const
    {
        return QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded) + QLatin1Char(' ') + QFileInfo(folder).fileName();
    }

    QTemporaryDir home;
    // Read while the fixture is constructed, which comes before SetUp changes PATH.
    const QByteArray savedPath = qgetenv("PATH");
};

TEST_F(SyncSidebar, TheFolderIsTheOneEntryOfItsKindAndComesFirst)
{
    const QString zozor = home.filePath(QStringLiteral("Zozor-Overi_Ann Lee"));
    const QString product = home.filePath(QStringLiteral("Kavora-Sync"));
    const QString plain = home.filePath(QStringLiteral("Shared"));
    for (const QString &folder : {zozor, product, plain})
        ASSERT_TRUE(QDir().mkpath(folder));
    const QString music = QStringLiteral("file:///home/alice/Music");
    const QString work = QStringLiteral("file:///srv/work Work");
    // This entry has no label and can be known only by its folder's name; the next one points to
    // "elsewhere" and can be known only by its label.
    const QString older = QStringLiteral("file:///old/place/Zozor-Overi");
    const QString labelled = QStringLiteral("file:///elsewhere Zozor-Overi old");
    const struct
    {
        const char *name;
        QByteArray before;
        QString folder;
        QStringList after;
    } cases[] = {
        {"no bookmarks yet", QByteArray(), zozor, {entry(zozor)}},
        {"entries of the kind go, by name or label", (music + '\n' + older + '\n' + work + '\n' + labelled + '\n').toUtf8(), zozor,
         {entry(zozor), music, work}},
        {"the product's sync name", (music + '\n').toUtf8(), product, {entry(product), music}},
        {"a folder of another name gets no entry", (older + '\n' + music + '\n').toUtf8(), plain, {music}},
        {"a missing folder gets no entry", (music + '\n').toUtf8(), home.filePath(QStringLiteral("Zozor-Overi-gone")), {music}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the case before left, so that a case with an empty `before` starts without a
        // file.
        QFile::remove(SyncSidebarEntry::bookmarksPath());
        if (!c.before.isEmpty())
            writeBookmarks(c.before);
        SyncSidebarEntry::displayFolderOnSidebar(c.folder);
        EXPECT_EQ(bookmarks(), c.after);
        // The expected answer comes from the first expected line: entry(product) contains "Sync"
        // and gives true, while the music line contains neither word and gives false.
        EXPECT_EQ(SyncSidebarEntry::isExistFolderInSlideBar(), c.after.value(0).contains(QLatin1String("Sync")) || c.after.value(0).contains(QLatin1String("Zozor")));
    }
    // Taken away, the others stay.
    writeBookmarks((music + '\n' + entry(zozor) + '\n' + work + '\n').toUtf8());
    SyncSidebarEntry::removeFolderFromSideBar();
    // The outer parentheses keep the macro from taking the comma inside the braces as the end of
    // its argument.
    EXPECT_EQ(bookmarks(), (QStringList{music, work}));
    EXPECT_FALSE(SyncSidebarEntry::isExistFolderInSlideBar());
}

// The folder gets the product's icon through the desktop's metadata, once
// per entry it is given; a refusal, or no gio at all, still leaves the
// entry, and a folder that gets no entry is not touched.
TEST_F(SyncSidebar, TheFolderGetsTheProductsIconWhereTheDesktopKeepsFileMetadata)
{
    const QString folder = home.filePath(QStringLiteral("Kavora-Sync"));
    const QString plain = home.filePath(QStringLiteral("Shared"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QDir().mkpath(plain));
    SyncSidebarEntry::displayFolderOnSidebar(folder);
    EXPECT_EQ(gioAsked(), (QStringList{QStringLiteral("set"), QStringLiteral("-t"), QStringLiteral("string"), folder,
                                       QStringLiteral("metadata::custom-icon-name"), QStringLiteral("kavora")}));
    EXPECT_EQ(bookmarks(), QStringList{entry(folder)});

    // The script appends, so the six lines of the first call would otherwise still be there and
    // hide whether the second call asked anything.
    QFile::remove(tools() + QStringLiteral("/asked"));
    SyncSidebarEntry::displayFolderOnSidebar(plain);
    EXPECT_TRUE(gioAsked().isEmpty());

    struct Case
    {
        const char *what;
        QByteArray path;
    };
    QFile code(tools() + QStringLiteral("/code"));
    ASSERT_TRUE(code.open(QIODevice::WriteOnly));
    code.write("1");
    code.close();
    // The first PATH finds the script and the tools it runs, and the script now exits with 1. The
    // second finds no gio at all.
    for (const Case &c : {Case{"gio refuses", QFile::encodeName(tools()) + ":/usr/bin:/bin"}, Case{"no gio", QByteArray("/nonexistent")}}) {
        SCOPED_TRACE(c.what);
        // Without this the entry from the call before would satisfy the check even if this call
        // wrote none.
        QFile::remove(SyncSidebarEntry::bookmarksPath());
        qputenv("PATH", c.path);
        EXPECT_FALSE(SyncSidebarEntry::setFolderIcon(folder));
        SyncSidebarEntry::displayFolderOnSidebar(folder);
        EXPECT_EQ(bookmarks(), QStringList{entry(folder)});
    }
}

} // namespace
