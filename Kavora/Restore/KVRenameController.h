#pragma once
#include <QList>
#include <QObject>
#include <QPair>
#include <QVariantMap>

// Renames items of the account with the storage tool, several in one run
// from a list of old and new account paths. One controller serves one
// run; the tool runs off the window's thread and the outcome comes back on
// the controller's thread, always ending with renameDiDFinish.
class KVRenameController : public QObject
{
    Q_OBJECT
public:
    explicit KVRenameController(const QVariantMap &userDetails, QObject *parent = nullptr);

    void setDeviceId(const QString &deviceId) { mDeviceId = deviceId; }
    // Pairs of account paths (leading "/"): old, new.
    void startRenameWithPaths(const QList<QPair<QString, QString>> &paths);

    // The list lines of the pairs: "--O=old" then "--N=new".
    static QStringList renameListLines(const QList<QPair<QString, QString>> &paths);

signals:
    void renameDidReceiveData(const QString &oldPath, const QString &newPath);
    void renameDidReceiveErrors(const QString &description, const QString &oldPath, const QString &newPath);
    // Empty failure: every pair was renamed.
    void renameDiDFinish(const QString &failure, KVRenameController *controller);

private:
    void ParseRenameOperation(const QString &output, QString error);

    QVariantMap mUserDetails;
    QString mDeviceId;
};
