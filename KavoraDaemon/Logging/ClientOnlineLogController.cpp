#include "KavoraDaemon/Logging/ClientOnlineLogController.h"

#include "Platform/DetachedThreads.h"
#include "KavoraDaemon/Foundations/DomainResponseHandler.h"
#include "KavoraDaemon/Foundations/KVDaemonWebService.h"
#include "Platform/NoFollowFolder.h"
#include "Platform/PropertyList.h"
#include "Platform/SerialQueue.h"
#include "KavoraDaemon/Logging/TransferLines.h"
#include "Platform/AtomicFile.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/urlEncode.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <memory>

namespace {

const QString kFailedUploads = QStringLiteral("FailedUploads");
const QString kUploadList = QStringLiteral("BAckup_01.txt");

QMutex gUploaderMutex;
ClientOnlineLogController::Uploader gUploader;
// Uploads of several operations of one account share an upload folder.
QMutex gStagingMutex;

// Each upload of records carries the day's whole records file: the
// uploads of one upload folder go out one after another in the order they
// were staged, or an earlier one that ends last would leave the account the
// older file, without the later operations' records. Each upload folder
// has a queue of its own: the storage tool runs with the profile user's
// rights, and a tool she stops holds only her own folder's uploads, not
// every other account's. A folder's queue goes once its last upload has
// ended. Queues are made from the daemon's thread that stages the upload
// (root's file rights, which the worker keeps).
struct FolderUploads
{
    std::shared_ptr<SerialQueue> queue;
    int pending = 0;
};
QMutex gFolderUploadsMutex;
QHash<QString, FolderUploads> gFolderUploads;

std::shared_ptr<SerialQueue> claimRecordUploads(const QString &uploadFolder)
{
    QMutexLocker lock(&gFolderUploadsMutex);
    FolderUploads &uploads = gFolderUploads[uploadFolder];
    if (!uploads.queue)
        uploads.queue = std::make_shared<SerialQueue>(QStringLiteral("SessionRecordUploads"));
    ++uploads.pending;
    return uploads.queue;
}

// Called by a claimed upload once it has ended; the waiter that holds the
// queue for the process's exit then lets it go.
void releaseRecordUploads(const QString &uploadFolder)
{
    QMutexLocker lock(&gFolderUploadsMutex);
    const auto uploads = gFolderUploads.find(uploadFolder);
    if (uploads != gFolderUploads.end() && --uploads->pending == 0)
        gFolderUploads.erase(uploads);
}

ClientOnlineLogController::Uploader sessionUploader()
{
    QMutexLocker lock(&gUploaderMutex);
    return gUploader;
}

QString today(const QString &format)
{
    return QDate::currentDate().toString(format);
}

QString timeStamp()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("MMddyyyyHHmmss"));
}

bool appendToSessionFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    return file.write(data) == data.size();
}

QByteArray readSessionFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The session file names given out in the current second. The account's
// logs folder keeps one file a name, whichever session folder it came
// from: a name given again within the second, after the first file went up
// and was removed here, would replace that operation's log in the account.
QMutex gNamesMutex;
QString gNamesSecond;
QSet<QString> gNamesGiven;

bool claimSessionName(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    QMutexLocker lock(&gNamesMutex);
    const QString second = timeStamp();
    if (second != gNamesSecond) {
        gNamesSecond = second;
        gNamesGiven.clear();
    }
    if (gNamesGiven.contains(name))
        return false;
    gNamesGiven.insert(name);
    return true;
}

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
// The upload folder lets the profile's user reach the staging folder handed
// to them, without listing or changing anything else in it.
constexpr QFileDevice::Permissions kPassThrough = kOwnerOnly | QFileDevice::ExeGroup | QFileDevice::ExeOther;

// A folder of the daemon's own.
bool makePrivateFolder(const QString &path, QFileDevice::Permissions mode = kOwnerOnly)
{
    return QDir().mkpath(path) && QFile::setPermissions(path, mode);
}

// The files kept from uploads that failed for a passing reason, relative
// to "FailedUploads", in walking order.
QStringList failedUploads(const QString &uploadFolder)
{
    const QString folder = uploadFolder + QLatin1Char('/') + kFailedUploads;
    QStringList found;
    QDirIterator entries(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (entries.hasNext())
        found << entries.next().mid(folder.size() + 1);
    return found;
}

} // namespace

void ClientOnlineLogController::setSessionUploader(const Uploader &uploader)
{
    QMutexLocker lock(&gUploaderMutex);
    gUploader = uploader;
}

