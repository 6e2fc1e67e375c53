// Set-up, descriptions, the details file and the running messages of the
// operation logs; the completion is in KavoraOperationLogsControllerCompletion.cpp.
#include "KavoraDaemon/Logging/KavoraOperationLogsController.h"

#include "KavoraDaemon/Foundations/KVLoginAccountName.h"

#include "CommonSources/Utility/BandwidthThrottleSettings.h"

#include "KavoraDaemon/Foundations/KVAccountKeyRead.h"
#include "KavoraDaemon/Foundations/KVDefaultKeyRecord.h"
#include "KavoraDaemon/Logging/KVLogsRegistry.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "KavoraDaemon/Logging/LogFileOwnership.h"
#include "Platform/KVProfileAccess.h"
#include "Platform/ProfileText.h"
#include "Platform/PropertyList.h"
#include "Platform/SerialQueue.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "KavoraDaemon/Logging/TransferLines.h"
#include "CommonSources/Utility/TRUtility.h"
#include "Platform/UserDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

// Compared with QString::size(), so it counts UTF-16 units. The UTF-8 bytes written to disk can be
// more.
constexpr qsizetype kBufferLimit = 51200;
// The number of withdrawn files that must gather before an ordinary buffer write also rewrites the
// details file. A flush does not wait for it.
constexpr int kRetainBatch = 10;

// The keys come back in ascending order, as QVariantMap keeps them sorted. A value that is not a
// dictionary converts to an empty map and so gives an empty list.
QStringList keysOfDictionaryFile(const QString &path)
{
    return PropertyList::readFile(path).toMap().keys();
}

QStringList arrayFile(const QString &path)
{
    QStringList entries;
    for (const QVariant &entry : PropertyList::readFile(path).toList())
        entries << entry.toString();
    return entries;
}

} // namespace

// Starts with empty models of its own, so the methods can use both pointers before a set-up has
// handed in a real operation.
KavoraOperationLogsController::KavoraOperationLogsController()
    : mOpDataModel(std::make_shared<KavoraOperationDataModel>()),
      mLogsDataModel(std::make_shared<KavoraLogsDataModel>()),
      serialQueue(std::make_unique<SerialQueue>(QStringLiteral("LogSerialQueue"), SerialQueue::SyncRuns::OnIdleCaller))
{
}

// Defined here because destroying the unique_ptr needs the complete SerialQueue type.
KavoraOperationLogsController::~KavoraOperationLogsController() = default;

// Without a registry the answer is 0, the same value that makes setLocation() use the computer
// name in place of the server root.
int KavoraOperationLogsController::accountType() const
{
    KVLogsRegistry *registry = KVLogsRegistry::shared();
    return registry ? registry->typeOfUser(mUserObject.userName()) : 0;
}

bool KavoraOperationLogsController::isBackup() const
{
    return mOpDataModel->operationType() == KavoraOperationDataModel::OnlineBackup
           || mOpDataModel->operationType() == KavoraOperationDataModel::LocalBackup;
}

// Only the presence of the key counts; the value stored under it is not looked at.
bool KavoraOperationLogsController::hasExtraData(const char *key) const
{
    return mOpDataModel->operationExtraData().contains(QLatin1String(key));
}

QString KavoraOperationLogsController::lowerDetailName() const
{
    return mLogsDataModel->operationDetailName().toLower();
}

// The list is copied on the queue, where the shown methods also add to it and clear it, so the
// caller gets a consistent snapshot.
QStringList KavoraOperationLogsController::updateRetainEntries() const
{
    QStringList entries;
    serialQueue->sync([&] { entries = mUpdateRetainEntries; });
    return entries;
}

// ================= set-up

void KavoraOperationLogsController::initializeLogsInfoWithUserData(
    const KavoraUserData &user, const QString &profile, const std::shared_ptr<KavoraOperationDataModel> &operation,
    const QVariantMap &restoreSetDictionary)
{
    // A null operation keeps the record already held. The new one must be in place before the
    // lines below, which read the drive path, the types and the start type from it.
    if (operation)
        mOpDataModel = operation;
    // An empty dictionary counts as none given: dataSet is then unset and a restore reads its
    // items from the set file on disk.
    dataSet = restoreSetDictionary.isEmpty() ? std::nullopt : std::optional<QStringList>(restoreSetDictionary.keys());
    mUserObject = user;
    mLogsDataModel->setProfile(profile);
    // The path lookups depend on the user, profile and drive, so these three go in before
    // setOperationDetails() asks for the set files.
    mKVsupportFileManager.setKavoraUserName(user.userName());
    mKVsupportFileManager.setProfileName(profile);
    mKVsupportFileManager.setDestinationDrive(mOpDataModel->localBackupDrivePath());
    mLogsDataModel->setStartTime(TRUtility::getSessionLogTime().toUpper());
    mLogsDataModel->setStatus(QStringLiteral("Inprogress"));
    // Runs after the start time and status are stored and the account is known, since the location
    // and the item list are built from the account's data.
    setOperationDetails();

    const int type = mOpDataModel->operationType();
    // Local operations have no online log, so the set-up ends here and mOnlineLogController is not
    // set up for them.
    if (type != KavoraOperationDataModel::OnlineBackup && type != KavoraOperationDataModel::OnlineRestore)
        return;
    // The account part comes from uploadAccountSetup(); the lines below add what belongs to this
    // run.
    ClientOnlineLogController::Setup setup = uploadAccountSetup(user, profile, accountType());
    setup.operationStartTime = mLogsDataModel->startTime();
    setup.status = mLogsDataModel->status();
    setup.sessionFolder = mKVsupportFileManager.pathForApplicationFile(RootUserFolderId) + QStringLiteral("/SessionUpload/Int");
    setup.isCDP = mOpDataModel->operationStartType() == KavoraOperationDataModel::Continuous;
    // Continuous runs share one uploaded file a day, in line with the daily details file that
    // createDetailsFileForLogs() opens for them.
    setup.oneFilePerDay = setup.isCDP;
    // Replaces the answer uploadAccountSetup() took from the user's data with the one for the
    // server this operation uses.
    setup.isStovaUser = mOpDataModel->serverType() != 3;
    mOnlineLogController.setUp(setup);
}

