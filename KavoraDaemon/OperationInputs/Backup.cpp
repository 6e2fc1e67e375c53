#include "KavoraDaemon/OperationInputs/Backup.h"

#include "Platform/AtomicFile.h"
#include "Platform/ChildProcess.h"
#include "Platform/InputBounds.h"
#include "Platform/KVProfileAccess.h"
#include "Platform/NoFollowFolder.h"
#include "Platform/PropertyList.h"
#include "KavoraDaemon/Foundations/KVClassicCommandLine.h"
#include "KavoraDaemon/Foundations/KVPeerValues.h"
#include "KavoraDaemon/CoreOperation/KavoraEngineCommandLine.h"
#include "CommonSources/StovaLib/FileTransferData.h"
#include "KavoraDaemon/CoreOperation/KavoraStunnelClient.h"
#include "KavoraDaemon/LocalDatabase/LocalKavoraDBManager.h"
#include "CommonSources/Utility/ProxyController.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "KavoraDaemon/OperationInputs/ThumbnailController.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/StovaLib/TRSYNCParser.h"
#include "CommonSources/Utility/TRUtility.h"

#include <algorithm>

#include <QDir>
#include <QFileInfo>
#include <QThread>

const QString Backup::kToolFolder = QStringLiteral("stova_temp");

namespace {
// An error file is read up to this size: its start says what went wrong.
constexpr qint64 kMostErrorBytes = 64 * 1024;
// A session upload sends a few small logs: a tool still running after an
// hour is not sending them.
constexpr int kSessionUploadTimeLimitSecs = 3600;
// The longest limit a setting may ask for (a day): larger values would
// overflow the wait's milliseconds.
constexpr int kMostSessionUploadTimeLimitSecs = 24 * 3600;
// Once ended, the tool is given this long to be reaped and for its output to
// close: a helper that left its process group can hold the output open.
constexpr int kEndedToolWaitMsecs = 10000;

int sessionUploadTimeLimitMsecs()
{
    const int seconds = PropertyList::readFile(TRLocalizedString(QStringLiteral("DeamonPreferencePath")))
                            .toMap()
                            .value(QStringLiteral("SessionUploadTimeLimitSeconds"))
                            .toInt();
    return (seconds >= 1 ? std::min(seconds, kMostSessionUploadTimeLimitSecs) : kSessionUploadTimeLimitSecs) * 1000;
}
} // namespace

Backup::Backup(const Account &account, const QString &errorFile, const QString &backupSetPath, const QString &serverPath)
    : mAccount(account),
      mErrorFiles(errorFile),
      mBackupSetPath(backupSetPath),
      mServerPath(serverPath)
{
}

void Backup::setOwner(const QString &profile, const KavoraEngineCredentials &owner)
{
    mProfile = profile;
    mOwner = owner;
}

QStringList Backup::arguments(const QString &listFile) const
{
    if (mAccount.olderAccount)
        return olderAccountArguments(listFile);
    const bool keyList = QFileInfo::exists(
        QDir::cleanPath(TRLocalizedPath(QStringLiteral("EncKeyPath"), {mAccount.userName})) + QStringLiteral("ENCL"));
    if (mAccount.localBackup)
        return localBackupArguments(listFile, keyList);
    QStringList arguments = {mAccount.exePath};
    if (mUploadLog)
        arguments << QStringLiteral("--backup-log");
    if (!mIsIMDUpload)
        arguments << QStringLiteral("--relative");
    arguments << QStringLiteral("--timeout=90");
    if (keyList)
        arguments << QStringLiteral("--encode");
    // Without the stored key list the tool would take the password from the
    // daemon's environment; a secret there reaches every child, so it goes
    // through the private password file in both cases.
    if (keyList || !mAccount.password.isEmpty())
        arguments << QStringLiteral("--password-file=") + mAccount.password;
    if (!mAccount.isDefaultKey)
        arguments << QStringLiteral("--pvt-key=") + mAccount.privateKey;
    arguments << QStringLiteral("--errlog-from=") + QDir::cleanPath(mErrorFiles);
    if (mIsThumbnail)
        arguments << QStringLiteral("--thumbnail");
    if (mIsIMDUpload)
        arguments << QStringLiteral("--attrib-ornt2");
    // The tool takes no empty argument: no proxy, no entry.
    if (!mAccount.proxyArgument.isEmpty())
        arguments << mAccount.proxyArgument;
    arguments << QStringLiteral("--temp=") + QFileInfo(listFile).path() << QStringLiteral("--files-from=") + listFile;
    if (!mIsIMDUpload)
        arguments << mBackupSetPath;
    if (!mAccount.nickName.isEmpty())
        arguments << QStringLiteral("--nick-name=") + mAccount.nickName << QStringLiteral("--device-id=") + mAccount.deviceID;
    arguments << mAccount.port
              << QStringLiteral("%1@%2::home%3").arg(mAccount.userName.toLower(), mAccount.serverIP, mServerPath);
    return arguments;
}

