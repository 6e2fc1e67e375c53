#include "KavoraDaemon/Scheduler/ArchiveCleanupDBRecreateController.h"

#include "KavoraDaemon/FileDatabase/DataBaseController.h"
#include "Platform/KVProfileAccess.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "KavoraDaemon/Enumeration/KVToolProxy.h"
#include "KavoraDaemon/Scheduler/KavoraStorageToolRun.h"
#include "Platform/PropertyList.h"
#include "CommonSources/StovaLib/StovaFileListHandler.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/StovaLib/TRSYNCParser.h"
#include "Platform/UserDatabase.h"

#include <QDir>
#include <QFile>

namespace {

constexpr int kRecreateBatch = 5000;
constexpr int kSearchColumns = 1; // [mod_time][size][file_ver][in_trash][fname]

void recreateTrace(const QString &text)
{
    TRBackupProgressLogger::progressLogger()->logDaemonTrace(text, true);
}

} // namespace

ArchiveCleanupDBRecreateController::ArchiveCleanupDBRecreateController(const QVariantMap &details)
    : mProfileName(details.value(QStringLiteral("ProfileName")).toString()),
      mUserName(details.value(QStringLiteral("UserName")).toString()),
      mIsDedupUser(details.value(QStringLiteral("isDedup")).toBool())
{
    if (!mIsDedupUser)
        mMpcName = details.value(QStringLiteral("MPCName")).toString();
    mHome = UserDatabase::homeDirectoryForUser(mProfileName);
}

QString ArchiveCleanupDBRecreateController::GetFolderPathToBeInserted(const QString &name, bool isDedup)
{
    if (isDedup)
        return name;
    QStringList parts = name.split(QLatin1Char('/'));
    if (parts.size() > 1)
        parts.removeAt(1);
    return parts.join(QLatin1Char('/'));
}

qint64 ArchiveCleanupDBRecreateController::insertSearchOutput(QIODevice &output, bool isDedup, int batchSize,
                                                              const std::function<void(const QStringList &)> &insert)
{
    QStringList batch;
    qint64 count = 0;
    while (!output.atEnd()) {
        QByteArray bytes = output.readLine();
        if (bytes.endsWith('\n'))
            bytes.chop(1);
        const QString line = QString::fromUtf8(bytes);
        if (line.isEmpty())
            continue;
        StovaFileListHandler record;
        if (TRSYNCParser::ParseLineStr(line, &record, kSearchColumns) != TRSYNCParser::Parsed || record.fileName().isEmpty())
            continue;
        batch.append(GetFolderPathToBeInserted(record.fileName(), isDedup));
        ++count;
        if (batch.size() == batchSize) {
            insert(batch);
            batch.clear();
        }
    }
    if (!batch.isEmpty())
        insert(batch);
    return count;
}

QString ArchiveCleanupDBRecreateController::workFolder() const
{
    return TRLocalizedPath(QStringLiteral("UserFolder"), {mHome, mUserName}) + QStringLiteral("/Operation/RecreateDB/");
}

QStringList ArchiveCleanupDBRecreateController::searchArguments(const QVariantMap &login, const QString &folder) const
{
    const QString server = login.value(QStringLiteral("serverName")).toString();
    QStringList arguments{QStringLiteral("--xml-output"), QStringLiteral("--encode"), QStringLiteral("--add-progress"),
                          QStringLiteral("--password-file=")
                              + KVStringExtensions::decryptedString(login.value(QStringLiteral("EPassword")).toString()),
                          QStringLiteral("--temp=") + QDir::cleanPath(folder + QStringLiteral("..")),
                          QStringLiteral("--chk-cancel=") + folder + QStringLiteral("Search_Cancel.txt"),
                          QStringLiteral("--search"), QStringLiteral("--file"), QStringLiteral("--case"),
                          QStringLiteral("--o=") + folder + QStringLiteral("OutData.txt"),
                          QStringLiteral("--e=") + folder + QStringLiteral("ErrorData.txt"),
                          KVToolProxy::addressOnlyArgument()};
    if (mIsDedupUser) {
        const QString device = PropertyList::readFile(TRLocalizedPath(QStringLiteral("DeviceInfoPath"), {mUserName}))
                                   .toMap()
                                   .value(QStringLiteral("device_id"))
                                   .toString();
        arguments << QStringLiteral("--device-id=") + device << KavoraStorageToolRun::portOption(login)
                  << QStringLiteral("%1@%2::home///").arg(mUserName.toLower(), server);
    } else {
        arguments << KavoraStorageToolRun::portOption(login)
                  << QStringLiteral("%1@%2::home/%3/").arg(mUserName.toLower(), server, mMpcName);
    }
    return arguments;
}