ClientOnlineLogController::Setup KavoraOperationLogsController::uploadAccountSetup(const KavoraUserData &user,
                                                                                   const QString &profile, int accountType)
{
    ClientOnlineLogController::Setup setup;
    setup.profile = profile;
    setup.userName = user.userName();
    setup.encodedPassword = user.encodedPwd();
    setup.privateKeyPath = user.encodedPrivKey();
    setup.server = user.stovaServerIP();
    setup.newServer = user.serverIP();
    setup.port = user.port();
    // Account types 1 and 2 use the dedup tool and the others the plain one. For an account that
    // is not a Stova one this choice is overwritten below.
    setup.toolPath = TRLocalizedString(accountType == 1 || accountType == 2 ? QStringLiteral("ExecuterPathDedupStova")
                                                                            : QStringLiteral("ExecuterPathStova"));
    setup.isStovaUser = user.serverType() != 3;
    setup.isDefaultKey = KVDefaultKeyRecord::isDefaultKeySetForUser(user.userName());
    setup.computerName = user.mpcName();
    if (!setup.isStovaUser) {
        // The older account's module takes the login and its plain password,
        // through the rsync-style client its engines run.
        if (!user.loggedUserName().isEmpty())
            setup.userName = user.loggedUserName();
        // The field named for the encoded password holds the plain one in this case, so code
        // reading the setup must look at isStovaUser first.
        setup.encodedPassword = user.password();
        setup.toolPath = TRLocalizedString(QStringLiteral("ExecuterPathDedupStova"));
    }
    return setup;
}

void KavoraOperationLogsController::setOperationDetails()
{
    // The order of these calls matters at the end: setStartType() builds its text from the detail
    // name that setDetailTypeAndDataSetArray() stores, and the trace below reads the detail and
    // type names.
    setLocation();
    setOptype();
    setOperationCode();
    setDetailTypeAndDataSetArray();
    setStartType();
    TRBackupProgressLogger::progressLogger()->logInteractiveTrace(
        QStringLiteral("Initial setting for logs with Operation detail name is : %1 and type is: %2")
            .arg(mLogsDataModel->operationDetailName(), mLogsDataModel->operationTypeName()),
        true);
}

// Fills both the location value for the logs and locationType, the words that describe what kind
// of place it is.
void KavoraOperationLogsController::setLocation()
{
    QString value;
    switch (mOpDataModel->operationType()) {
    case KavoraOperationDataModel::OnlineRestore:
    case KavoraOperationDataModel::LocalRestore:
        locationType = QStringLiteral("restore location");
        value = mOpDataModel->restoreDestinationPath();
        break;
    case KavoraOperationDataModel::LocalBackup: {
        locationType = QStringLiteral("device");
        const QString folder = TRLocalizedPath(QStringLiteral("LDBLocalFolder"),
                                               {mOpDataModel->localBackupDrivePath(), mUserObject.userName()});
        // path() drops the last part of the folder, and the server root or computer name takes its
        // place. With a folder "/a/b/user1" and the name "pc1" the location is "/a/b/pc1". Account
        // type 0 uses the computer name.
        value = QFileInfo(folder).path() + QLatin1Char('/')
                + (accountType() != 0 ? mUserObject.serverRoot() : mUserObject.mpcName());
        break;
    }
    case KavoraOperationDataModel::OnlineBackup:
        locationType = QStringLiteral("account");
        value = mUserObject.mpcName();
        break;
    // An unknown type leaves value empty, so no location from an earlier operation remains in the
    // model.
    default:
        locationType.clear();
        break;
    }
    mLogsDataModel->setOpLocation(value);
}

// The type name is more than a label: createDetailsFileForLogs() uses it as the name of the folder
// that holds the details file.
void KavoraOperationLogsController::setOptype()
{
    if (isBackup()) {
        mLogsDataModel->setOperationTypeName(QStringLiteral("Backup"));
        opName = QStringLiteral("backed up");
    } else if (mOpDataModel->operationType() == KavoraOperationDataModel::OnlineRestore
               || mOpDataModel->operationType() == KavoraOperationDataModel::LocalRestore) {
        mLogsDataModel->setOperationTypeName(QStringLiteral("Restore"));
        opName = QStringLiteral("Restored");
    } else {
        // Both texts are emptied for an unknown type, so those of an earlier operation do not
        // linger.
        mLogsDataModel->setOperationTypeName(QString());
        opName.clear();
    }
}

void KavoraOperationLogsController::setOperationCode()
{
    const int type = mOpDataModel->operationType();
    const int start = mOpDataModel->operationStartType();
    // Stays 12 for pairs without a branch below, such as a scheduled local restore (type 3, start
    // 1).
    qint64 code = 12;
    // The bare numbers are OperationType and StartType values. An interactive online backup (0, 0)
    // gives 1, a scheduled one (0, 1) gives 2, and a scheduled local backup (1, 1) gives 14. A
    // continuous start (2) matches none of the earlier branches, so it gives 7 for any operation
    // type.
    if (type == 0 && (start == 0 || start == 3))
        code = 1;
    else if (type == 0 && start == 1)
        code = 2;
    else if (type == 2 && start == 0)
        code = 3;
    else if (type == 1 && start == 0)
        code = 13;
    else if (type == 3 && start == 0)
        code = 15;
    else if (type == 2 && start == 1)
        code = 11;
    else if (type == 1 && start == 1)
        code = 14;
    else if (start == 2)
        code = 7;
    mLogsDataModel->setOpCode(code);
}

