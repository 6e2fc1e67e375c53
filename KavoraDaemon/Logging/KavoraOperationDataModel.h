/*
 * Keeps an operation's fields behind getters and setters that store what they are given, without
 * checks or conversion. Type, state and start codes travel as int, so a reader must allow for
 * numbers outside the enums. The current state is atomic, while the other fields have no locking
 * here and need callers that agree on when they are written. The atomic member also makes the
 * class non-copyable, so a record is shared through a pointer, and a change made through one
 * holder is seen by the others.
 */
#pragma once
#include "KavoraDaemon/Logging/KavoraVersionRestoreModel.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <memory>

// The record of one core operation (a backup or restore): what it is, where
// it stands, where it writes and what went wrong. Plain values; the
// operation framework fills it and the logs and reports read it.
class KavoraOperationDataModel
{
public:
    // operationType
    enum OperationType { OnlineBackup = 0, LocalBackup = 1, OnlineRestore = 2, LocalRestore = 3 };
    // operationCurrentState
    enum State { Running = 0, Paused = 1, Stopped = 2, Failed = 3, Completed = 4 };
    // operationStartType
    enum StartType { Interactive = 0, Scheduled = 1, Continuous = 2, OtherStart = 3 };

    // Creates the version model at once, so versionModel() is not null unless setVersionModel() is
    // given a null pointer.
    KavoraOperationDataModel();

    // The trace name of a detailed type (0 to 11); empty for others.
    static QString detailedTypeName(int detailedType);
    // "OnlineBackup", "LocalBackup", "OnlineRestore" or "LocalRestore".
    static QString traceNameForOperationType(int operationType);

