#include "Platform/UserDefaults.h"

#include "Platform/KavoraRoot.h"
#include "Platform/PropertyList.h"
#include "Platform/UserDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <unistd.h>

UserDefaults *UserDefaults::standardUserDefaults()
{
    static auto *defaults = [] {
        QString home = UserDatabase::homeDirectoryForUser(UserDatabase::userNameForUid(geteuid()));
        if (home.isEmpty())
            home = KavoraRoot::path(QDir::homePath());
        return new UserDefaults(home + QStringLiteral("/.config/kavora/") + QCoreApplication::applicationName()
                                + QStringLiteral(".plist"));
    }();
    return defaults;
}

UserDefaults::UserDefaults(const QString &path)
    : mPath(path), mValues(PropertyList::readFile(path).toMap())
{
}

QVariant UserDefaults::value(const QString &key) const
{
    std::lock_guard lock(mMutex);
    return mValues.value(key);
}

QVariantMap UserDefaults::dictionary() const
{
    std::lock_guard lock(mMutex);
    return mValues;
}

bool UserDefaults::setValue(const QString &key, const QVariant &value, QString *error)
{
    std::lock_guard lock(mMutex);
    mValues.insert(key, value);
    return save(error);
}

bool UserDefaults::remove(const QString &key, QString *error)
{
    std::lock_guard lock(mMutex);
    mValues.remove(key);
    return save(error);
}

// Called locked.
bool UserDefaults::save(QString *error)
{
    if (!QDir().mkpath(QFileInfo(mPath).absolutePath())) {
        if (error)
            *error = QStringLiteral("cannot create the folder of %1").arg(mPath);
        return false;
    }
    return PropertyList::writeFile(mPath, mValues, error);
}
