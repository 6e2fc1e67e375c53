#pragma once
#include "Platform/InputBounds.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

// The handlers of dashboard requests for one browser of one account and
// profile, in either flow: the polling flow answers with XML item text, the
// WebSocket flow with dictionaries and lists that its frames carry. Who they act for is the channel's: the account, the
// profile and the browser it was built with. A request's own content never
// names them (an "userName" or "profileName" in it is ignored), so a
// dashboard can act only on the computer and profile whose channel it
// reached.
//
// Everything read or written in the profile's home is done with the
// profile's rights.
class ChannelReadWriteOperation
{
public:
    enum class Flow { Polling, WebSocket };

    ChannelReadWriteOperation(const QString &userName, const QString &profileName, const QString &browserId,
                              const QString &machineName, Flow flow = Flow::Polling);

    // A request of the websocket-poll channel (an XML text whose first
    // attributed element is the request); the answer to send back, or a
    // null text for none.
    QString parseWebSockData(const QString &message);
    // A request of the WebSocket flow: the frame's content and its channel
    // type; the reply's content, or an invalid value for none.
    QVariant parseWebSockData(const QVariant &content, const QString &channelType);

    // Hands core-operation details to the daemon, marked as the channel's
    // and as a remote action.
    void performAction(int action, const QVariantMap &details) const;
    // "stop" of the restore channel, by the dashboard's progress type.
    void stopOperationForProgressType(int progressType) const;

    QVariant getRemoteDestinationPath() const;
    void setRestoreLocation(const QString &path);
    // selection: the dashboard's restore set, one entry a line.
    void startOnlineRestoreWithInfo(const QVariantMap &item, const QString &selection);
    void startLocalRestoreWithInfo(const QVariantMap &item, const QString &selection);
    QVariant sendSettingForUser() const;
    // The summary with the space the local backup uses ("lsize").
    QVariant getLBDriveUsage() const;
    // "senderr": the report about the channel's own account and profile,
    // sent apart from the channel's thread; done (when given) gets an
    // empty text once sent, else why not, on that other thread.
    void sendErrorReportClient(const QVariantMap &item, std::function<void(const QString &reason)> done = {}) const;
    QVariant treeViewRequested(const QVariantMap &item) const;
    // The local backup's drive: one mounted volume, named by its last path
    // component; any other name is refused (false).
    bool setLocalBackupDrive(const QString &drive) const;

    // Logs (ChannelReadWriteOperationLogs.cpp).
    QVariant fetchLogsAndSend(int days) const;
    QString sendLogDetailsOfFile(const QString &fileName, const QString &operation) const;
    // False when the log is not one of the profile's: nothing is asked.
    bool deleteLog(const QString &fileName, const QString &operationType) const;

    // The "content" attribute of a raw item text.
    static QString getContentRestoreSet(const QString &message);
    // The request text with a tree-view folder name escaped so that it
    // parses (names may hold quotes, ampersands and angle brackets).
    static QString protectTreeViewName(const QString &message);
    // The session-log folder of a dashboard operation name; empty for a
    // name that is not one of the system's.
    static QString sessionLogFolderFor(const QString &operation);

    // The time of the profile's next scheduled job as the dashboard shows
    // it, or "No Event".
    QString nextScheduledJob() const;

private:
    QVariant answerRequest(const QVariantMap &item, const QString &selection);
    bool polling() const { return mFlow == Flow::Polling; }
    // Pairs as an XML item (polling) or a dictionary (WebSocket).
    QVariant reply(const QList<std::pair<QString, QString>> &values) const;
    // ip, version, computer name, local backup drive, next scheduled job.
    QList<std::pair<QString, QString>> computerSummary() const;
    // The mounted volumes, one item each.
    QVariant localDrives() const;
    // The root of the folder tree: the home's default folders and the
    // drives.
    void appendRootView(QString &lines, QVariantList &entries) const;
    QString restoreDestinationFile() const;
    void setRestoreDestinationPath(const QString &path) const;
    void startRestore(const QVariantMap &item, const QString &selection, bool local);
    // The drive's permission record in the profile's settings, with its
    // rights; then the machine-wide record of the account's local drive.
    void applyDrivePermission(const QString &drive, const QString &driveFile) const;
    void recordMultipleComputerDrive(const QString &drive) const;
    void notifyApplication(const QString &kind, const QVariantMap &extra = {}) const;
    QString home() const;
    void trace(const QString &line) const;
    // The dashboard's text as root's trace takes it: bounded, and on one
    // line, so a line break or an escape in it cannot start a trace line of
    // its own. limit: the most characters taken.
    static QString tracedText(const QString &text, qsizetype limit = InputBounds::kMaxTracedChars);
    QString who() const;

    QString mUserName;
    QString mProfileName;
    QString mBrowserId;
    QString mMachineName;
    Flow mFlow;
    bool mIsSnapShotRestore = false;
};
