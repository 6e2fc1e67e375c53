#include "Platform/ProfileText.h"

#include "Platform/NoFollowFolder.h"

QString ProfileText::read(const KVProfileAccess &access, const QString &path, qint64 limit, QString *refusal)
{
    QString why;
    QByteArray bytes;
    bool read = false;
    {
        const KVProfileAccess::Scope scope(access);
        if (scope.isActive())
            read = NoFollowFolder::readFileAt(path, &bytes, limit, &why);
        else
            why = access.refusalReason().isEmpty()
                ? QStringLiteral("the file rights of %1 cannot be taken").arg(access.userName())
                : access.refusalReason();
    }
    if (refusal)
        *refusal = why;
    return read ? QString::fromUtf8(bytes) : QString();
}
