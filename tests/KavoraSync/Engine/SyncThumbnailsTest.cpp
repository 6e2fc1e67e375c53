// Previews whose sending failed are made again at the next batch; an image
// renamed on the server meanwhile (alone or with its folder) is made from
// its new place, and an image beside it is left where it is.
#include "KavoraSync/Engine/SyncThumbnails.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A storage tool that fails while a "fail" file is there and otherwise keeps
// the list of previews it was given.
QString fakeTool(const QString &folder)
{
    const QString path = folder + QStringLiteral("/tool.sh");
    QFile tool(path);
    if (!tool.open(QIODevice::WriteOnly))
        return QString();
    tool.write(QStringLiteral("#!/bin/sh\n"
                              "for a in \"$@\"; do case \"$a\" in --files-from=*) list=\"${a#--files-from=}\";; esac; done\n"
                              "[ -f '%1/fail' ] && exit 1\n"
                              "cp \"$list\" '%1/sent.txt'\n")
                   .arg(folder)
                   .toUtf8());
    tool.close();
    tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

TEST(SyncThumbnails, AnImageRenamedBeforeItsPreviewsAreSentAgainIsMadeFromItsNewName)
{
    QTemporaryDir root;
    QTemporaryDir work;
    const QString sync = root.path();
    for (const char *name : {"/Album/a.png", "/Albums/x.png", "/b.png"}) {
        QDir().mkpath(QFileInfo(sync + QLatin1String(name)).path());
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        ASSERT_TRUE(image.save(sync + QLatin1String(name)));
    }
    SyncThumbnails thumbnails(sync, work.path());
    const QString tool = fakeTool(work.path());
    ASSERT_FALSE(tool.isEmpty());
    thumbnails.setExecutorPath(tool);
    for (const char *name : {"/Album/a.png", "/Albums/x.png", "/b.png"})
        thumbnails.add(QLatin1String(name));

    QFile(work.path() + QStringLiteral("/fail")).open(QIODevice::WriteOnly);
    thumbnails.run();
    ASSERT_FALSE(QFile::exists(work.path() + QStringLiteral("/sent.txt")));

    ASSERT_TRUE(QDir().rename(sync + QStringLiteral("/Album"), sync + QStringLiteral("/Photos")));
    thumbnails.resolveForRenameFrom(QStringLiteral("/Album"), QStringLiteral("/Photos"));
    ASSERT_TRUE(QFile::rename(sync + QStringLiteral("/b.png"), sync + QStringLiteral("/c.png")));
    thumbnails.resolveForRenameFrom(QStringLiteral("/b.png"), QStringLiteral("/c.png"));
    QFile::remove(work.path() + QStringLiteral("/fail"));
    thumbnails.run();

    QFile sent(work.path() + QStringLiteral("/sent.txt"));
    ASSERT_TRUE(sent.open(QIODevice::ReadOnly));
    QStringList lines = QString::fromUtf8(sent.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    lines.sort();
    EXPECT_EQ(lines, (QStringList{"/Albums/x.png_THINT", "/Albums/x.png_THSML", "/Albums/x.png_THTIN",
                                  "/Photos/a.png_THINT", "/Photos/a.png_THSML", "/Photos/a.png_THTIN",
                                  "/c.png_THINT", "/c.png_THSML", "/c.png_THTIN"}));
}

} // namespace