// Finds the display name of the operation and the list of items it covers. Backups are recognised
// by their detailed type first, and only then does the operation type tell the restores apart.
void KavoraOperationLogsController::setDetailTypeAndDataSetArray()
{
    const int detailed = mOpDataModel->operationDetailedType();
    const int type = mOpDataModel->operationType();
    const auto path = [this](int id) { return mKVsupportFileManager.pathForApplicationFile(id); };
    QString name;
    QStringList list;
    // Detailed type 0 is also the default of a new record, so a restore must have its detailed
    // type set or it is taken for a backup here.
    if (detailed == 0) {
        name = QStringLiteral("Backup");
        list = arrayFile(path(BackupsetPathId));
    } else if (detailed == 8 || detailed == 9) {
        name = QStringLiteral("Local backup");
        list = arrayFile(path(LocalBackupsetPathId));
    } else if (detailed == 1) {
        name = QStringLiteral("Network and External drive backup");
        list = arrayFile(path(NetworkBackupsetPathId));
    } else if (type == KavoraOperationDataModel::OnlineRestore) {
        name = QStringLiteral("Restore");
        // Can be null through setVersionModel(), hence the check below. A version restore (6 or 7)
        // with versionRestoreType 1 lists just the one file named in the model.
        const auto version = mOpDataModel->versionModel();
        // A trash restore reads the trash set when the server type is not 0 or the trash restore
        // type is 1. Otherwise it falls through to the last branch, like an ordinary restore.
        if (detailed == 3 && (mOpDataModel->serverType() != 0 || mOpDataModel->trashRestoreType() == 1))
            list = keysOfDictionaryFile(path(RestoresetPathTSId));
        else if (detailed == 5)
            list = keysOfDictionaryFile(path(RestoresetPathSnapShotId));
        else if ((detailed == 6 || detailed == 7) && version && version->versionRestoreType() == 1)
            list = QStringList{version->fileName()};
        else
            list = dataSet ? *dataSet : keysOfDictionaryFile(path(RestoresetPathId));
    } else if (type == KavoraOperationDataModel::LocalRestore) {
        name = QStringLiteral("Local restore");
        // The local restore set is grouped by drive name. A drive path "/Volumes/Disk" looks up
        // "Disk"; a trailing slash would give an empty name and find nothing.
        const QString drive = QFileInfo(mOpDataModel->localBackupDrivePath()).fileName();
        // Items handed in at set-up win over the file. A drive missing from the file gives an
        // empty map and so an empty list.
        list = dataSet ? *dataSet
                       : PropertyList::readFile(path(LocalRestoresetPathId)).toMap().value(drive).toMap().keys();
    } else {
        name = TRLocalizedString(QStringLiteral("Backup"));
    }
    // Puts entries into absolute form for the logs: "docs" becomes "/docs", while "/docs" stays as
    // it is.
    for (QString &entry : list)
        if (!entry.startsWith(QLatin1Char('/')))
            entry.prepend(QLatin1Char('/'));
    mLogsDataModel->setOperationDetailName(name);
    // Stored as a single text with one item a line, the form in which the details header and the
    // online log print it.
    mLogsDataModel->setDataSetcontent(list.join(QLatin1Char('\n')));
}

void KavoraOperationLogsController::setStartType()
{
    const QString detail = mLogsDataModel->operationDetailName();
    // Restores, and backups with a start type outside 0 to 3, keep the plain detail name.
    QString text = detail;
    if (isBackup()) {
        switch (mOpDataModel->operationStartType()) {
        case 0:
            // The detail name is lowered because it now stands inside a phrase: "Local backup"
            // becomes "Interactive local backup".
            text = QStringLiteral("Interactive %1").arg(detail.toLower());
            break;
        case 1:
            text = QStringLiteral("Scheduled %1").arg(detail.toLower());
            break;
        case 2:
        case 3:
            // The detail name is left out here, so the text is the same for any backup with start
            // type 2 or 3.
            text = QStringLiteral("Continuous data protection");
            break;
        default:
            break;
        }
    }
    // Adds to the text already in the model rather than replacing it, so anything stored there
    // before stays in front.
    mLogsDataModel->setIsIntOrSchForBackupStr(mLogsDataModel->isIntOrSchForBackupStr() + text);
}

// ================= details file

void KavoraOperationLogsController::setVersionAndOtherStr()
{
    // Prepares the texts that detailsHeader() puts together, so it has to run first.
    version = QStringLiteral("%1 version: %2")
                  .arg(TRLocalizedString(QStringLiteral("ApplicationName")), QCoreApplication::applicationVersion());
    // The date the program was released under comes with its texts, as the
    // error report takes it; a program that was given one of its own keeps it.
    QString date = QCoreApplication::instance() ? QCoreApplication::instance()->property("ReleaseDate").toString() : QString();
    // The property on the application object wins. The localized text is used only when that is
    // missing or empty.
    if (date.isEmpty())
        date = TRLocalizedString(QStringLiteral("ReleaseDate"));
    // Stays empty without a date, which tells detailsHeader() to leave out the brackets.
    releaseDate = date.isEmpty() ? QString() : QStringLiteral("Release date: %1").arg(date);
    computerName = QStringLiteral("Computer name: %1").arg(TRUtility::currentMachineName());
}

// Only builds the text and writes nothing. It needs setOperationDetails() and
// setVersionAndOtherStr() to have run, as the names, location, item list and version come from
// them.
QString KavoraOperationLogsController::detailsHeader() const
{
    // A program without a release date names its version alone.
    QString header = releaseDate.isEmpty() ? version : QStringLiteral("%1 (%2)").arg(version, releaseDate);
    header += QStringLiteral("\nUsername: %1").arg(mUserObject.userName());
    header += QStringLiteral("\n\nOperation type: ") + mLogsDataModel->isIntOrSchForBackupStr();
    header += QStringLiteral("\n%1").arg(computerName);
    // For a local restore the drive is where the data comes from, while the location line further
    // down names where it goes.
    if (mOpDataModel->operationType() == KavoraOperationDataModel::LocalRestore)
        header += QStringLiteral("\nRestore from: %1").arg(mOpDataModel->localBackupDrivePath());
    header += QStringLiteral("\n%1 location: '%2' \n \n").arg(mLogsDataModel->operationDetailName(),
                                                              mLogsDataModel->opLocation());
    header += QStringLiteral("%1 set content:\n").arg(mLogsDataModel->operationDetailName());
    header += mLogsDataModel->dataSetcontent();
    header += QStringLiteral("\n\nStart time: %1").arg(mLogsDataModel->startTime()) + QLatin1Char('\n');
    return header;
}

