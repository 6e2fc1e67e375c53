#include "Platform/SharedReadable.h"

#include "Platform/AtomicFile.h"

#include <QDir>
#include <QReadWriteLock>
#include <QRegularExpression>

namespace SharedReadable {

namespace {

struct Declared
{
    QReadWriteLock lock;
    QList<QRegularExpression> patterns;
};

Declared &declared()
{
    static Declared instance;
    return instance;
}

} // namespace

void declare(const QStringList &pathTemplates)
{
    QList<QRegularExpression> patterns;
    for (const QString &path : pathTemplates) {
        QString pattern = QRegularExpression::escape(QDir::cleanPath(path));
        pattern.replace(QRegularExpression::escape(QStringLiteral("%@")), QStringLiteral("[^/]+"));
        patterns << QRegularExpression(QRegularExpression::anchoredPattern(pattern));
    }
    QWriteLocker locker(&declared().lock);
    declared().patterns = patterns;
}

bool isShared(const QString &path)
{
    const QString clean = QDir::cleanPath(path);
    QReadLocker locker(&declared().lock);
    for (const QRegularExpression &pattern : declared().patterns)
        if (pattern.match(clean).hasMatch())
            return true;
    return false;
}

unsigned newFileMode(const QString &path)
{
    return isShared(path) ? 0644 : 0666 & ~AtomicFile::fileCreationMask();
}

} // namespace SharedReadable