    // The logs controller takes its location text, its folder name and part of its operation code
    // from this value. A number outside OperationType gives it an empty location and type name.
    int operationType() const { return mOperationType; }
    void setOperationType(int value) { mOperationType = value; }
    // Finer than the operation type and independent of it: nothing here keeps the two in step, so
    // whoever sets one must set the other to match, for example LocalBackup with 8 or 9.
    int operationDetailedType() const { return mOperationDetailedType; }
    void setOperationDetailedType(int value) { mOperationDetailedType = value; }
    // A thread that loads a new state also sees what the storing thread wrote before it, as load()
    // and store() use the default sequentially consistent order.
    int operationCurrentState() const { return mOperationCurrentState.load(); }
    void setOperationCurrentState(int value) { mOperationCurrentState.store(value); }
    // The logs controller sets 3 apart from the other values: its upload setup counts an account
    // as a Stova one when this is not 3.
    int serverType() const { return mServerType; }
    void setServerType(int value) { mServerType = value; }
    // Continuous changes how a run is logged: its details share one file a day, and it gets no run
    // record and no progress messages.
    int operationStartType() const { return mOperationStartType; }
    void setOperationStartType(int value) { mOperationStartType = value; }
    int engineFileCreationState() const { return mEngineFileCreationState; }
    void setEngineFileCreationState(int value) { mEngineFileCreationState = value; }
    int linkEngineFileCreationState() const { return mLinkEngineFileCreationState; }
    void setLinkEngineFileCreationState(int value) { mLinkEngineFileCreationState = value; }
    int enginesProcessingState() const { return mEnginesProcessingState; }
    void setEnginesProcessingState(int value) { mEnginesProcessingState = value; }
    QString destinationForEngine() const { return mDestinationForEngine; }
    void setDestinationForEngine(const QString &value) { mDestinationForEngine = value; }
    QStringList operationSet() const { return mOperationSet; }
    void setOperationSet(const QStringList &value) { mOperationSet = value; }
    int operationErrorCode() const { return mOperationErrorCode; }
    void setOperationErrorCode(int value) { mOperationErrorCode = value; }
    int localBackupDriveFileSystem() const { return mLocalBackupDriveFileSystem; }
    void setLocalBackupDriveFileSystem(int value) { mLocalBackupDriveFileSystem = value; }
    int localBackupDriveType() const { return mLocalBackupDriveType; }
    void setLocalBackupDriveType(int value) { mLocalBackupDriveType = value; }
    // The target of a local backup but the source of a local restore. The last part of the path is
    // also the key under which a local restore set is looked up.
    QString localBackupDrivePath() const { return mLocalBackupDrivePath; }
    void setLocalBackupDrivePath(const QString &value) { mLocalBackupDrivePath = value; }
    int checksumState() const { return mChecksumState; }
    void setChecksumState(int value) { mChecksumState = value; }
    // Shown as the location of the run in its logs, for online and local restores alike.
    QString restoreDestinationPath() const { return mRestoreDestinationPath; }
    void setRestoreDestinationPath(const QString &value) { mRestoreDestinationPath = value; }
    // An older-account restore whose destination is the folder every item
    // of the set came from: the items go back into their own places.
    bool restoresInOriginalPlace() const { return mRestoresInOriginalPlace; }
    void setRestoresInOriginalPlace(bool value) { mRestoresInOriginalPlace = value; }
    QString snapShotEndDate() const { return mSnapShotEndDate; }
    void setSnapShotEndDate(const QString &value) { mSnapShotEndDate = value; }
    // Hands out the shared model itself, not a copy, so changes made through the result reach the
    // record.
    std::shared_ptr<KavoraVersionRestoreModel> versionModel() const { return mVersionModel; }
    void setVersionModel(const std::shared_ptr<KavoraVersionRestoreModel> &value) { mVersionModel = value; }
    bool isOpStartedFromRemote() const { return mIsOpStartedFromRemote; }
    void setIsOpStartedFromRemote(bool value) { mIsOpStartedFromRemote = value; }
    int operationCancellationType() const { return mOperationCancellationType; }
    void setOperationCancellationType(int value) { mOperationCancellationType = value; }
    // Flags raised during the operation, each key with the number 1.
    QVariantMap operationExtraData() const { return mOperationExtraData; }
    // Replaces the whole map, and the getter returns a copy. Adding a flag therefore means reading
    // the map, inserting the key and storing the map again.
    void setOperationExtraData(const QVariantMap &value) { mOperationExtraData = value; }
    // Put in square brackets in front of the interactive trace lines of the run.
    QString operationNameForTrace() const { return mOperationNameForTrace; }
    void setOperationNameForTrace(const QString &value) { mOperationNameForTrace = value; }
    bool shouldEnumerateForOnlineBackup() const { return mShouldEnumerateForOnlineBackup; }
    void setShouldEnumerateForOnlineBackup(bool value) { mShouldEnumerateForOnlineBackup = value; }
    // With 1, a trash restore (detailed type 3) reads its items from the trash restore set even
    // when the server type is 0.
    int trashRestoreType() const { return mTrashRestoreType; }
    void setTrashRestoreType(int value) { mTrashRestoreType = value; }

private:
    // The zero defaults are meaningful codes: an untouched record reads as an interactive online
    // backup that is running.
    int mOperationType = 0;
    int mOperationDetailedType = 0;
    // Set by the command channel's stop and pause, read by the operation's
    // and the engines' threads.
    std::atomic<int> mOperationCurrentState{0};
    int mServerType = 0;
    int mOperationStartType = 0;
    int mEngineFileCreationState = 0;
    int mLinkEngineFileCreationState = 0;
    int mEnginesProcessingState = 0;
    QString mDestinationForEngine;
    QStringList mOperationSet;
    int mOperationErrorCode = 0;
    int mLocalBackupDriveFileSystem = 0;
    int mLocalBackupDriveType = 0;
    QString mLocalBackupDrivePath;
    int mChecksumState = 0;
    QString mRestoreDestinationPath;
    bool mRestoresInOriginalPlace = false;
    QString mSnapShotEndDate;
    std::shared_ptr<KavoraVersionRestoreModel> mVersionModel;
    bool mIsOpStartedFromRemote = false;
    int mOperationCancellationType = 0;
    QVariantMap mOperationExtraData;
    QString mOperationNameForTrace;
    bool mShouldEnumerateForOnlineBackup = false;
    int mTrashRestoreType = 0;
};
