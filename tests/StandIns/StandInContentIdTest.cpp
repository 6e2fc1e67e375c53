// Seek ids and checksums are stored in catalogues and handed back by the
// client in its lists: the ones made now must be the ones made before, by
// Qt's hashes over Qt's file-name split, for every kind of path.
#include "StandIns/stova/StandInContentId.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

std::string referenceSeekId(const QString &kind, const QString &text)
{
    const QByteArray digest = QCryptographicHash::hash((kind + QLatin1Char(':') + text).toUtf8(), QCryptographicHash::Sha1);
    quint64 value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | quint8(digest.at(i));
    return QString::number(value & 0x3fffffffffffffffULL).toStdString();
}

} // namespace

TEST(StandInContentIdTest, SeekIdsAreThoseOfTheStoredCatalogues)
{
    const char *const paths[] = {"/mac/Docs/a.txt", "/a", "/", "/mac/caf\xc3\xa9/\xe2\x82\xac.txt", "/mac/Docs/",
                                 "/mac/sp ace/x:y$z", "/mac/.hidden/.file"};
    for (const char *path : paths) {
        const QString qtPath = QString::fromUtf8(path);
        const QFileInfo info(qtPath);
        const StandInContentId::SeekIds ids = StandInContentId::seekIds(path);
        EXPECT_EQ(ids.file, referenceSeekId(QStringLiteral("file"), info.fileName())) << path;
        EXPECT_EQ(ids.folder, referenceSeekId(QStringLiteral("folder"), info.path())) << path;
        EXPECT_EQ(ids.fullPath, referenceSeekId(QStringLiteral("full"), qtPath)) << path;
    }
}

TEST(StandInContentIdTest, ChecksumIsTheContentsMd5InHexadecimal)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("f"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray content = QByteArray(70000, 'x') + "tail";
    file.write(content);
    file.close();
    std::string error;
    EXPECT_EQ(StandInContentId::checksum(path.toStdString(), &error),
              QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex().toStdString());
    EXPECT_EQ(StandInContentId::checksum(folder.filePath(QStringLiteral("missing")).toStdString(), &error), "");
    EXPECT_EQ(error, "No such file or directory");
}
