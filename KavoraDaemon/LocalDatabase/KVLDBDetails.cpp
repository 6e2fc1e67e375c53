#include "KavoraDaemon/LocalDatabase/KVLDBDetails.h"

#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

QString KVLDBDetails::path(const QString &user)
{
    return TRLocalizedPath(QStringLiteral("LDBDetailsFilePath"), {user});
}

bool KVLDBDetails::exists(const QString &user)
{
    return QFileInfo(path(user)).isFile();
}

QVariant KVLDBDetails::ldbDetailForKey(const QString &user, const QString &key)
{
    return PropertyList::readFile(path(user)).toMap().value(key);
}

bool KVLDBDetails::setLDBDetails(const QString &user, const QVariantMap &changes, const QStringList &removed)
{
    // Only the binding makes the list; here it must be there already.
    return exists(user) && mergeIntoOwnersList(path(user), changes, removed);
}

bool KVLDBDetails::setLDBDetailsPList(const QString &user, const QVariantMap &changes)
{
    return mergeIntoOwnersList(path(user), changes);
}

bool KVLDBDetails::mergeIntoOwnersList(const QString &file, const QVariantMap &changes, const QStringList &removed)
{
    if (!QDir().mkpath(QFileInfo(file).path()))
        return false;
    const QVariant read = PropertyList::readFile(file);
    QVariantMap details = read.toMap();
    const QVariantMap before = details;
    details.insert(changes);
    for (const QString &key : removed)
        details.remove(key);
    // Each backup's start binds the same details: a list that holds them
    // already is not written again (a synced write at every start).
    const bool unchanged = read.isValid() && details == before;
    return (unchanged || PropertyList::writeFile(file, details))
        && QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

bool KVLDBDetails::isYes(const QVariant &value)
{
    return value.toBool() || value.toString().compare(QLatin1String("YES"), Qt::CaseInsensitive) == 0;
}

QString KVLDBDetails::loginDateNow()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}
