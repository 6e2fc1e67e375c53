#pragma once
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// Asks the storage tool for the properties of one item of the account:
// its creation, modification and access times, size and number of files.
// One controller serves one request; the tool runs off the window's thread
// and the answer comes back on the controller's.
class StovaGetInfoController : public QObject
{
    Q_OBJECT
public:
    explicit StovaGetInfoController(const QVariantMap &userDetails, QObject *parent = nullptr);

    void setDeviceId(const QString &deviceId) { mDeviceId = deviceId; }
    // The item path (a leading "/" is dropped).
    void getInfoForPath(const QString &path);

    // {"CreationTime", "ModificationTime", "AccessTime", "FileSize",
    // "FileCount"}, each present when a line gave it; a line that gives
    // several counts for the first of them only, a later line of the same
    // one replaces it.
    static QVariantMap parsePropertiesOutput(const QStringList &lines);

signals:
    void didFetchProperties(const QVariantMap &properties, const QString &path);
    void unableToFetchProperties(const QString &path, const QString &error);

private:
    QVariantMap mUserDetails;
    QString mDeviceId;
    QString mPathForItem;
};