QString Backup::portableDestination() const
{
    const QStringList parts = QDir::cleanPath(mServerPath).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const qsizetype account = parts.lastIndexOf(mAccount.userName);
    if (mAccount.userName.isEmpty() || account < 0)
        return QString();
    // A path that ends with the account's folder names it once more.
    const QString below = account + 1 < parts.size() ? parts.at(account + 1) : mAccount.userName;
    return QLatin1Char('/') + parts.mid(0, account + 1).join(QLatin1Char('/')) + QLatin1Char('/') + below;
}

// The tool writes into the drive's store of the account and reaches no
// service: the account's address only names the store's owner.
QStringList Backup::localBackupArguments(const QString &listFile, bool keyList) const
{
    const QString store = portableDestination();
    if (store.isEmpty()) {
        TRBackupProgressLogger::progressLogger()->logDaemonTrace(
            QStringLiteral("The upload of %1 is refused: %2 names no store of %3 on a drive")
                .arg(listFile, mServerPath, mAccount.userName),
            true);
        return {};
    }
    QStringList arguments = {mAccount.exePath, QStringLiteral("--encode"), QStringLiteral("--no-versions"),
                             QStringLiteral("--def-local=%1").arg(mAccount.isDefaultKey ? 1 : 0)};
    if (keyList || !mAccount.password.isEmpty())
        arguments << QStringLiteral("--password-file=") + mAccount.password;
    arguments << QStringLiteral("--portable-dest=") + store << QStringLiteral("--portable") << QStringLiteral("--no-relative")
              << QStringLiteral("--xml-output") << QStringLiteral("--enc-opt") << QStringLiteral("--add-progress")
              << QStringLiteral("--timeout=120");
    if (!mAccount.isDefaultKey)
        arguments << QStringLiteral("--pvt-key=") + mAccount.privateKey;
    if (mIsThumbnail)
        arguments << QStringLiteral("--thumbnail");
    arguments << QStringLiteral("--temp=") + QFileInfo(listFile).path() << QStringLiteral("--files-from=") + listFile
              << mBackupSetPath << mAccount.port
              << QStringLiteral("%1@%2::home%3").arg(mAccount.userName.toLower(), mAccount.serverIP, mServerPath);
    return arguments;
}

QString Backup::localOriginPath(const QString &computer) const
{
    const QStringList parts = QDir::cleanPath(mServerPath).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QStringList below = parts.mid(parts.lastIndexOf(mAccount.userName) + 1);
    if (!below.isEmpty() && below.first() == QDir::cleanPath(computer).section(QLatin1Char('/'), -1))
        below.removeFirst();
    return QLatin1Char('/') + below.join(QLatin1Char('/'));
}

int Backup::parseServerOutputAndUpdateDB(const QString &output) const
{
    if (!mLocalDatabase)
        return 0;
    int handed = 0;
    FileTransferData line;
    for (const QString &text : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (TRSYNCParser::ParseLineStr(text, &line, 0) != TRSYNCParser::Parsed)
            continue;
        const QString name = line.fname().trimmed();
        // Progress lines of a file come before the one that says it is whole.
        if (name.isEmpty() || name == QLatin1String("(null)") || line.enc_name().isEmpty()
            || line.per().trimmed().toDouble() < 100)
            continue;
        // The tool names the computer only when it was given one.
        const QString computer = line.mpc().isEmpty() ? mLocalDatabase->computerFolder() : line.mpc();
        const qint64 size = line.size().trimmed().toLongLong();
        const QString version = line.file_ver().trimmed();
        mLocalDatabase->addBackedUpFile(
            {{QStringLiteral("filename"), QDir::cleanPath(localOriginPath(computer) + QLatin1Char('/') + name)},
             {QStringLiteral("fileTransferedStatus"), QStringLiteral("Done")},
             {QStringLiteral("encFilename"), line.enc_name()},
             {QStringLiteral("mpcName"), computer},
             {QStringLiteral("folderID"), line.folder_id()},
             {QStringLiteral("fileSizeInBytes"), size},
             {QStringLiteral("filesize"), TRUtility::formatedFileSizeAsString(size)},
             {QStringLiteral("VersionNumber"), version.isEmpty() ? QStringLiteral("1") : version}});
        ++handed;
    }
    return handed;
}