// Chooses the details file of the run and writes the header as its first block. The later lines of
// the run go through the same path and write mode.
void KavoraOperationLogsController::createDetailsFileForLogs()
{
    setVersionAndOtherStr();
    // While the path is empty, the details and error writers put nothing on disk, so a path left
    // from an earlier run is not used.
    mLogsDataModel->setPathForDetailsLogFile(QString());
    const QString folder = mKVsupportFileManager.pathForApplicationFile(SessionLogsNewFolderPathId) + QLatin1Char('/')
                           + mLogsDataModel->operationTypeName();
    LogFileOwnership::makeFolder(folder);
    // Append is the normal mode. Only a continuous run that finds earlier content in its daily
    // file switches to inserting.
    isWriteLogsInMid = false;
    QString path;
    if (mOpDataModel->operationStartType() != KavoraOperationDataModel::Continuous) {
        path = TRUtility::freeLogPath(folder);
    } else {
        // One file a day; a later run's lines go in front of the earlier runs'.
        path = folder + QLatin1Char('/') + QDate::currentDate().toString(QStringLiteral(" MM-dd-yyyy"))
               + QStringLiteral("-00-00-00");
        // Zero puts the header of this run at the very front. Later batches then follow it, still
        // ahead of the earlier runs' text.
        offSetNumber = 0;
        QByteArray earlier;
        // The first continuous run of a day finds no content and simply appends. Both a missing
        // file and an empty one lead there.
        isWriteLogsInMid = LogFileOwnership::readFile(path, &earlier) && !earlier.isEmpty();
    }
    // Set before the header is written, so that the buffer writers, the run record and the
    // progress message find the same file.
    mLogsDataModel->setPathForDetailsLogFile(path);
    writeDataAtTheOffSet(path, detailsHeader());
}

// The details file lies in the user's log folder: it is read and replaced
// through LogFileOwnership, which never follows a link planted there.
void KavoraOperationLogsController::writeDataAtTheOffSet(const QString &path, const QString &text)
{
    if (path.isEmpty() || text.isEmpty())
        return;
    // Converted first because offSetNumber counts bytes of the file, not characters: "é" moves the
    // mark by two.
    const QByteArray data = text.toUtf8();
    if (!isWriteLogsInMid) {
        // An append needs nothing of what the file holds: reading it whole
        // for every batch of lines made a long run's log cost grow with the
        // square of its files. Only a file that cannot be read (a link put
        // there) is replaced, as before; a log whose append failed for want
        // of space keeps what it holds.
        QByteArray unreadable;
        if (!LogFileOwnership::appendToFile(path, data) && !LogFileOwnership::readFile(path, &unreadable))
            LogFileOwnership::writeFile(path, data);
        return;
    }
    QByteArray content;
    // With no readable content there is nothing to insert into. The file is replaced by this text
    // and the mark placed at its end.
    if (!LogFileOwnership::readFile(path, &content)) {
        if (LogFileOwnership::writeFile(path, data))
            offSetNumber = quint64(data.size());
        return;
    }
    // The file may have become shorter since the last write, and QByteArray::insert() past the end
    // would pad the gap. The mark is therefore held to the present size.
    const quint64 offset = qMin<quint64>(offSetNumber, quint64(content.size()));
    content.insert(qsizetype(offset), data);
    // The mark moves only when the write succeeds, so it keeps matching what is on disk. A
    // 200-byte header puts it at 200, and a following batch of 50 bytes is inserted there and
    // moves it to 250.
    if (LogFileOwnership::writeFile(path, content))
        offSetNumber = offset + quint64(data.size());
}

// ================= progress

void KavoraOperationLogsController::updateTaskStartStatusInLogFiles()
{
    // Comes first because the run record and the progress message below both take the path of the
    // details file from the model.
    createDetailsFileForLogs();
    const bool continuous = mOpDataModel->operationStartType() == KavoraOperationDataModel::Continuous;
    // Continuous runs get no run record, no dashboard entry and no remote update.
    if (!continuous)
        beginRunRecord();
    if (!continuous)
        createDashboardLogs();
    // Closes the item list in the online log with a line of dashes. Local operations send nothing
    // there, as that log was not set up for them.
    const QString dashes(71, QLatin1Char('-'));
    if (mOpDataModel->operationType() == KavoraOperationDataModel::OnlineBackup)
        mOnlineLogController.AppendOperationMessage(
            QStringLiteral("Backup set content:\n%1\n").arg(mLogsDataModel->dataSetcontent()) + dashes);
    else if (mOpDataModel->operationType() == KavoraOperationDataModel::OnlineRestore)
        mOnlineLogController.AppendOperationMessage(
            QStringLiteral("Restore set content:\n%1\n").arg(mLogsDataModel->dataSetcontent()) + dashes);
    showProgressInViewLogs();
    if (!continuous)
        startUpdatingRemoteWithPreparingFileList();
}

