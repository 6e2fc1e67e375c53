// The Devar Ereze folder in the file manager's side bar: one entry, first,
// for a folder that bears the product's sync name; the user's other
// bookmarks stay as they were.
#include "AppTestEnvironment.h"
#include "KVAppUser.h"
#include "SyncSidebarEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

class SyncSidebar : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        KVAppUser::set(QStringLiteral("alice"), home.path());
    }
    void TearDown() override { KVAppUser::set(QString(), QString()); }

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
    QString entry(const QString &folder) const
    {
        return QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded) + QLatin1Char(' ') + QFileInfo(folder).fileName();
    }

    QTemporaryDir home;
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
        QFile::remove(SyncSidebarEntry::bookmarksPath());
        if (!c.before.isEmpty())
            writeBookmarks(c.before);
        SyncSidebarEntry::displayFolderOnSidebar(c.folder);
        EXPECT_EQ(bookmarks(), c.after);
        EXPECT_EQ(SyncSidebarEntry::isExistFolderInSlideBar(), c.after.value(0).contains(QLatin1String("Sync")) || c.after.value(0).contains(QLatin1String("Zozor")));
    }
    // Taken away, the others stay.
    writeBookmarks((music + '\n' + entry(zozor) + '\n' + work + '\n').toUtf8());
    SyncSidebarEntry::removeFolderFromSideBar();
    EXPECT_EQ(bookmarks(), (QStringList{music, work}));
    EXPECT_FALSE(SyncSidebarEntry::isExistFolderInSlideBar());
}

} // namespace