// Straight to the server's own port: an upload of a few small files does
// not hold the operation's tunnel.
QStringList Backup::olderAccountArguments(const QString &listFile) const
{
    KVClassicCommandLine::Inputs inputs;
    inputs.executable = mAccount.exePath;
    inputs.accountName = mAccount.userName;
    inputs.server = mAccount.serverIP;
    inputs.port = KavoraStunnelClient::kDirectPort;
    inputs.listFile = listFile;
    inputs.errorFile = QDir::cleanPath(mErrorFiles);
    inputs.source = mBackupSetPath;
    inputs.remotePath = mServerPath;
    QString refused;
    const QStringList arguments = KVClassicCommandLine::rsyncBackupArguments(inputs, &refused);
    if (arguments.isEmpty())
        TRBackupProgressLogger::progressLogger()->logDaemonTrace(
            QStringLiteral("The upload of %1 is refused: %2").arg(listFile, refused), true);
    return arguments;
}

int Backup::BackupDataWithRetries(const QString &listFile, int attempts, int waitMsecs)
{
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        if (BackupData(listFile) == 0)
            return 0;
        if (attempt == attempts)
            break;
        TRBackupProgressLogger::progressLogger()->logDaemonTrace(
            QStringLiteral("The upload of %1 failed (%2); waiting %3 s before attempt %4 of %5")
                .arg(listFile, mErrorText.isEmpty() ? QStringLiteral("no error text") : mErrorText)
                .arg(waitMsecs / 1000.0)
                .arg(attempt + 1)
                .arg(attempts),
            true);
        QThread::msleep(waitMsecs);
    }
    return -1;
}

int Backup::BackupData(const QString &listFile)
{
    const QString folder = QFileInfo(listFile).path();
    const QString argumentsPath = folder + QLatin1Char('/') + kToolFolder + QStringLiteral("/ArgData.txt");
    const QStringList all = arguments(listFile);
    if (all.isEmpty()) {
        mErrorText = QStringLiteral("The account's login details cannot name the upload's destination");
        return -1;
    }
    QStringList toolArguments = all.mid(1);
    const KVProfileAccess access = KVProfileAccess::forUser(mProfile);
    QStringList command;
    {
        // The folder belongs to the user: everything in it is written with
        // the user's rights, so no link the user put there leads a write of
        // the daemon elsewhere.
        const KVProfileAccess::Scope scope(access);
        if (!QDir(folder).mkpath(kToolFolder) || !AtomicFile::write(mErrorFiles, QByteArray()))
            return -1;
        command = KavoraEngineCommandLine::createUTF8CommandArguments(toolArguments, all.value(0), argumentsPath, mOwner);
        if (!KavoraEngineCommandLine::writeArgumentFile(toolArguments, argumentsPath, mOwner))
            return -1;
    }
    ChildProcess tool;
    tool.setArguments(command);
    tool.setWorkingDirectory(folder);
    if (mOwner.switchesUser())
        tool.setCredentials(mOwner.uid(), mOwner.gid(), mOwner.groups());
    // Set in the daemon's own environment it would reach every child.
    if (mAccount.olderAccount)
        tool.addEnvironmentVariable(QStringLiteral("RSYNC_PASSWORD"), mAccount.password);
    const bool recordsFiles = mAccount.localBackup && mLocalDatabase;
    tool.setOutputMode(ChildProcess::Channel::StandardOutput, recordsFiles ? ChildProcess::Mode::Pipe : ChildProcess::Mode::Null);
    tool.setOutputMode(ChildProcess::Channel::StandardError, ChildProcess::Mode::Pipe);
    // Ended at its time limit, the tool's helpers go with it.
    tool.setOwnProcessGroup(mTimeLimitMsecs >= 0);
    const bool started = tool.start();
    bool timedOut = false;
    if (started && !tool.waitForFinished(mTimeLimitMsecs)) {
        timedOut = true;
        tool.kill();
        // Left to end on its own when something outside the tool's group
        // keeps its output open, rather than holding every later upload.
        if (!tool.waitForFinished(kEndedToolWaitMsecs))
            tool.detach();
    }
    const bool ran = started && !timedOut && tool.exitCode() == 0 && !tool.crashed();
    mErrorText = QString::fromUtf8(tool.readAllStandardError()).trimmed();
    if (timedOut) {
        // Worded as the tool words a lost connection, so that what it was
        // to send is kept for the next upload.
        mErrorText = (QStringLiteral("The storage tool was ended at its time limit of %1 s: Operation timed out")
                          .arg(mTimeLimitMsecs / 1000.0)
                      + QLatin1Char('\n') + mErrorText)
                         .trimmed();
        TRBackupProgressLogger::progressLogger()->logDaemonTrace(
            QStringLiteral("The upload of %1 ran past its time limit of %2 s: its storage tool (pid %3) was ended")
                .arg(listFile)
                .arg(mTimeLimitMsecs / 1000.0)
                .arg(tool.pid()),
            true);
    }
    // What reached the drive is recorded even when the run failed later.
    if (recordsFiles)
        parseServerOutputAndUpdateDB(QString::fromUtf8(tool.readAllStandardOutput()));
    const KVProfileAccess::Scope scope(access);
    KavoraEngineCommandLine::removeSecretFiles(argumentsPath, mOwner);
    // The folder is hers: whatever she puts at the error file's name is
    // read only as a plain file of one name, without waiting on it, so that
    // a pipe there cannot hold the thread of every account's uploads. A
    // file that cannot be read leaves the run's outcome unknown: it failed.
    QByteArray errors;
    QString refusal;
    if (NoFollowFolder::readFileAt(mErrorFiles, &errors, InputBounds::kMaxFileBytes, &refusal))
        mErrorText = (mErrorText + QLatin1Char('\n') + QString::fromUtf8(errors.left(kMostErrorBytes))).trimmed();
    else if (!refusal.isEmpty())
        mErrorText = (mErrorText + QStringLiteral("\nThe storage tool's error file %1 is not read: %2").arg(mErrorFiles, refusal))
                         .trimmed();
    if (ran && mErrorText.isEmpty())
        return 0;
    if (mErrorText.isEmpty())
        mErrorText = QStringLiteral("The storage tool ended with status %1").arg(tool.exitCode());
    return -1;
}

