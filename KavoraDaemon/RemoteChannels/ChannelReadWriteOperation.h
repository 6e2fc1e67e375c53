#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// The polling flow's handlers of dashboard requests for one browser of one
// account and profile. Who they act for is the channel's: the account, the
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
    ChannelReadWriteOperation(const QString &userName, const QString &profileName, const QString &browserId,
                              const QString &machineName);

    // A request of the websocket-poll channel (an XML text whose first
    // attributed element is the request); the answer to send back, or a
    // null text for none.
    QString parseWebSockData(const QString &message);

    // Hands core-operation details to the daemon, marked as the channel's
    // and as a remote action.
    void performAction(int action, const QVariantMap &details) const;
    // "stop" of the restore channel, by the dashboard's progress type.
    void stopOperationForProgressType(int progressType) const;

    QString getRemoteDestinationPath() const;
    void setRestoreLocation(const QString &path);
    void startOnlineRestoreWithInfo(const QVariantMap &item, const QString &data);
    void startLocalRestoreWithInfo(const QVariantMap &item, const QString &data);
    QString sendSettingForUser() const;
    // The summary with the space the local backup uses ("lsize").
    QString getLBDriveUsage() const;
    // "senderr": the report about the channel's own account and profile,
    // sent apart from the channel's thread.
    void sendErrorReportClient(const QVariantMap &item) const;
    QString treeViewRequested(const QVariantMap &item) const;

    // Logs (ChannelReadWriteOperationLogs.cpp).
    QString fetchLogsAndSend(int days) const;
    QString sendLogDetailsOfFile(const QString &fileName, const QString &operation) const;
    void deleteLog(const QString &fileName, const QString &operationType) const;

    // The "content" attribute of a raw item text.
    static QString getContentRestoreSet(const QString &message);
    // The request text with a tree-view folder name escaped so that it
    // parses (names may hold quotes, ampersands and angle brackets).
    static QString protectTreeViewName(const QString &message);
    // The session-log folder of a dashboard operation name; empty for a
    // name that is not one of the system's.
    static QString sessionLogFolderFor(const QString &operation);

private:
    // ip, version, computer name, local backup drive, next scheduled job.
    QList<std::pair<QString, QString>> computerSummary() const;
    // The mounted volumes, one item each.
    QString localDrives() const;
    QString restoreDestinationFile() const;
    void setRestoreDestinationPath(const QString &path) const;
    void startRestore(const QVariantMap &item, const QString &data, bool local);
    void notifyApplication(const QString &kind, const QVariantMap &extra = {}) const;
    QString home() const;
    void trace(const QString &line) const;
    QString who() const;

    QString mUserName;
    QString mProfileName;
    QString mBrowserId;
    QString mMachineName;
    bool mIsSnapShotRestore = false;
};
