#pragma once
#include "KavoraDaemon/CoreOperation/KavoraWifiSmallFileTransfer.h"

#include <QFile>
#include <QMutex>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>

class KavoraWifiSmallFileOwner;
class QNetworkAccessManager;
class QNetworkReply;
class SerialQueue;

// Brings the files under 3 MB of a backup to a Wi-Fi storage device. The
// small-file engines write each file, with its "_.chk" checksum companion,
// into a local staging folder and report it here; every staged file is then
// sent by HTTP PUT to the device's WebDAV interface, one upload after the
// other on a serial queue, and a successful upload is handed to the backup
// manager as that engine's progress for the file.
//
// Engines call in from their own threads. The end of an engine goes through
// the same queue, so the backup manager hears of it after that engine's
// uploads. A stop ends the upload under way at once (a device may hold
// one for the whole request time-out) and makes queued uploads and later
// completions do nothing: a file it cut off counts neither as on the
// device nor as failed, and goes with the next run.
class KavoraWifiWebDavTransferManager : public KavoraWifiSmallFileTransfer
{
public:
    // URL sessions are renewed after this many successful uploads.
    static constexpr quint64 kUploadsPerSession = 500;
    static constexpr int kRequestTimeoutMs = 60000;
    // Redirects of one upload followed on the device before it fails.
    static constexpr int kMaxRedirects = 5;

    KavoraWifiWebDavTransferManager();
    ~KavoraWifiWebDavTransferManager() override;

    void setMainManager(KavoraWifiSmallFileOwner *manager) { mMainManager = manager; }
    // Runs a step with the profile's file rights; false when they cannot be
    // taken. The staged files lie in her folder, where the engines (and
    // she) write: each is opened with her rights, through no link and
    // without waiting. A root process given none opens nothing.
    using ProfileRights = std::function<bool(const std::function<void()> &)>;
    void setProfileRights(ProfileRights rights) { mProfileRights = std::move(rights); }
    // Empties the staging folder "<user folder>/TempWifzAravevLocation/<last
    // component of the engine destination>" and makes the queue. Runs with
    // the profile's file rights: the folder lies in the profile's home.
    void initialize(const QString &userFolder, const QString &destinationForEngine);

    // ---- engines of the small-file lists
    void engineDidRecieveProgressForFileData(const KavoraCoreOperationProgressModel &progressData,
                                             const QVariantMap &engineDetails) override;
    void engineDidReceiveErrorForFileData(const KavoraOperationErrorDataModel &record,
                                          const QVariantMap &engineDetails) override;
    void engineDidCompleteProcessingwithEngineDetails(const QVariantMap &engineDetails) override;

    void transferFileToWifiDiskforFileData(const KavoraCoreOperationProgressModel &progressData,
                                           const QVariantMap &engineDetails);
    bool didCompleteTransfer() const override;
    void stopTransferOperation() override;
    void completeTransferProcess();

    QString wifzAravevTempDestination() const override { return mWifzAravevTempDestination; }
    bool shouldStopTransfer() const override { return mShouldStopTransfer; }
    quint64 filesConsideredForTransfer() const { return mFilesConsideredForTransfer; }
    quint64 filesCompletedTransfer() const { return mFilesCompletedTransfer; }
    quint64 filesFailedTransfer() const { return mFilesFailedTransfer; }

    // The device's address of one file: the template's four fields (account
    // user, the folder two levels above the file, the file's folder, its
    // name), each percent-escaped as UTF-8, so that no name can reach
    // another place of the device.
    static QString webdavURLForFile(const QString &urlTemplate, const QString &userName, const QString &filePath);

private:
    void uploadStagedFile(const KavoraCoreOperationProgressModel &progressData, const QVariantMap &engineDetails);
    // The transport error of one PUT; empty when it went through. Runs on
    // the queue and waits for the end of the upload.
    QString putFile(const QString &path);
    QUrl putOnce(const QUrl &url, QFile *body, QString *error);
    static QUrl redirectOnTheDevice(const QNetworkReply &reply, QString *error);
    static QString putFailure(const QNetworkReply &reply);
    void transferChksumFileToWifiDiskWithName(const QString &path);
    void resetSessionAfter500Transfers();
    void updateSuccessInFileTranferForFileData(const KavoraCoreOperationProgressModel &progressData,
                                               const QVariantMap &engineDetails);
    void updateFailureInFileTranferForFileData(const KavoraCoreOperationProgressModel &progressData,
                                               const QVariantMap &engineDetails, const QString &error);
    void trace(const QString &text) const;

    // The staged file opened for reading into body, or false with why in
    // *refusal.
    bool openStagedFile(const QString &path, QFile *body, QString *refusal) const;

    KavoraWifiSmallFileOwner *mMainManager = nullptr;
    ProfileRights mProfileRights;
    std::atomic<quint64> mFilesConsideredForTransfer{0};
    std::atomic<quint64> mFilesCompletedTransfer{0};
    std::atomic<quint64> mFilesFailedTransfer{0};
    QString mWifzAravevTempDestination;
    std::atomic<bool> mShouldStopTransfer{false};
    QMutex mErrorLock;
    // The upload under way on the queue, for a stop from another thread to
    // end (under mRunningLock).
    QMutex mRunningLock;
    QNetworkReply *mRunning = nullptr;
    // Lives on the queue's thread: made, used and dropped there.
    std::unique_ptr<QNetworkAccessManager> mWifiLessThan3MBTransferSession;
    std::unique_ptr<SerialQueue> mWebdavWifiTransferQueue;
};