int Backup::uploadSessionFiles(const ClientOnlineLogController::SessionUpload &upload, QString *errorText)
{
    const ClientOnlineLogController::Setup &setup = upload.account;
    // Every log upload comes here, and its account and server come from
    // her files (her last sign-in, or the details a refused operation
    // read): they go into the tool's remote argument, the port of her file
    // into its "--port=". An older account's command line checks them
    // itself.
    QString refusal = setup.isStovaUser ? KVPeerValues::refusalForAccount(setup.userName, setup.server) : QString();
    if (refusal.isEmpty() && setup.isStovaUser)
        refusal = KVPeerValues::refusalForPortArgument(setup.port);
    if (!refusal.isEmpty()) {
        *errorText = QStringLiteral("The storage tool is not run: %1").arg(refusal);
        return -1;
    }
    Account account;
    account.olderAccount = !setup.isStovaUser;
    account.exePath = setup.toolPath;
    account.userName = setup.userName;
    account.password = setup.encodedPassword;
    account.serverIP = setup.server;
    account.port = setup.port;
    account.privateKey = setup.privateKeyPath;
    account.isDefaultKey = setup.isDefaultKey;
    const QString proxy = ProxyController().proxyArgument();
    account.proxyArgument = proxy == QLatin1String("--proxy=") ? QString() : proxy;
    Backup backup(account, upload.errorFile, upload.stagingFolder, upload.serverPath);
    backup.setUploadLogFlag(true);
    backup.setTimeLimit(sessionUploadTimeLimitMsecs());
    const KavoraEngineCredentials owner = KavoraEngineCredentials::forProfile(setup.profile);
    if (!owner.error().isEmpty()) {
        *errorText = owner.error();
        return -1;
    }
    // The daemon made everything in the staging folder: it goes to the
    // user deepest first, so that no folder is the user's before all that
    // is in it.
    if (!owner.handOverFolder(QDir::cleanPath(upload.stagingFolder))) {
        *errorText = QStringLiteral("The staged session files could not be handed to the profile's user");
        return -1;
    }
    backup.setOwner(setup.profile, owner);
    const int result = backup.BackupData(upload.listFile);
    *errorText = backup.errorText();
    return result;
}

// A staging folder is handed to the user as a thumbnail batch is: it goes
// the same way.
void Backup::removeSessionStaging(const QString &folder, const QString &profile)
{
    ThumbnailController::removeBatchFolder(folder, profile);
}

ClientOnlineLogController::Uploader Backup::sessionUploader()
{
    return {&Backup::uploadSessionFiles, &Backup::removeSessionStaging};
}
