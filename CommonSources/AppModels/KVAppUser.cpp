/*
 * Holds one login name and home folder for the whole process and builds the user's paths from
 * them. One mutex guards both values: the setter replaces them together, and the getters return
 * copies. Start-up must set them before paths are asked for, since until then both are empty.
 */
#include "CommonSources/AppModels/KVAppUser.h"

#include "CommonSources/Utility/KVRestoreKeptAsideRecord.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "Platform/UserDatabase.h"

#include <QMutex>

#include <unistd.h>

namespace {

QMutex gMutex;
QString gProfileName;
QString gHomeFolder;

} // namespace

void KVAppUser::setFromProcess()
{
    const QString name = UserDatabase::userNameForUid(geteuid());
    set(name, UserDatabase::homeDirectoryForUser(name));
}

void KVAppUser::set(const QString &profileName, const QString &homeFolder)
{
    QMutexLocker lock(&gMutex);
    gProfileName = profileName;
    gHomeFolder = homeFolder;
}

QString KVAppUser::profileName()
{
    QMutexLocker lock(&gMutex);
    return gProfileName;
}

QString KVAppUser::homeFolder()
{
    QMutexLocker lock(&gMutex);
    return gHomeFolder;
}

QString KVAppUser::keptAsideRecordsFolder()
{
    return KVRestoreKeptAsideRecord::folderIn(homeFolder());
}

QString KVAppUser::homePath(const QString &key, const QStringList &arguments)
{
    // homeFolder() takes and releases the lock itself; gMutex is not recursive, so don't call this
    // while holding it.
    return TRLocalizedPath(key, QStringList{homeFolder()} + arguments);
}