// Copies what describes the run into a record of its own. The values come from
// setOperationDetails() and createDetailsFileForLogs(), so both must have run before.
void KavoraOperationLogsController::beginRunRecord()
{
    KVInterruptedRuns::Run run;
    run.account = mUserObject.userName();
    run.profile = mLogsDataModel->profile();
    run.operationType = mOpDataModel->operationType();
    run.detailedType = mOpDataModel->operationDetailedType();
    run.startType = mOpDataModel->operationStartType();
    run.opCode = mLogsDataModel->opCode();
    run.detailName = mLogsDataModel->operationDetailName();
    run.typeName = mLogsDataModel->operationTypeName();
    run.location = mLogsDataModel->opLocation();
    run.runKind = mLogsDataModel->isIntOrSchForBackupStr();
    run.startTime = mLogsDataModel->startTime();
    run.detailsLog = mLogsDataModel->pathForDetailsLogFile();
    run.logIndex = logXmlFilePath();
    run.mpc = mUserObject.mpcName();
    // Started on the queue because the progress methods count files into the same record there.
    serialQueue->sync([&] { mRunRecord.begin(mKVsupportFileManager.pathForApplicationFile(RootUserFolderId), run); });
}

// Runs on the serial queue through addToDetailsBuffer(). The buffer is emptied after the write, so
// a line is not written twice.
void KavoraOperationLogsController::writeDetailsBuffer()
{
    writeDataAtTheOffSet(mLogsDataModel->pathForDetailsLogFile(), logDetailsSuccessFileStr);
    logDetailsSuccessFileStr.clear();
}

// Errors gather in a companion file named after the details file with "_info" at the end. It is
// only appended to, also for continuous runs, whose details are inserted.
void KavoraOperationLogsController::writeErrorBuffer()
{
    const QString path = mLogsDataModel->pathForDetailsLogFile();
    if (!path.isEmpty() && !logErrorStr.isEmpty())
        LogFileOwnership::appendToFile(path + QStringLiteral("_info"), logErrorStr.toUtf8());
    logErrorStr.clear();
}

// A null line and an empty line mean different things. A null line says there is only an error to
// report; an empty one puts a blank line into the details file but is neither counted as a file
// nor sent to the online log.
void KavoraOperationLogsController::updateProgressInLogsFileWithMsg(const QString &line,
                                                                    const std::optional<QString> &errorDescription,
                                                                    bool flush)
{
    // The counts, both buffers and the online log are updated in one queue job, so reports from
    // several threads do not mix.
    serialQueue->sync([&] {
        // A null QString is empty too, so a call that brings only an error counts no file and one
        // error.
        mRunRecord.countFiles(line.isEmpty() ? 0 : 1, errorDescription ? 1 : 0);
        if (!line.isNull()) {
            if (!line.isEmpty())
                mOnlineLogController.AppendOperationMessage(line);
            addToDetailsBuffer(line, flush);
            // An empty line is traced as well; only a null one is left out.
            writeOperationTraceWithString(line, false);
        }
        // A flush enters even without a new error when older error text is waiting, so that this
        // text reaches the disk.
        if (errorDescription || (flush && !logErrorStr.isEmpty())) {
            logErrorStr += flush ? QStringLiteral("\n") : errorDescription.value_or(QString()) + QLatin1Char('\n');
            // A lone line end does not count as content worth writing for size.
            const bool full = logErrorStr != QLatin1String("\n") && logErrorStr.size() >= kBufferLimit;
            // An error that comes with a line waits in the buffer until the limit or a flush. One
            // that comes alone, with a null line, is written at once.
            if (full || line.isNull() || flush)
                writeErrorBuffer();
        }
    });
}

void KavoraOperationLogsController::updateProgressInLogsFileWithLines(const QStringList &lines)
{
    // Returns before taking the queue, so an empty batch costs no wait.
    if (lines.isEmpty())
        return;
    // The whole batch is one job, so lines from other threads cannot fall between its lines.
    serialQueue->sync([&] {
        QStringList shown = lines;
        // Removes blank lines too, since in Qt a null QString compares equal to an empty one. From
        // "a", "" and "b", two are counted and sent to the online log.
        shown.removeAll(QString());
        mRunRecord.countFiles(shown.size(), 0);
        if (!shown.isEmpty())
            mOnlineLogController.AppendOperationMessages(shown);
        // Uses the full list, so blank lines keep their place in the details file.
        for (const QString &line : lines)
            addToDetailsBuffer(line, false);
        writeOperationTraces(lines);
    });
}

// Must run on the serial queue, as both callers here do: it changes the buffer and the list of
// withdrawn files without a lock.
void KavoraOperationLogsController::addToDetailsBuffer(const QString &line, bool flush)
{
    logDetailsSuccessFileStr += line;
    logDetailsSuccessFileStr += QLatin1Char('\n');
    // Checked after the line is added, so the buffer may pass the limit by part of a line before
    // it is written.
    if (logDetailsSuccessFileStr.size() < kBufferLimit && !flush)
        return;
    // Written before the withdrawal below, because a withdrawn file's line may still be in the
    // buffer. Removing first would miss it, and the line would then land in the file.
    writeDetailsBuffer();
    // A rewrite reads the whole file, so it is held back. With four withdrawn files waiting, a
    // full buffer leaves them and a flush removes them; ten or more go with any buffer write.
    const bool withdraw = flush ? !mUpdateRetainEntries.isEmpty() : mUpdateRetainEntries.size() >= kRetainBatch;
    if (withdraw) {
        removeSuccesfileEntries();
        // Emptied so that the same names do not cause another rewrite. A line added later for one
        // of these files therefore stays.
        mUpdateRetainEntries.clear();
    }
}

// Tells the online log at once but only notes the names for the details file. Their lines leave it
// at a later buffer write in addToDetailsBuffer().
void KavoraOperationLogsController::removeSuccessFileEntries(const QStringList &files)
{
    serialQueue->sync([&] {
        mOnlineLogController.removeSuccessFileEntries(files);
        mUpdateRetainEntries += files;
    });
}

