#include "StandInContentId.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

namespace StandInContentId {

QString checksum(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return {};
    }
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!hash.addData(&file)) {
        *error = file.errorString();
        return {};
    }
    return QString::fromLatin1(hash.result().toHex());
}

namespace {
QString seekId(const QString &kind, const QString &text)
{
    const QByteArray digest = QCryptographicHash::hash((kind + QLatin1Char(':') + text).toUtf8(),
                                                       QCryptographicHash::Sha1);
    quint64 value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | quint8(digest.at(i));
    return QString::number(value & 0x3fffffffffffffffULL);
}
} // namespace

SeekIds seekIds(const QString &accountPath)
{
    const QFileInfo info(accountPath);
    return {seekId(QStringLiteral("file"), info.fileName()), seekId(QStringLiteral("folder"), info.path()),
            seekId(QStringLiteral("full"), accountPath)};
}

} // namespace StandInContentId
