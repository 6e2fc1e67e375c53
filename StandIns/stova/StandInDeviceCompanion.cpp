#include "StandInDeviceCompanion.h"

#include <QDir>
#include <QFile>

bool StandInDeviceCompanion::write(const QString &file) const
{
    QFile companion(companionPath(file));
    const QByteArray text = QStringLiteral("%1\n%2\n%3\n").arg(checksum).arg(mtime).arg(path).toUtf8();
    return companion.open(QIODevice::WriteOnly | QIODevice::Truncate) && companion.write(text) == text.size();
}

std::optional<StandInDeviceCompanion> StandInDeviceCompanion::read(const QString &file)
{
    QFile companion(companionPath(file));
    if (!companion.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QStringList lines = QString::fromUtf8(companion.readAll()).split(QLatin1Char('\n'));
    bool number = false;
    StandInDeviceCompanion read{lines.value(0).trimmed(), lines.value(1).toLongLong(&number), lines.value(2)};
    const bool placed = read.path.startsWith(QLatin1Char('/')) && QDir::cleanPath(read.path) == read.path
        && !read.path.split(QLatin1Char('/')).contains(QLatin1String(".."));
    if (lines.size() < 3 || read.checksum.isEmpty() || !number || !placed || read.path == QLatin1String("/"))
        return std::nullopt;
    return read;
}