// The transfer lines of the withdrawn files leave the details file.
void KavoraOperationLogsController::removeSuccesfileEntries()
{
    const QString path = mLogsDataModel->pathForDetailsLogFile();
    QByteArray content;
    // Nothing to withdraw, or a file that cannot be read: the details file stays as it is.
    if (mUpdateRetainEntries.isEmpty() || !LogFileOwnership::readFile(path, &content))
        return;
    // Prepared once for the whole file, so the loop only compares lines with the ready markers.
    const QList<QByteArray> markers = TransferLines::markersOf(mUpdateRetainEntries);
    QByteArray kept;
    // Counts the bytes taken out ahead of the insert mark, which must move back by that much to
    // stay at the end of this run's text.
    quint64 removedBeforeOffset = 0;
    qsizetype position = 0;
    while (position < content.size()) {
        qsizetype end = content.indexOf('\n', position);
        // The line end belongs to the line, so removing one leaves no blank line behind. A last
        // line without a line end runs to the end of the file.
        end = end < 0 ? content.size() : end + 1;
        const QByteArray line = content.mid(position, end - position);
        const bool withdrawn = TransferLines::isTransferLineOf(line, markers);
        if (!withdrawn)
            kept += line;
        else if (quint64(position) < offSetNumber)
            removedBeforeOffset += quint64(line.size());
        position = end;
    }
    // Equal sizes mean no line was dropped, and the rewrite is skipped. With the mark at 300,
    // removing 40 bytes at position 100 and 60 bytes at 500 leaves it at 260. qMin keeps the
    // unsigned subtraction from going below zero.
    if (kept.size() != content.size() && LogFileOwnership::writeFile(path, kept))
        offSetNumber -= qMin(offSetNumber, removedBeforeOffset);
}

// ================= traces and messages

void KavoraOperationLogsController::writeTraceWithString(const QString &text, bool immediately)
{
    TRBackupProgressLogger::progressLogger()->logInteractiveTrace(
        QStringLiteral("[%1] %2 ").arg(mOpDataModel->operationNameForTrace(), text), immediately);
}

// Only online backups have an operation trace, so callers may pass lines of any operation without
// checking.
void KavoraOperationLogsController::writeOperationTraceWithString(const QString &text, bool immediately)
{
    if (mOpDataModel->operationType() != KavoraOperationDataModel::OnlineBackup)
        return;
    TRBackupProgressLogger::progressLogger()->logOperationTrace(operationTraceText(text), immediately);
}

void KavoraOperationLogsController::writeOperationTraces(const QStringList &texts)
{
    if (mOpDataModel->operationType() != KavoraOperationDataModel::OnlineBackup)
        return;
    // Gathers the batch for a single logger call; the lines take the same form as those written
    // one at a time.
    QStringList messages;
    messages.reserve(texts.size());
    for (const QString &text : texts)
        messages.append(operationTraceText(text));
    TRBackupProgressLogger::progressLogger()->logOperationTraces(messages);
}

// Shared by the single and the batch writer, so both put the kind of run in front, as in
// "[Interactive backup] text ".
QString KavoraOperationLogsController::operationTraceText(const QString &text) const
{
    return QStringLiteral("[%1] %2 ").arg(mLogsDataModel->isIntOrSchForBackupStr(), text);
}

// Worked out from the current date at each call. Continuous backups have an index of their own,
// apart from the one for the other runs of the day.
QString KavoraOperationLogsController::logXmlFilePath() const
{
    const auto variant = mOpDataModel->operationStartType() == KavoraOperationDataModel::Continuous
                             ? DailyLogIndex::Variant::ContinuousBackup
                             : DailyLogIndex::Variant::Day;
    return DailyLogIndex::filePath(mKVsupportFileManager.pathForApplicationFile(SessionLogsNewFolderPathId),
                                   QDate::currentDate(), variant);
}

void KavoraOperationLogsController::showProgressInViewLogs()
{
    // Update types 1 and 5 send no progress message.
    const int reason = mLogsDataModel->LogsUpdateType();
    if (reason == 1 || reason == 5)
        return;
    QVariantMap data;
    // Numbers are sent as text, as are the other plain values of this message.
    data.insert(QStringLiteral("OperationCode"), QString::number(mLogsDataModel->opCode()));
    data.insert(QStringLiteral("opType"), mLogsDataModel->operationDetailName());
    data.insert(QStringLiteral("Status"), mLogsDataModel->status());
    data.insert(QStringLiteral("TotalFileCount"), QString::number(mOperationStatsModel.fileCountConsideredForEngine));
    data.insert(QStringLiteral("SyncFileCount"), QStringLiteral("0"));
    data.insert(QStringLiteral("logfile"), DailyLogIndex::logName(logXmlFilePath()));
    data.insert(QStringLiteral("StartTime"), mLogsDataModel->startTime());
    // The duration is counted from the start time, so the entry is left out when there is none.
    if (!mLogsDataModel->startTime().isEmpty())
        data.insert(QStringLiteral("duration"), TRUtility::getSessionDurationWithStartDate(mLogsDataModel->startTime(),
                                                                                           mLogsDataModel->endTime()));
    if (!mUserObject.userName().isEmpty())
        data.insert(QStringLiteral("username"), mUserObject.userName());
    data.insert(QStringLiteral("logFilePath"), mLogsDataModel->pathForDetailsLogFile());
    sendTCPMessageWithData({{QStringLiteral("type"), QStringLiteral("InProgressLog")}, {QStringLiteral("data"), data}},
                           kInProgressLogCode, mLogsDataModel->profile());
}

// Decides who hears of a message. A scheduled in-progress message goes out through both sendData()
// and sendToProfileApplication(), while an interactive one of another type may match no rule and
// go nowhere.
void KavoraOperationLogsController::sendTCPMessageWithData(const QVariantMap &message, int type, const QString &profile)
{
    KVLogsRegistry *registry = KVLogsRegistry::shared();
    // Continuous runs stay silent, and without a registry there is no one to send through.
    if (!registry || mOpDataModel->operationStartType() == KavoraOperationDataModel::Continuous)
        return;
    // Scheduled runs pass on messages of any type; the other start types pass only progress and
    // type 1.
    if (mOpDataModel->operationStartType() == KavoraOperationDataModel::Scheduled || type == kInProgressLogCode
        || type == 1)
        registry->sendData(message, 100, profile);
    // The application's log page shows the running operation too, but only
    // the one of the profile it runs for.
    if (type == kInProgressLogCode)
        registry->sendToProfileApplication(message, 100, profile, mUserObject.userName());
    // A completion goes out under the account name with an empty profile, in addition to any
    // message sent above.
    if (type == kCompletionCode)
        registry->sendData(message, 100, QString(), mUserObject.userName());
}