void ClientOnlineLogController::setUp(const Setup &setup)
{
    QMutexLocker lock(&mMutex);
    mSetup = setup;
}

ClientOnlineLogController::Setup ClientOnlineLogController::setup() const
{
    QMutexLocker lock(&mMutex);
    return mSetup;
}

void ClientOnlineLogController::setStatus(const QString &status)
{
    QMutexLocker lock(&mMutex);
    mSetup.status = status;
}

void ClientOnlineLogController::setIsCDP(bool isCDP)
{
    QMutexLocker lock(&mMutex);
    mSetup.isCDP = isCDP;
}

bool ClientOnlineLogController::isCDP() const
{
    QMutexLocker lock(&mMutex);
    return mSetup.isCDP;
}

void ClientOnlineLogController::setCdpcompllog(const QString &text)
{
    QMutexLocker lock(&mMutex);
    mCdpCompletionLog = text;
}

void ClientOnlineLogController::SetOperationSessionFile(const QString &path)
{
    QMutexLocker lock(&mMutex);
    mSessionAppend.close();
    mOperationSessionFile = path;
}

QString ClientOnlineLogController::currentSessionFileName() const
{
    QMutexLocker lock(&mMutex);
    return QFileInfo(mOperationSessionFile).fileName();
}

QString ClientOnlineLogController::currentSessionFilePath() const
{
    QMutexLocker lock(&mMutex);
    return mOperationSessionFile;
}

// ================= the session file

void ClientOnlineLogController::AppendOperationMessage(const QString &message)
{
    AppendOperationMessages({message});
}

void ClientOnlineLogController::AppendOperationMessages(const QStringList &messages)
{
    // The shared controller's readers take every line as ending in CR LF.
    const bool shared = mVariant == Variant::Shared;
    QByteArray lines;
    for (const QString &message : messages) {
        lines += message.toUtf8();
        lines += message.endsWith(QLatin1Char('\n')) && !shared ? "\r" : "\r\n";
    }
    QMutexLocker lock(&mMutex);
    if (!mOperationSessionFile.isEmpty()) {
        appendToOperationSessionFile(lines);
        return;
    }
    const QString folder = QDir::cleanPath(mSetup.sessionFolder);
    if (mSetup.sessionFolder.isEmpty() || !makePrivateFolder(folder))
        return;
    const QString day = today(QStringLiteral("MM-dd-yyyy"));
    QString path = mSetup.isCDP ? QStringLiteral("%1/%2_00-00-00.txt").arg(folder, day)
                                : QStringLiteral("%1/%2_%3.txt").arg(folder, day, timeStamp());
    // Two operations within a second would share a name, and a file kept
    // from a failed upload would meet the new one in the staging folder.
    const QString failed = QStringLiteral("%1/%2/%3/").arg(QFileInfo(folder).path(), mSetup.computerName, kFailedUploads);
    for (int n = 1; !mSetup.isCDP
                    && (QFileInfo::exists(path) || QFileInfo::exists(failed + QFileInfo(path).fileName()) || !claimSessionName(path));
         ++n)
        path = QStringLiteral("%1/%2_%3_%4.txt").arg(folder, day, timeStamp()).arg(n);
    // The lines after the first are appended without a wait for the disk;
    // the first one waits no more: a backup's start held back for that
    // wait gained nothing a crash could find.
    if (AtomicFile::writeWorkingFile(path, lines))
        mOperationSessionFile = path;
}

