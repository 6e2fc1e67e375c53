#include "tests/KavoraDaemon/OperationInputs/InputsTestSupport.h"

#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QVariantMap>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The path keys of the operation inputs, for as long as the built-in
// resource lacks them.
const QList<QPair<QString, QString>> kInputKeys = {
    {QStringLiteral("FilePathForNewineFilesList"), QStringLiteral("/var/lib/kavora/%@/NewlineFilesList.plist")},
    {QStringLiteral("PermissionDeniedFolderFilePath"),
     QStringLiteral("%@/.local/share/kavora/%@/PermissionDeniedFolders.plist")},
    {QStringLiteral("PermissionDeniedLocalFolderFilePath"),
     QStringLiteral("%@/.local/share/kavora/%@/PermissionDeniedLocalFolders.plist")},
    {QStringLiteral("PermissionDeniedNetworkDriveFolderFilePath"),
     QStringLiteral("%@/.local/share/kavora/%@/PermissionDeniedNetworkDriveFolders.plist")},
    {QStringLiteral("DedupBackupsetSize"), QStringLiteral("%@/.local/share/kavora/%@/DedupBackupsetSize.plist")},
    {QStringLiteral("FileEnumerationSettings"), QStringLiteral("/var/lib/kavora/FileEnumerationSettings.plist")},
};

struct ResourceWithInputKeys
{
    QTemporaryDir folder;

    ResourceWithInputKeys()
    {
        QVariantMap table;
        const auto builtIn = TRLocalizedStringResource::read();
        for (auto it = builtIn.cbegin(); it != builtIn.cend(); ++it)
            table.insert(it.key(), it.value());
        for (const auto &[key, value] : kInputKeys) {
            if (!table.contains(key))
                table.insert(key, value);
        }
        PropertyList::writeFile(folder.filePath(QStringLiteral("Localizable.plist")), table);
        qputenv("KAVORA_RESOURCES_DIR", folder.path().toUtf8());
    }
};

const ResourceWithInputKeys &resourceWithInputKeys()
{
    static const ResourceWithInputKeys resource;
    return resource;
}

[[maybe_unused]] const bool kResourceInstalled = (resourceWithInputKeys(), true);

} // namespace

bool runningAsRoot()
{
    return geteuid() == 0;
}

TestUser installTestUser(const TempRoot &root)
{
    TestUser user;
    user.name = QStringLiteral("alice");
    user.uid = runningAsRoot() ? 4242 : getuid();
    user.gid = runningAsRoot() ? 4242 : getgid();
    user.crewGid = kCrewGid;
    root.writeFile(QStringLiteral("etc/passwd"),
                   QStringLiteral("alice:x:%1:%2::/home/alice:/bin/sh\n").arg(user.uid).arg(user.gid).toUtf8());
    root.writeFile(QStringLiteral("etc/group"),
                   QStringLiteral("alice:x:%1:\ncrew:x:%2:alice\n").arg(user.gid).arg(kCrewGid).toUtf8());
    ::chmod(QFile::encodeName(root.path()).constData(), 0755);
    user.home = root.filePath(QStringLiteral("home/alice"));
    QDir().mkpath(user.home);
    ::chown(QFile::encodeName(user.home).constData(), user.uid, user.gid);
    return user;
}

TestUser installRunningUserAs(const TempRoot &root, const QString &name)
{
    TestUser user;
    user.name = name;
    user.uid = getuid();
    user.gid = getgid();
    user.home = root.filePath(QStringLiteral("home/") + name);
    root.writeFile(QStringLiteral("etc/passwd"),
                   QStringLiteral("%1:x:%2:%3::/home/%1:/bin/sh\n").arg(name).arg(user.uid).arg(user.gid).toUtf8());
    root.writeFile(QStringLiteral("etc/group"), QStringLiteral("%1:x:%2:\n").arg(name).arg(user.gid).toUtf8());
    QDir().mkpath(user.home);
    return user;
}

QString makeOperationFolder(const TempRoot &root, const TestUser &user, const QString &relative)
{
    const QString folder = root.filePath(relative);
    QDir().mkpath(folder);
    ::chown(QFile::encodeName(folder).constData(), user.uid, user.gid);
    return folder;
}

QString makeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
    return path;
}

QString makeSparseFile(const QString &path, qint64 size)
{
    makeFile(path, {});
    QFile file(path);
    if (file.open(QIODevice::ReadWrite))
        file.resize(size);
    return path;
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