// ================= settings read for the texts

QString KavoraOperationLogsController::getCutOfTime() const
{
    const int detailed = mOpDataModel->operationDetailedType();
    QString key;
    // Detailed type 0 is tested first, so a local backup must carry its own detailed type (8 or 9)
    // to reach its key. Restores with their own detailed types have no cut-off and get an empty
    // text.
    if (detailed == 0)
        key = QStringLiteral("CutoffTimeKey");
    else if (mOpDataModel->operationType() == KavoraOperationDataModel::LocalBackup)
        key = QStringLiteral("LocalCutoffTimeKey");
    else if (detailed == 1)
        key = QStringLiteral("NetworkDriveCutoffTimeKey");
    else
        return QString();
    const QVariantMap details =
        PropertyList::readFile(TRLocalizedPath(QStringLiteral("NotificationDetailsRootFilePath"), {mUserObject.userName()}))
            .toMap();
    const QDateTime time = details.value(key).toDateTime();
    // A missing key and a value that is no date both end here, and the caller gets an empty text.
    if (!time.isValid())
        return QString();
    // A fixed English locale keeps the AM and PM marks the same whatever the system language. It
    // is built once and shared by later calls.
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    return english.toString(time.toLocalTime(), TRUtility::is24HourFormatEnabledRoot() ? QStringLiteral("HH:mm:ss")
                                                                                         : QStringLiteral("hh:mm:ss AP"));
}

// Takes the account's own entry from the preferences file, then lets keyInForce() pick which of
// its keys applies before the value is read.
QString KavoraOperationLogsController::getBandwidthThrottleVale() const
{
    using namespace BandwidthThrottleSettings;
    const QVariantMap preferences =
        entryOf(PropertyList::readFile(TRLocalizedString(QStringLiteral("DeamonPreferencePath"))).toMap(), mUserObject.userName());
    return valueOf(preferences, keyInForce(preferences, TRLocalizedString(QStringLiteral("SystemIdleStateFilePath")))).toString();
}

// Needs the profile and the user name in place, as both go into the path.
// initializeSchLogsInfoWithUserData() sets them before it gets here.
QString KavoraOperationLogsController::getLocalBackupDrivePathForCurrentScheduleUser() const
{
    const QString home = UserDatabase::homeDirectoryForUser(mLogsDataModel->profile());
    return ProfileText::read(KVProfileAccess::forUser(mLogsDataModel->profile()),
                             TRLocalizedPath(QStringLiteral("DestinationDrivePath"), {home, mUserObject.userName()}));
}

// ================= account data

void KavoraOperationLogsController::setUserDataWithUserName(const QString &user, const QString &profile)
{
    const QString home = UserDatabase::homeDirectoryForUser(profile);
    const QVariantMap login =
        PropertyList::readFile(TRLocalizedPath(QStringLiteral("LoginDetailsFilePath"), {home, user})).toMap();
    // Without login details the user object stays as it was, so a name set by the caller is kept.
    if (login.isEmpty())
        return;
    mUserObject = userDataFromLoginDetails(login, user, profile);
}

QString KavoraOperationLogsController::loginAccountName(const QVariantMap &login)
{
    // A throwaway object, used only to learn the kind of account from the login details.
    KavoraUserData kind;
    kind.readAccountKind(login);
    // The key that holds the account name depends on the kind: "Username" for a Stova account,
    // "KavoraUsername" for the other.
    return login.value(kind.isStovaUser() ? QStringLiteral("Username") : QStringLiteral("KavoraUsername")).toString();
}

KavoraUserData KavoraOperationLogsController::userDataFromLoginDetails(const QVariantMap &login, const QString &account,
                                                                       const QString &profile)
{
    const auto text = [&](const char *key) { return login.value(QLatin1String(key)).toString(); };
    KavoraUserData data;
    // Must come before the lines below, since isStovaUser() decides which keys hold the name and
    // password.
    data.readAccountKind(login);
    data.setUserName(KVLoginAccountName::spellingOf(account, loginAccountName(login)));
    if (data.isStovaUser()) {
        data.setPassword(text("Password"));
    } else {
        // In this kind of account "Username" and "Password" belong to the login, and the account's
        // own password has a separate key. Both pairs are kept, as uploadAccountSetup() takes the
        // login name when there is one.
        data.setPassword(text("KavoraPassword"));
        data.setLoggedUserName(text("Username"));
        data.setLoggedPassword(text("Password"));
    }
    // Decrypted only when present; without it the encoded password keeps its default.
    if (login.contains(QStringLiteral("EPassword")))
        data.setEncodedPwd(KVStringExtensions::decryptedString(text("EPassword")));
    // A key root keeps goes only to a user who signed in to the account;
    // the refusal is traced, and the upload goes without a key.
    QString keyRefusal;
    // A key in the login details wins, and the stored key is asked for only when that entry is
    // missing. The name set above is needed for that lookup.
    data.setEncodedPrivKey(login.contains(QStringLiteral("encpvtkey"))
                               ? KVStringExtensions::decryptedString(text("encpvtkey"))
                               : KVAccountKeyRead::keyForProfile(profile, data.userName(), &keyRefusal));
    KVLogsRegistry *registry = KVLogsRegistry::shared();
    // Stored as a ready command option of the form "--port=N", not as a bare number.
    data.setPort(QStringLiteral("--port=%1").arg(registry ? registry->getStovaSrvPort(profile) : QString()));
    if (login.contains(QStringLiteral("pvtkey")))
        data.setPrivateKey(text("pvtkey"));
    return data;
}

