#pragma once
// Small helpers shared by the daemon-core tests.
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "tests/Support/TempRoot.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <functional>

// Sets an environment variable while it lives and restores the old state.
class ScopedEnvironment
{
public:
    ScopedEnvironment(const char *name, const QByteArray &value)
        : mName(name), mOld(qgetenv(name)), mHadOld(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnvironment()
    {
        if (mHadOld)
            qputenv(mName, mOld);
        else
            qunsetenv(mName);
    }

private:
    const char *mName;
    QByteArray mOld;
    bool mHadOld;
};

// A property list at an absolute path (already below the root).
inline void writePlist(const QString &path, const QVariant &value)
{
    QDir().mkpath(QFileInfo(path).path());
    PropertyList::writeFile(path, value);
}

inline void writeText(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(text);
}

inline QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Login users of the temporary root: "name:uid:home" entries; a home folder
// given relative is put below the root and created.
inline void writeUsers(const TempRoot &root, const QStringList &users)
{
    QByteArray passwd;
    QByteArray group;
    for (const QString &entry : users) {
        const QStringList parts = entry.split(QLatin1Char(':'));
        passwd += (parts[0] + QStringLiteral(":x:") + parts[1] + QLatin1Char(':') + parts[1] + QStringLiteral("::")
                   + parts[2] + QStringLiteral(":/bin/sh\n"))
                      .toUtf8();
        group += (parts[0] + QStringLiteral(":x:") + parts[1] + QStringLiteral(":\n")).toUtf8();
        if (!parts[2].isEmpty())
            QDir().mkpath(root.filePath(parts[2].mid(1)));
    }
    root.writeFile(QStringLiteral("etc/passwd"), passwd);
    root.writeFile(QStringLiteral("etc/group"), group);
}


// The daemon's log folder in the temporary root (the loggers never make it).
inline void makeLogFolder()
{
    QDir().mkpath(TRLocalizedString(QStringLiteral("LogsFolderPath")));
}

// The text of a log named by its path key.
inline QString logText(const char *key)
{
    return QString::fromUtf8(readAll(TRLocalizedString(QLatin1String(key))));
}
