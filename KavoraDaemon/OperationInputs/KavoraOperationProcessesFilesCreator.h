#pragma once
#include "KavoraDaemon/OperationInputs/KavoraOperationFileExcludeController.h"
#include "KavoraDaemon/OperationInputs/KavoraOperationProcessesFilesCreatorProtocol.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <atomic>
#include <memory>

class KVProfileAccess;

// The base of every object that turns an operation into the storage tool's
// numbered input lists ("list creators"): it keeps what they share (the
// operation set and folder, the account user and the profile, the exclusion
// rules, the running counts, the backup-set items found missing) and the
// one routine that writes a list file and reports it to the manager.
//
// A list file "<folder>/<name>_<index>" holds the paths in the order given,
// joined by single line feeds, with none after the last, as UTF-8 without a
// byte-order mark; it is replaced atomically. Lists named "File" are engine
// lists (index from processFilesCreatedCount), "Wifi_File" small-file lists.
//
// Calling order (the manager, which owns the creator):
//   setDelegate, setUserName, setProfileName, setPathForOperationFolder,
//   setOperationSet, initializeExcludeController,
//   [checkForMissingBackupsetContent for database-fetch backups],
//   startProcessFileCreation (runs on the calling thread to its end);
//   stopProcessFileCreation from any thread.
// Everything but the stop runs on the thread that calls
// startProcessFileCreation. The delegate is not owned: a manager that goes
// away before its creator sets it to null first.
class KavoraOperationProcessesFilesCreator
{
public:
    static constexpr const char *kEngineListName = "File";
    static constexpr const char *kSmallFileListName = "Wifi_File";

    KavoraOperationProcessesFilesCreator();
    virtual ~KavoraOperationProcessesFilesCreator();
    KavoraOperationProcessesFilesCreator(const KavoraOperationProcessesFilesCreator &) = delete;
    KavoraOperationProcessesFilesCreator &operator=(const KavoraOperationProcessesFilesCreator &) = delete;

    // Gives the exclusion rules the user and profile and loads them.
    void initializeExcludeController();
    virtual void startProcessFileCreation() {}
    virtual void stopProcessFileCreation() {}
    // "[<trace name>] <text> " to the interactive trace.
    void writeTraceWithString(const QString &text, bool shouldWriteImmediately) const;
    // Writes one list file and reports it (also when the writing failed,
    // which goes to the trace); does not advance the index counters.
    virtual void writeFileForEngineWithFileList(const QStringList &paths, quint64 index, const QString &name);
    // Records the backup-set items that no longer exist (online backups:
    // the entries of the backup-set size list; local and network-drive
    // backups: the operation set; restores: nothing).
    void checkForMissingBackupsetContent();

    // "<folder>/<name>_<index>".
    static QString listFilePath(const QString &folder, const QString &name, quint64 index);

    quint64 totalFilesConsidered() const { return mTotalFilesConsidered; }
    void setTotalFilesConsidered(quint64 value) { mTotalFilesConsidered = value; }
    quint64 totalFileSizeConsidered() const { return mTotalFileSizeConsidered; }
    void setTotalFileSizeConsidered(quint64 value) { mTotalFileSizeConsidered = value; }
    bool shouldStopProcessFilesCreation() const { return mShouldStopProcessFilesCreation; }
    void setShouldStopProcessFilesCreation(bool value) { mShouldStopProcessFilesCreation = value; }
    quint64 processFilesCreatedCount() const { return mProcessFilesCreatedCount; }
    void setProcessFilesCreatedCount(quint64 value) { mProcessFilesCreatedCount = value; }
    QStringList operationSet() const { return mOperationSet; }
    void setOperationSet(const QStringList &value) { mOperationSet = value; }
    QString pathForOperationFolder() const { return mPathForOperationFolder; }
    void setPathForOperationFolder(const QString &value) { mPathForOperationFolder = value; }
    KavoraOperationProcessesFilesCreatorProtocol *delegate() const { return mDelegate; }
    void setDelegate(KavoraOperationProcessesFilesCreatorProtocol *value) { mDelegate = value; }
    QString userName() const { return mUserName; }
    void setUserName(const QString &value) { mUserName = value; }
    QString profileName() const { return mProfileName; }
    void setProfileName(const QString &value) { mProfileName = value; }
    QStringList missingFileBackupsetContent() const { return mMissingFileBackupsetContent; }
    void setMissingFileBackupsetContent(const QStringList &value) { mMissingFileBackupsetContent = value; }
    QStringList missingFolderBackupsetContent() const { return mMissingFolderBackupsetContent; }
    void setMissingFolderBackupsetContent(const QStringList &value) { mMissingFolderBackupsetContent = value; }
    QVariantList missingSyncFileBackupsetContentDetails() const { return mMissingSyncFileBackupsetContentDetails; }
    void setMissingSyncFileBackupsetContentDetails(const QVariantList &value)
    {
        mMissingSyncFileBackupsetContentDetails = value;
    }
    KavoraOperationFileExcludeController &excludeController() { return *mExcludeController; }
    quint64 totalFilesWriteIntoInputFile() const { return mTotalFilesWriteIntoInputFile; }
    void setTotalFilesWriteIntoInputFile(quint64 value) { mTotalFilesWriteIntoInputFile = value; }
    quint64 totalFilesFetchFromDB() const { return mTotalFilesFetchFromDB; }
    void setTotalFilesFetchFromDB(quint64 value) { mTotalFilesFetchFromDB = value; }
    quint64 totalFilesWithConsideredValue1() const { return mTotalFilesWithConsideredValue1; }
    void setTotalFilesWithConsideredValue1(quint64 value) { mTotalFilesWithConsideredValue1 = value; }
    quint64 totalFilesWithConsideredValue0() const { return mTotalFilesWithConsideredValue0; }
    void setTotalFilesWithConsideredValue0(quint64 value) { mTotalFilesWithConsideredValue0 = value; }

protected:
    // Writes a list of the operation folder with the profile's user's file
    // rights: the folder is the user's, so a link planted in it cannot lead
    // the write anywhere the user could not write, and the storage tool
    // (running as that user) reads what it finds there.
    bool writeWorkingFile(const QString &path, const QByteArray &data, QString *error) const;
    // The delegate's operation record; null without a delegate.
    std::shared_ptr<KavoraOperationDataModel> operationData() const;
    void sendExtraDataKey(const QString &key) const;
    // The statistics dictionary of a list report.
    QVariantMap cummulativeStatics() const;
    // The profile's home folder (below the root prefix); empty when unknown.
    QString profileHomeFolder() const;

    quint64 mTotalFilesConsidered = 0;
    quint64 mTotalFileSizeConsidered = 0;
    std::atomic<bool> mShouldStopProcessFilesCreation = false;
    quint64 mProcessFilesCreatedCount = 0;

private:
    QStringList backupSetSizeListEntries(QStringList *folders) const;

    QStringList mOperationSet;
    QString mPathForOperationFolder;
    KavoraOperationProcessesFilesCreatorProtocol *mDelegate = nullptr;
    QString mUserName;
    QString mProfileName;
    QStringList mMissingFileBackupsetContent;
    QStringList mMissingFolderBackupsetContent;
    QVariantList mMissingSyncFileBackupsetContentDetails;
    std::unique_ptr<KavoraOperationFileExcludeController> mExcludeController;
    quint64 mTotalFilesWriteIntoInputFile = 0;
    quint64 mTotalFilesFetchFromDB = 0;
    quint64 mTotalFilesWithConsideredValue1 = 0;
    quint64 mTotalFilesWithConsideredValue0 = 0;
};