void KavoraOperationLogsController::setMpcName()
{
    const QVariantMap state =
        PropertyList::readFile(TRLocalizedString(QStringLiteral("MultiplePCStateFilePath"))).toMap();
    const QVariant entry = state.value(mUserObject.userName()).toMap().value(QStringLiteral("MultipleMacFolderName"));
    // Only a missing entry falls back to the machine name. One that is present but empty is taken
    // as it is.
    mUserObject.setMpcName(entry.isValid() ? entry.toString() : TRUtility::machineName());
}

void KavoraOperationLogsController::setServerRootAndDeviceID()
{
    const QVariant info =
        PropertyList::readFile(TRLocalizedPath(QStringLiteral("DeviceInfoPath"), {mUserObject.userName()}));
    // Without device information the server root and device ID keep their earlier values. When the
    // file is there but lacks a key, that value becomes empty.
    if (!info.isValid())
        return;
    const QVariantMap map = info.toMap();
    mUserObject.setServerRoot(map.value(QStringLiteral("server_root")).toString());
    mUserObject.setDeviceID(map.value(QStringLiteral("device_id")).toString());
    TRBackupProgressLogger::progressLogger()->logInteractiveTrace(
        QStringLiteral("server_root is: %1 | device_id is: %2 ").arg(mUserObject.serverRoot(), mUserObject.deviceID()),
        true);
}

// ================= skipped scheduled jobs

void KavoraOperationLogsController::setOperationForSch(int scheduleType, int backupType)
{
    // Builds a fresh record, so nothing from an earlier operation carries over into the log of
    // this job.
    auto operation = std::make_shared<KavoraOperationDataModel>();
    operation->setOperationStartType(KavoraOperationDataModel::Scheduled);
    // The schedule type is looked at first: 1 means a restore whatever the backup type. Otherwise
    // backup type 2 is the network drive backup, 1 the local one, and other values the plain
    // online backup.
    if (scheduleType == 1) {
        operation->setOperationType(KavoraOperationDataModel::OnlineRestore);
        operation->setOperationDetailedType(2);
    } else if (backupType == 2) {
        operation->setOperationType(KavoraOperationDataModel::OnlineBackup);
        operation->setOperationDetailedType(1);
    } else if (backupType == 1) {
        operation->setOperationType(KavoraOperationDataModel::LocalBackup);
        operation->setOperationDetailedType(8);
        // Set here because the later set-up uses the drive for the path lookups and for the
        // location shown in the logs.
        operation->setLocalBackupDrivePath(getLocalBackupDrivePathForCurrentScheduleUser());
    } else {
        operation->setOperationType(KavoraOperationDataModel::OnlineBackup);
        operation->setOperationDetailedType(0);
    }
    // Comes after the branches, as the name is derived from the type they chose.
    operation->setOperationNameForTrace(KavoraOperationDataModel::traceNameForOperationType(operation->operationType()));
    mOpDataModel = operation;
}

void KavoraOperationLogsController::initializeSchLogsInfoWithUserData(const ScheduleItemDetails &item)
{
    // Set first because getLocalBackupDrivePathForCurrentScheduleUser() reads the profile back
    // from the model.
    mLogsDataModel->setProfile(item.profile);
    QString user = item.userName;
    // Keeps only what stands before the first ": ", so "user1: extra" becomes "user1".
    if (user.contains(QLatin1String(": ")))
        user = user.left(user.indexOf(QLatin1String(": ")));
    // When the item carries a different account name of its own, that one is used for the lookups
    // below.
    if (!item.kavoraUserName.isEmpty() && item.kavoraUserName != user)
        user = item.kavoraUserName;
    // Set even though the next call may replace the whole user object: that call changes nothing
    // when no login details are found, and the name is still needed.
    mUserObject.setUserName(user);
    setUserDataWithUserName(user, item.profile);
    // This and the next call look up their files by the user name, so they follow the login
    // details. They would also be overwritten if they ran before.
    setMpcName();
    setServerRootAndDeviceID();
    // Runs once the user is known, because a local backup reads its drive path with that name.
    setOperationForSch(item.scheduleType, item.backupType);
    // No restore set is passed, so a scheduled restore lists its items from the set file.
    initializeLogsInfoWithUserData(mUserObject, item.profile, mOpDataModel);
}

// Logs a scheduled job from its schedule item alone. It sets up the account and operation, then
// either writes a start and an end as a normal run does or hands the reason to
// setDataAndShowSchLogs().
void KavoraOperationLogsController::displayScheduleLogs(const ScheduleItemDetails &item, const QString &reason,
                                                        bool shouldAddViewLogs)
{
    if (!reason.isEmpty())
        TRBackupProgressLogger::progressLogger()->logInteractiveTrace(reason, true);
    initializeSchLogsInfoWithUserData(item);
    // Holds while the calls below run and is cleared at the end, so it must be set before them.
    isCallFormSkipLogs = true;
    if (shouldAddViewLogs) {
        // Creates the details file and the run record first, so the completion below has a path to
        // work with.
        updateTaskStartStatusInLogFiles();
        QVariantMap statusData;
        if (!reason.isEmpty()) {
            KavoraOperationErrorDataModel error;
            error.errorDescription = reason;
            // The error travels inside nested maps. QVariant can carry it because its header
            // declares it as a meta type.
            statusData.insert(QStringLiteral("operationData"),
                              QVariantMap{{QStringLiteral("errorData"), QVariant::fromValue(error)}});
        }
        // With no reason a null pointer is passed instead of an empty map. The map is local to
        // this block, so the pointer is valid only during the call.
        updateCompleteStatusInInLogFiles(2, reason.isEmpty() ? nullptr : &statusData);
    } else {
        setDataAndShowSchLogs(reason, false, false);
    }
    // Cleared so that later logging through this controller is not taken for a skipped job.
    isCallFormSkipLogs = false;
}
