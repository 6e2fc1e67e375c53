#pragma once
#include "Platform/InputBounds.h"

#include <QDateTime>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class KVMonitorDaemonLink;
class QNetworkAccessManager;
class QNetworkReply;

// Keeps the installed product up to date. Once a day (and when the
// dashboard orders an installation) it asks the update service for the
// latest version and its package, downloads the package and its detached
// signature over HTTPS into the desktop user's update folder, and hands
// them to the daemon ("UpdateOrder"), which installs only a package whose
// signature verifies. The next automatic check is kept in the user's own
// folder ("updatedate.xml"), since the monitor cannot write the daemon's.
// Main thread only.
class KVMonitorUpdater : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kDaySeconds = 86400;

    KVMonitorUpdater(const QString &home, const QString &account, KVMonitorDaemonLink *link, QObject *parent = nullptr);
    ~KVMonitorUpdater() override;

    // The daily tick: a silent update when one is due and the account has
    // not switched automatic updates off.
    void AutomaticUpdate();
    // The dashboard's order: downloads whatever the versions say.
    void remoteInstall();
    bool isupdaterunning() const { return mIsUpdateRunning; }
    // The most a package may hold; the daemon's bound unless a test sets a
    // smaller one.
    void setPackageLimit(qint64 bytes) { mPackageLimit = bytes; }

    // The user's "Check for Updates": done gets whether the service
    // answered, its latest version and whether that is newer than this one.
    void checkForNewerVersion(std::function<void(bool answered, const QString &version, bool newer)> done);
    // The user chose to download the version the last check offered: the
    // download shows its progress (downloadStarted, downloadProgressed)
    // and ends in updateFinished like any run.
    void downloadSoftware();
    // The user's cancel of that download: nothing is handed to the daemon.
    void canceldownload();
    // The user's remind-me-later with the chosen delay ("2 days", ...):
    // the next automatic check waits that long; any other choice, a day.
    void postpone(const QString &choice);
    static qint64 postponeSeconds(const QString &choice);

    // Start-up: what an earlier run left in the user's update folder. The
    // daemon copies a package into its own folder when it takes the order,
    // so no copy here is needed once the monitor starts again.
    static void removeUpdateDMGFolder(const QString &home);

    // The earliest time of the next automatic check (ten minutes ago when
    // none is stored); setdate stores now plus the interval.
    QDateTime getdate() const;
    void setdate(qint64 seconds) const;

    // Whether a silent installation finished since this user last heard of
    // it. The daemon leaves its marker ("silentInstall.txt") in its own
    // folder, which the desktop user cannot delete: the marker's time is
    // kept in the user's folder instead, so each user is told once.
    static bool takeSilentInstallMarker(const QString &home);

signals:
    // The end of a run: whether the daemon took an installation order, and
    // why not (empty when no newer version was there).
    void updateFinished(bool ordered, const QString &reason);
    // Only for a download the user chose.
    void downloadStarted();
    void downloadProgressed(qint64 received, qint64 total);

private:
    void checkforupdatewithscript();
    // The service's latest version and the name of its package (answered
    // false when it did not answer).
    void invokeVersionAndSetupScript(std::function<void(bool answered, const QString &version, const QString &setupName)> done);
    static bool isNewerThanInstalled(const QString &version, const QString &comparator);
    void updateinterface(const QString &version, const QString &setupName);
    void downloadUpdate();
    void downloadFinished(QNetworkReply *package, QNetworkReply *signature);
    // Takes what has arrived of the package into its file; past the bound
    // the download is cut off and refused.
    void takePackageBytes(QNetworkReply *package);
    void orderInstallation();
    void finish(bool ordered, const QString &reason);
    QString nextCheckFile() const;

    QString mHome;
    QString mAccount;
    KVMonitorDaemonLink *mLink;
    QNetworkAccessManager *mNetwork;
    QString setupName;
    QString mOfferedSetupName;
    QPointer<QNetworkReply> mPackage;
    // The package goes to its file as it arrives, never whole into memory.
    std::unique_ptr<QFile> mPackageFile;
    qint64 mPackageLimit = InputBounds::kMaxUpdatePackageBytes;
    QString mPackageRefusal;
    QPointer<QNetworkReply> mSignature;
    bool mIsUpdateRunning = false;
    bool isRemoteInstall = false;
    bool isForceSilentInstall = false;
};
