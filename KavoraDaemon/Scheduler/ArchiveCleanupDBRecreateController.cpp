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
#include "Platform/InputBounds.h"
#include "Platform/NoFollowFolder.h"
#include "Platform/UserDatabase.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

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
                                                              const std::function<void(const QStringList &)> &insert,
                                                              QString *refusal)
{
    QStringList batch;
    qint64 count = 0;
    while (!output.atEnd()) {
        // readLine keeps a byte of its size for a terminating zero: this
        // takes one byte past the bound, so a longer line shows.
        QByteArray bytes = output.readLine(kMaxSearchLineBytes + 2);
        // The search lies in her folder: a file without line ends (a sparse
        // one costs her nothing) is no output of the tool's, and is not
        // taken in as one line. The bound is the line's, without its end.
        if (bytes.endsWith('\n'))
            bytes.chop(1);
        if (bytes.size() > kMaxSearchLineBytes) {
            *refusal = QStringLiteral("a line of the search output is longer than %1 bytes").arg(kMaxSearchLineBytes);
            return -1;
        }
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
        if (scope.isActive())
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
        if (!scope.isActive()) {
            *error = QStringLiteral("the search's files cannot be read with the rights of %1").arg(mProfileName);
            return false;
        }
        if (error->isEmpty())
            insertSearchFiles(folder, error);
        QDir(folder).removeRecursively();
    }
    return error->isEmpty();
}

// The tool, running as her, leaves its files in her folder, where she may
// put anything at their names: each is read only as a plain file of one
// name, reached through no link and opened without waiting on a pipe, the
// error file within the bound of a file read whole and the output a line
// of bounded length at a time.
void ArchiveCleanupDBRecreateController::insertSearchFiles(const QString &folder, QString *error)
{
    QByteArray errors;
    QString refusal;
    if (NoFollowFolder::readFileAt(folder + QStringLiteral("ErrorData.txt"), &errors, InputBounds::kMaxFileBytes, &refusal))
        *error = QString::fromUtf8(errors).trimmed();
    else if (!refusal.isEmpty())
        *error = QStringLiteral("the search's error file is not read: %1").arg(refusal);
    if (!error->isEmpty())
        return;
    QFile output;
    if (!NoFollowFolder::openFileAt(folder + QStringLiteral("OutData.txt"), &output, &refusal)) {
        *error = QStringLiteral("the search output could not be read: %1")
                     .arg(refusal.isEmpty() ? QStringLiteral("the tool left none") : refusal);
        return;
    }
    const qint64 count = insertSearchOutput(
        output, mIsDedupUser, kRecreateBatch,
        [this](const QStringList &batch) {
            mDbController->updateCleanupTableWithFilePaths(batch, mProfileName, QStringLiteral("Online"));
        },
        &refusal);
    if (count < 0)
        *error = refusal;
    else
        recreateTrace(QStringLiteral("Archive cleanup DB Recreation inserted %1 files").arg(count));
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
    // The error text may be the tool's whole error file, of her making.
    constexpr qsizetype kTracedErrorChars = 4096;
    recreateTrace(QStringLiteral("Got error for search while recreating Archive cleanup DB = %1").arg(error.left(kTracedErrorChars)));
    // The old table stays in use.
    mDbController->restoreCleanupDB(aside);
    finish(false);
}

void ArchiveCleanupDBRecreateController::finish(bool success)
{
    if (mCompletion)
        mCompletion(this, success);
}
