/*
 * Holds one operation's log values as plain members behind getters and setters that neither check
 * nor convert. No setter touches another member, so values that belong together, such as the
 * status word and the status code, have to be set together by the caller. Nothing is locked, so
 * sharing an object between threads needs outside serialising.
 */
#pragma once
#include <QString>

// The log values of one operation, filled by its operation log controller
// and turned into the details file, the summary, the daily index record and
// the notices.
class KavoraLogsDataModel
{
public:
    QString profile() const { return mProfile; }
    void setProfile(const QString &value) { mProfile = value; }
    // "%m-%d-%Y %H:%M:%S", upper-cased.
    QString endTime() const { return mEndTime; }
    // Stored as given: the layout and the upper-casing are up to the caller. The month comes
    // first, so comparing these strings doesn't order them by time: 01-01 of a new year sorts
    // before 12-31 of the old one.
    void setEndTime(const QString &value) { mEndTime = value; }
    QString pathForDetailsLogFile() const { return mPathForDetailsLogFile; }
    void setPathForDetailsLogFile(const QString &value) { mPathForDetailsLogFile = value; }
    // "Inprogress" while running, then the result word.
    QString status() const { return mStatus; }
    // Changes the word only; statusCode keeps its former value until setStatusCode is called.
    void setStatus(const QString &value) { mStatus = value; }
    // "MM-dd-yyyy HH:mm:ss", upper-cased.
    QString startTime() const { return mStartTime; }
    // The layout matches the end time's, though the two are noted in different format notations.
    void setStartTime(const QString &value) { mStartTime = value; }
    QString operationDetailName() const { return mOperationDetailName; }
    void setOperationDetailName(const QString &value) { mOperationDetailName = value; }
    QString fileCountInfoStr() const { return mFileCountInfoStr; }
    void setFileCountInfoStr(const QString &value) { mFileCountInfoStr = value; }
    QString opLocation() const { return mOpLocation; }
    void setOpLocation(const QString &value) { mOpLocation = value; }
    QString dataSetcontent() const { return mDataSetcontent; }
    void setDataSetcontent(const QString &value) { mDataSetcontent = value; }
    QString finalStatusStr() const { return mFinalStatusStr; }
    void setFinalStatusStr(const QString &value) { mFinalStatusStr = value; }
    QString operationTypeName() const { return mOperationTypeName; }
    void setOperationTypeName(const QString &value) { mOperationTypeName = value; }
    QString opExtraData() const { return mOpExtraData; }
    void setOpExtraData(const QString &value) { mOpExtraData = value; }
    QString errorStr() const { return mErrorStr; }
    void setErrorStr(const QString &value) { mErrorStr = value; }
    QString isIntOrSchForBackupStr() const { return mIsIntOrSchForBackupStr; }
    void setIsIntOrSchForBackupStr(const QString &value) { mIsIntOrSchForBackupStr = value; }
    QString scheduleEmailLogString() const { return mScheduleEmailLogString; }
    void setScheduleEmailLogString(const QString &value) { mScheduleEmailLogString = value; }
    qint64 opCode() const { return mOpCode; }
    void setOpCode(qint64 value) { mOpCode = value; }
    // 0 success, 1 failure, 2 cancelled.
    qint64 statusCode() const { return mStatusCode; }
    // Takes any number; the range of 0 to 2 isn't enforced here.
    void setStatusCode(qint64 value) { mStatusCode = value; }
    bool isPowerOffAfterScheduleJobCompletion() const { return mIsPowerOffAfterScheduleJobCompletion; }
    // Only records the wish; nothing in this class acts on it.
    void setIsPowerOffAfterScheduleJobCompletion(bool value) { mIsPowerOffAfterScheduleJobCompletion = value; }
    // The scheduler's reason for logs of a skipped job: 1 an interactive
    // operation of the same kind runs, 5 another reason.
    int LogsUpdateType() const { return mLogsUpdateType; }
    void setLogsUpdateType(int value) { mLogsUpdateType = value; }

private:
    QString mProfile;
    QString mEndTime;
    QString mPathForDetailsLogFile;
    QString mStatus;
    QString mStartTime;
    QString mOperationDetailName;
    QString mFileCountInfoStr;
    QString mOpLocation;
    QString mDataSetcontent;
    QString mFinalStatusStr;
    QString mOperationTypeName;
    QString mOpExtraData;
    QString mErrorStr;
    QString mIsIntOrSchForBackupStr;
    QString mScheduleEmailLogString;
    qint64 mOpCode = 0;
    // Starts at 0, which is also the code for success, so it says nothing about the result until
    // the operation has ended and the code was set.
    qint64 mStatusCode = 0;
    bool mIsPowerOffAfterScheduleJobCompletion = false;
    // The default 0 is neither of the reasons named at the getter, so it can stand for no reason
    // set.
    int mLogsUpdateType = 0;
};
