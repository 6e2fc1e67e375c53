#include "KavoraSync/Transfer/AsyncCopyController.h"

#include "KavoraSync/Database/SyncTrace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>

QString AsyncCopyController::destinationName(const QString &folder)
{
    const QString name = QFileInfo(QDir::cleanPath(folder)).fileName();
    if (name == QLatin1String("Desktop") || name == QLatin1String("Documents"))
        return name;
    if (name == QLatin1String("Pictures"))
        return QStringLiteral("Photos");
    return QString();
}

void AsyncCopyController::CopyDefaultBackupsetToSyncFolder(const QStringList &folders)
{
    mDefaultBackupSet = folders;
    SyncTrace::daemon(QStringLiteral("Start of CopyDefaultBackupset To SyncFolder"));
    for (const QString &folder : folders) {
        if (mCancelCopy)
            break;
        const QString name = destinationName(folder);
        if (name.isEmpty() || mKavoraSyncRootPath.isEmpty())
            continue;
        const QString label = QFileInfo(QDir::cleanPath(folder)).fileName();
        const QString error = copyFolder(folder, mKavoraSyncRootPath + QLatin1Char('/') + name);
        SyncTrace::daemon(error.isEmpty()
                              ? QStringLiteral("End of CopyDefaultBackupset(%1) To SyncFolder").arg(label)
                              : QStringLiteral("End of CopyDefaultBackupset(%1) To SyncFolder with Error %2").arg(label, error));
    }
}

QString AsyncCopyController::copyFolder(const QString &source, const QString &destination)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path from = QFile::encodeName(source).toStdString();
    const fs::path to = QFile::encodeName(destination).toStdString();
    if (!fs::is_directory(fs::symlink_status(from, ec)))
        return QStringLiteral("%1 is no folder").arg(source);
    if (fs::exists(fs::symlink_status(to, ec)))
        return QStringLiteral("%1 exists already").arg(destination);
    if (!fs::create_directories(to, ec))
        return QString::fromStdString(ec.message());
    QString firstError;
    fs::recursive_directory_iterator walk(from, fs::directory_options::skip_permission_denied, ec);
    for (const fs::recursive_directory_iterator end; !ec && walk != end; walk.increment(ec)) {
        if (mCancelCopy)
            break;
        std::error_code itemError;
        // Lexically: the relative name must never resolve a link.
        const fs::path target = to / walk->path().lexically_relative(from);
        const fs::file_status status = walk->symlink_status(itemError);
        if (fs::is_symlink(status))
            fs::copy_symlink(walk->path(), target, itemError);
        else if (fs::is_directory(status))
            fs::create_directory(target, itemError);
        else if (fs::is_regular_file(status))
            fs::copy_file(walk->path(), target, fs::copy_options::none, itemError);
        if (itemError && firstError.isEmpty())
            firstError = QString::fromStdString(walk->path().string() + ": " + itemError.message());
    }
    if (ec && firstError.isEmpty())
        firstError = QString::fromStdString(ec.message());
    return firstError;
}
