/*
 * Reads a user's text file under her rights: read() takes them and hands the work to
 * readWithRightsTaken(), which turns a failed read into a null string.
 */
#include "Platform/ProfileText.h"

#include "Platform/NoFollowFolder.h"

QString ProfileText::read(const KVProfileAccess &access, const QString &path, qint64 limit, QString *refusal)
{
    // The scope object lives until read() returns, so the file is read before its destructor runs.
    const KVProfileAccess::Scope scope(access);
    if (scope.isActive())
        return readWithRightsTaken(path, limit, refusal);
    if (refusal)
        *refusal = access.refusalReason().isEmpty()
                       ? QStringLiteral("the file rights of %1 cannot be taken").arg(access.userName())
                       : access.refusalReason();
    return QString();
}

QString ProfileText::readWithRightsTaken(const QString &path, qint64 limit, QString *refusal)
{
    QString why;
    QByteArray bytes;
    const bool read = NoFollowFolder::readFileAt(path, &bytes, limit, &why);
    if (refusal)
        *refusal = why;
    return read ? QString::fromUtf8(bytes) : QString();
}