void ClientOnlineLogController::appendToOperationSessionFile(const QByteArray &line)
{
    if (mSessionAppend.fileName() != mOperationSessionFile)
        mSessionAppend.close();
    if (!mSessionAppend.isOpen()) {
        mSessionAppend.setFileName(mOperationSessionFile);
        if (!mSessionAppend.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            return;
    }
    // A line that could not be written whole leaves the file to be opened
    // again for the next one.
    if (mSessionAppend.write(line) != line.size())
        mSessionAppend.close();
}

void ClientOnlineLogController::removeSuccessFileEntries(const QStringList &files)
{
    QMutexLocker lock(&mMutex);
    if (mOperationSessionFile.isEmpty() || files.isEmpty())
        return;
    const QByteArray content = readSessionFile(mOperationSessionFile);
    const QList<QByteArray> markers = TransferLines::markersOf(files);
    QByteArray kept;
    for (qsizetype position = 0; position < content.size();) {
        qsizetype end = content.indexOf('\n', position);
        end = end < 0 ? content.size() : end + 1;
        const QByteArray line = content.mid(position, end - position);
        if (!TransferLines::isTransferLineOf(line, markers))
            kept += line;
        position = end;
    }
    if (kept.size() != content.size()) {
        mSessionAppend.close();
        AtomicFile::write(mOperationSessionFile, kept);
    }
}

// ================= staging and upload

QString ClientOnlineLogController::SessionFile(const QString &uploadFolder)
{
    const QString day = today(QStringLiteral("MM-dd-yyyy"));
    const QString continuous = today(QStringLiteral("MMddyyyy")) + QStringLiteral("_cdplogs.txt");
    const QStringList kept = {QStringLiteral("BackupTime.txt"), QStringLiteral("FileCountInfo.plist"), continuous};
    QString candidate;
    const QFileInfoList entries =
        QDir(uploadFolder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (entry.fileName().contains(day))
            candidate = entry.fileName();
        else if (!kept.contains(entry.fileName()))
            QFile::remove(entry.filePath());
    }
    return candidate.isEmpty() ? QStringLiteral("%1_%2.xml").arg(day, timeStamp()) : candidate;
}

void ClientOnlineLogController::AppendMessageSessionUpload(const QString &record, const QString &uploadFolderPath,
                                                           const QString &serverPath)
{
    QMutexLocker staging(&gStagingMutex);
    const QString folder = QDir::cleanPath(uploadFolderPath);
    if (!makePrivateFolder(folder, kPassThrough))
        return;
    const QString name = SessionFile(folder);
    const QString records = folder + QLatin1Char('/') + name;
    if (!record.isEmpty())
        appendToSessionFile(records, record.toUtf8());
    if (!QFileInfo::exists(records))
        return;

    QMutexLocker lock(&mMutex);
    const QString mpc = QFileInfo(QDir::cleanPath(serverPath)).fileName();
    const SessionUpload upload = stagingIn(folder, serverPath);
    const QString computerFolder = upload.stagingFolder + mpc;
    if (!makePrivateFolder(computerFolder + QStringLiteral("/log")))
        return;
    const QByteArray wrapped = QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><records>")
                               + readSessionFile(records) + QByteArrayLiteral("</records>");
    AtomicFile::write(computerFolder + QLatin1Char('/') + name, wrapped);
    QString list = QStringLiteral("/%1/%2").arg(mpc, name);

    const QString session = mOperationSessionFile;
    // From here the file is read, copied and maybe replaced whole.
    mSessionAppend.close();
    if (mSetup.isCDP && !session.isEmpty())
        joinContinuousTexts(folder, session);
    if (!session.isEmpty()) {
        const QString sessionName = QFileInfo(session).fileName();
        QFile::copy(session, computerFolder + QStringLiteral("/log/") + sessionName);
        list += QStringLiteral("\n/%1/log/%2").arg(mpc, sessionName);
    }
    list += QLatin1Char('\n');
    for (const QString &failed : upload.shared ? QStringList() : failedUploads(folder)) {
        const QString target = computerFolder + QStringLiteral("/log/") + failed;
        QDir().mkpath(QFileInfo(target).path());
        if (QFile::copy(folder + QLatin1Char('/') + kFailedUploads + QLatin1Char('/') + failed, target))
            list += QStringLiteral("/%1/log/%2\n").arg(mpc, failed);
    }
    if (!AtomicFile::write(upload.listFile, list.toUtf8()))
        return;
    mOperationSessionFile.clear();
    const std::shared_ptr<SerialQueue> queue = claimRecordUploads(folder);
    queue->async([upload, session, folder] {
        backupSessionFile(upload, session);
        releaseRecordUploads(folder);
    });
    // The process waits for detached threads before it exits: this one ends
    // once this upload has gone out.
    DetachedThreads::start([queue] { queue->sync([] {}); });
}

ClientOnlineLogController::SessionUpload ClientOnlineLogController::stagingIn(const QString &uploadFolder,
                                                                           const QString &serverPath) const
{
    SessionUpload upload;
    upload.account = mSetup;
    upload.shared = mVariant == Variant::Shared;
    // Two uploads of the folder within one second get staging folders of
    // their own.
    upload.stagingFolder = QStringLiteral("%1/TEMP%2/").arg(uploadFolder, timeStamp());
    for (int n = 1; QFileInfo::exists(upload.stagingFolder); ++n)
        upload.stagingFolder = QStringLiteral("%1/TEMP%2_%3/").arg(uploadFolder, timeStamp()).arg(n);
    upload.listFile = upload.stagingFolder + kUploadList;
    upload.errorFile = upload.stagingFolder + QStringLiteral("error.rtf");
    upload.serverPath = QFileInfo(QDir::cleanPath(serverPath)).path() + QLatin1Char('/');
    return upload;
}

bool ClientOnlineLogController::uploadFileForComputer(const QString &file, const QString &serverPath, QString *errorText)
{
    const QString folder = QFileInfo(file).path();
    const QString mpc = QFileInfo(QDir::cleanPath(serverPath)).fileName();
    SessionUpload upload;
    {
        QMutexLocker staging(&gStagingMutex);
        QMutexLocker lock(&mMutex);
        upload = stagingIn(folder, serverPath);
        const QString copy = QStringLiteral("%1%2/%3").arg(upload.stagingFolder, mpc, QFileInfo(file).fileName());
        // The file was written by the daemon in its own folder; the staged
        // copy is what goes to the user's storage tool.
        if (!makePrivateFolder(folder, kPassThrough) || !makePrivateFolder(upload.stagingFolder + mpc) || !QFile::copy(file, copy)
            || !AtomicFile::write(upload.listFile, QStringLiteral("/%1/%2\n").arg(mpc, QFileInfo(file).fileName()).toUtf8())) {
            *errorText = QStringLiteral("%1 could not be staged for its upload").arg(file);
            QDir(upload.stagingFolder).removeRecursively();
            return false;
        }
    }
    const Uploader uploader = sessionUploader();
    *errorText = QStringLiteral("No storage tool is set up for session uploads");
    const bool sent = uploader.upload && uploader.upload(upload, errorText) == 0;
    QMutexLocker staging(&gStagingMutex);
    OperationState(upload, uploader);
    return sent;
}

void ClientOnlineLogController::uploadRecordForComputer(const QString &record, const QString &accountFolder,
                                                        const QString &computer, const QString &backupTime,
                                                        const QVariantMap &counts)
{
    const QString folder = QStringLiteral("%1/SessionUpload/%2/").arg(QDir::cleanPath(accountFolder), computer);
    AppendMessageSessionUpload(record, folder, QStringLiteral("/backup_restore_logs_do_not_delete/%1").arg(computer));
    AtomicFile::write(folder + QStringLiteral("BackupTime.txt"), backupTime.toUtf8());
    if (!counts.isEmpty())
        PropertyList::writeFile(folder + QStringLiteral("FileCountInfo.plist"), counts);
}

int ClientOnlineLogController::getOperationType(const QString &name)
{
    static const QHash<QString, int> codes = {
        {QStringLiteral("Backup"), 1},           {QStringLiteral("Schedule Backup"), 2},
        {QStringLiteral("Restore"), 3},          {QStringLiteral("Search"), 4},
        {QStringLiteral("Delete"), 5},           {QStringLiteral("Rename"), 6},
        {QStringLiteral("Continuous Backup"), 7}, {QStringLiteral("Archive Cleanup"), 8},
        {QStringLiteral("PutBack"), 9},          {QStringLiteral("Periodic Cleanup"), 10},
        {QStringLiteral("Schedule Restore"), 11},
    };
    return codes.value(name, 0);
}

void ClientOnlineLogController::postBackupSummary(const QVariantMap &summary)
{
    DetachedThreads::start([summary] { sendDashboardInfo(summary); });
}

// The account password stays out of the summary: the service learns the
// account from the user name, and the post needs no secret.
void ClientOnlineLogController::sendDashboardInfo(const QVariantMap &summary)
{
    TRBackupProgressLogger *logger = TRBackupProgressLogger::progressLogger();
    if (!DomainResponseHandler::isValidResponse()) {
        logger->logInteractiveTrace(QStringLiteral("Proxy Failure:Send dashboard info for user failed"), true);
        return;
    }
    const auto value = [&summary](const char *key) { return summary.value(QLatin1String(key)).toString(); };
    const QString user = value("user");
    const QString status = value("status");
    const URLConnection::Response response = KVDaemonWebService::postForm(
        KVDaemonWebService::serviceURL(QStringLiteral("/cgi-bin/kavora_backup_summary.cgi")),
        {{QStringLiteral("username"), user},
         {QStringLiteral("device_type"), value("deviceType")},
         {QStringLiteral("backup_status"), status},
         {QStringLiteral("backup_type"), QString::number(getOperationType(value("backupType")))},
         {QStringLiteral("backup_quota"), value("size")},
         {QStringLiteral("backup_date"), value("date")},
         {QStringLiteral("device_name"), value("mpc")},
         {QStringLiteral("backup_file_count"), value("considered")},
         {QStringLiteral("backup_success_file_count"), value("success")},
         {QStringLiteral("backup_failure_file_count"), value("failure")},
         {QStringLiteral("existing_file_count"), value("inSync")}});
    logger->logInteractiveTrace(QStringLiteral("Sent backup status %1 dashboard response: %2, for user: %3")
                                    .arg(status, urlEncode::encodePerRequirement(QString::fromUtf8(response.body)), user),
                                true);
}

// A continuous backup uploads one session text of the day, the newest run
// first, kept beside the upload records.
void ClientOnlineLogController::joinContinuousTexts(const QString &uploadFolder, const QString &session) const
{
    if (!mCdpCompletionLog.isEmpty())
        appendToSessionFile(session, mCdpCompletionLog.toUtf8());
    const QString dayFile = QStringLiteral("%1/%2_cdplogs.txt").arg(uploadFolder, today(QStringLiteral("MMddyyyy")));
    QByteArray text = readSessionFile(session);
    if (QFileInfo::exists(dayFile)) {
        text += '\n' + readSessionFile(dayFile);
        AtomicFile::write(session, text);
    } else {
        const QFileInfoList entries = QDir(uploadFolder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const QFileInfo &entry : entries)
            if (entry.fileName().contains(QLatin1String("_cdplogs.txt"), Qt::CaseInsensitive))
                QFile::remove(entry.filePath());
    }
    AtomicFile::write(dayFile, text);
}

void ClientOnlineLogController::backupSessionFile(const SessionUpload &upload, const QString &session)
{
    const Uploader uploader = sessionUploader();
    QString error = QStringLiteral("No storage tool is set up for session uploads");
    const int result = uploader.upload ? uploader.upload(upload, &error) : -1;
    if (result == -1)
        TRBackupProgressLogger::progressLogger()->logInteractiveTrace(
            QStringLiteral("Session log upload failed for user: %1: %2").arg(upload.account.userName, error), true);
    const QString folder = QFileInfo(QDir::cleanPath(upload.stagingFolder)).path();
    const QString failed = folder + QLatin1Char('/') + kFailedUploads;
    QMutexLocker staging(&gStagingMutex);
    if (result == -1 && !upload.shared && shouldConsiderFailedUpload(error)) {
        if (!session.isEmpty() && makePrivateFolder(failed))
            QFile::rename(session, failed + QLatin1Char('/') + QFileInfo(session).fileName());
    } else {
        if (!session.isEmpty())
            QFile::remove(session);
        QDir(failed).removeRecursively();
    }
    OperationState(upload, uploader);
}

// The staging folder goes; once three or more staging folders are there
// (uploads cut short), all of them go.
void ClientOnlineLogController::OperationState(const SessionUpload &upload, const Uploader &uploader)
{
    // What the user may have changed goes with the user's rights; the
    // folder itself, an entry of the daemon's folder, then goes from that
    // folder's checked descriptor.
    const auto remove = [&](const QString &path) {
        if (uploader.removeFolder)
            uploader.removeFolder(path, upload.account.profile);
        else
            QDir(path).removeRecursively();
        const QFileInfo entry(path);
        NoFollowFolder::open(entry.absolutePath()).removeFolder(entry.fileName());
    };
    const QString current = QDir::cleanPath(upload.stagingFolder);
    remove(current);
    const QString folder = QFileInfo(current).path();
    QStringList staged = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    staged.erase(std::remove_if(staged.begin(), staged.end(),
                                [](const QString &name) { return !name.startsWith(QLatin1String("TEMP")); }),
                 staged.end());
    if (staged.size() < 3)
        return;
    TRBackupProgressLogger *logger = TRBackupProgressLogger::progressLogger();
    const QString user = upload.account.userName;
    logger->logDaemonTrace(QStringLiteral("%1-Removing TEMP folders for user: %2")
                               .arg(upload.shared ? QStringLiteral("Online") : QStringLiteral("Client"), user),
                           true);
    for (const QString &name : std::as_const(staged)) {
        logger->logDaemonTrace(QStringLiteral("Removed TEMP folders for user: %1").arg(user), true);
        const QFileInfo entry(folder + QLatin1Char('/') + name);
        if (entry.isDir() && !entry.isSymLink() && entry.filePath() != current)
            remove(entry.filePath());
    }
}

bool ClientOnlineLogController::shouldConsiderFailedUpload(const QString &errorText)
{
    if (errorText.contains(QLatin1String("password mismatch")))
        return true;
    for (const char *reason : {"Network is unreachable", "io timeout after", "Operation timed out", "Network is down",
                               "account is under maintenance"})
        if (errorText.contains(QLatin1String(reason), Qt::CaseInsensitive))
            return true;
    return false;
}