bool ArchiveCleanupDBRecreateController::search(QString *error)
{
    const QVariantMap login =
        PropertyList::readFile(TRLocalizedPath(QStringLiteral("LoginDetailsFilePath"), {mHome, mUserName})).toMap();
    if (login.value(QStringLiteral("EPassword")).toString().isEmpty()
        || login.value(QStringLiteral("serverName")).toString().isEmpty()) {
        *error = QStringLiteral("the login details hold no password or no server");
        return false;
    }
    const QString folder = workFolder();
    const KVProfileAccess access = KVProfileAccess::forUser(mProfileName);
    {
        const KVProfileAccess::Scope scope(access);
        QDir(folder).removeRecursively();
        if (!scope.isActive() || !QDir().mkpath(folder)) {
            *error = QStringLiteral("the work folder %1 could not be made").arg(folder);
            return false;
        }
    }
    KavoraStorageToolRun::run(KavoraStorageToolRun::toolPath(mIsDedupUser ? 2 : 0), searchArguments(login, folder),
                              folder + QStringLiteral("ArgData.txt"), mProfileName, login, error);
    {
        const KVProfileAccess::Scope scope(access);
        QFile errors(folder + QStringLiteral("ErrorData.txt"));
        if (error->isEmpty() && errors.open(QIODevice::ReadOnly))
            *error = QString::fromUtf8(errors.readAll()).trimmed();
        QFile output(folder + QStringLiteral("OutData.txt"));
        if (error->isEmpty() && !output.open(QIODevice::ReadOnly))
            *error = QStringLiteral("the search output could not be read");
        if (error->isEmpty()) {
            const qint64 count = insertSearchOutput(output, mIsDedupUser, kRecreateBatch, [this](const QStringList &batch) {
                mDbController->updateCleanupTableWithFilePaths(batch, mProfileName, QStringLiteral("Online"));
            });
            recreateTrace(QStringLiteral("Archive cleanup DB Recreation inserted %1 files").arg(count));
        }
        QDir(folder).removeRecursively();
    }
    return error->isEmpty();
}

void ArchiveCleanupDBRecreateController::InitializeArchiveCleanupDBRecreation()
{
    recreateTrace(QStringLiteral("initialising Archive cleanup DB Recreation for user %1 for profile %2").arg(mUserName, mProfileName));
    if (!mDbController || mHome.isEmpty()) {
        finish(false);
        return;
    }
    const QString aside = mDbController->setAsideCleanupDB();
    QString error;
    recreateTrace(QStringLiteral("processStartedOfEngine for Archive cleanup DB Recreation"));
    if (search(&error)) {
        mDbController->dropSetAsideCleanupDB(aside);
        finish(true);
        return;
    }
    recreateTrace(QStringLiteral("Got error for search while recreating Archive cleanup DB = %1").arg(error));
    // The old table stays in use.
    mDbController->restoreCleanupDB(aside);
    finish(false);
}

void ArchiveCleanupDBRecreateController::finish(bool success)
{
    if (mCompletion)
        mCompletion(this, success);
}
