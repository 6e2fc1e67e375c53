#include "KavoraDaemon/CoreOperation/KavoraWifiWebDavTransferManager.h"

#include "CommonSources/Utility/KVWebRequest.h"

#include "KavoraDaemon/CoreOperation/KavoraWifiSmallFileOwner.h"
#include "KavoraDaemon/Logging/KavoraUserData.h"
#include "Platform/NoFollowFolder.h"
#include "Platform/SerialQueue.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/URLConnection.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

KavoraWifiWebDavTransferManager::KavoraWifiWebDavTransferManager() = default;

KavoraWifiWebDavTransferManager::~KavoraWifiWebDavTransferManager()
{
    if (!mWebdavWifiTransferQueue)
        return;
    // What is still queued does nothing more; the session belongs to the
    // queue's thread and goes there.
    mShouldStopTransfer = true;
    mWebdavWifiTransferQueue->sync([this] {
        mMainManager = nullptr;
        mWifiLessThan3MBTransferSession.reset();
    });
    mWebdavWifiTransferQueue.reset();
}

void KavoraWifiWebDavTransferManager::initialize(const QString &userFolder, const QString &destinationForEngine)
{
    mWifzAravevTempDestination = stagingFolderFor(userFolder, destinationForEngine);
    emptyStagingFolder(mWifzAravevTempDestination);
    mWebdavWifiTransferQueue = std::make_unique<SerialQueue>(QStringLiteral("wifiLessThan3MBTransferQueue"));
}

QString KavoraWifiWebDavTransferManager::webdavURLForFile(const QString &urlTemplate, const QString &userName,
                                                          const QString &filePath)
{
    const QFileInfo file(filePath);
    const QString folder = file.path();
    const auto escape = [](const QString &part) { return QString::fromLatin1(QUrl::toPercentEncoding(part)); };
    return TRFormatTemplate(urlTemplate, {escape(userName), escape(QFileInfo(QFileInfo(folder).path()).fileName()),
                                          escape(QFileInfo(folder).fileName()), escape(file.fileName())});
}

// ================= engines

void KavoraWifiWebDavTransferManager::engineDidRecieveProgressForFileData(const KavoraCoreOperationProgressModel &progressData,
                                                                          const QVariantMap &engineDetails)
{
    ++mFilesConsideredForTransfer;
    transferFileToWifiDiskforFileData(progressData, engineDetails);
}

void KavoraWifiWebDavTransferManager::engineDidReceiveErrorForFileData(const KavoraOperationErrorDataModel &record,
                                                                       const QVariantMap &engineDetails)
{
    QMutexLocker locker(&mErrorLock);
    if (mMainManager)
        mMainManager->smallFileError(record, engineDetails);
}

void KavoraWifiWebDavTransferManager::engineDidCompleteProcessingwithEngineDetails(const QVariantMap &engineDetails)
{
    mWebdavWifiTransferQueue->async([this, engineDetails] {
        if (!mShouldStopTransfer && mMainManager)
            mMainManager->smallFileEngineCompleted(engineDetails);
    });
}

void KavoraWifiWebDavTransferManager::transferFileToWifiDiskforFileData(const KavoraCoreOperationProgressModel &progressData,
                                                                        const QVariantMap &engineDetails)
{
    const KavoraCoreOperationProgressModel record = progressData.copy();
    mWebdavWifiTransferQueue->async([this, record, engineDetails] { uploadStagedFile(record, engineDetails); });
}

// ================= uploads (on the queue)

void KavoraWifiWebDavTransferManager::uploadStagedFile(const KavoraCoreOperationProgressModel &progressData,
                                                       const QVariantMap &engineDetails)
{
    if (mShouldStopTransfer)
        return;
    // A report that names no staged file is still one handed over: it
    // counts as failed, or the transfer would never end.
    const bool named =
        !mWifzAravevTempDestination.isEmpty() && !progressData.folderID.isEmpty() && !progressData.encFilename.isEmpty();
    const QString staged =
        QStringLiteral("%1/%2/%3").arg(mWifzAravevTempDestination, progressData.folderID, progressData.encFilename);
    if (named) {
        resetSessionAfter500Transfers();
        const QString companion = staged + QStringLiteral("_.chk");
        if (QFileInfo::exists(companion))
            transferChksumFileToWifiDiskWithName(companion);
    }
    if (mShouldStopTransfer)
        return;
    const QString error = named ? putFile(staged) : QStringLiteral("the report names no staged file");
    if (mShouldStopTransfer)
        return;
    if (error.isEmpty()) {
        ++mFilesCompletedTransfer;
        updateSuccessInFileTranferForFileData(progressData, engineDetails);
    } else {
        ++mFilesFailedTransfer;
        trace(QStringLiteral("updateFailureInFileTranferForFileData with error %1 ").arg(error));
        updateFailureInFileTranferForFileData(progressData, engineDetails, error);
    }
    if (didCompleteTransfer()) {
        trace(QStringLiteral("Wifi webdav backup : No more files left for tranfer : completeTransferProcess"));
        completeTransferProcess();
    }
}

QString KavoraWifiWebDavTransferManager::putFile(const QString &path)
{
    const QString userName = mMainManager ? mMainManager->smallFileAccountName() : QString();
    QUrl url(webdavURLForFile(TRLocalizedString(QStringLiteral("KavoraWifiWebdavURL")), userName, path), QUrl::StrictMode);
    if (!url.isValid())
        return QStringLiteral("the device address is not valid");
    QString refusal;
    QFile body;
    if (!openStagedFile(path, &body, &refusal))
        return QStringLiteral("the staged file %1 is not read: %2").arg(path, refusal);
    // A redirect to another place of the device itself is followed here,
    // with the file sent again from its start: the network library's own
    // following of an upload's redirect now and then sent the first request
    // once more on the old connection and failed the upload that the
    // device had taken at the new place.
    for (int hops = 0;; ++hops) {
        QString error;
        const QUrl next = putOnce(url, &body, &error);
        if (next.isEmpty())
            return error;
        if (hops == kMaxRedirects)
            return QStringLiteral("the device redirected the upload more than %1 times").arg(kMaxRedirects);
        url = next;
    }
}

QUrl KavoraWifiWebDavTransferManager::putOnce(const QUrl &url, QFile *body, QString *error)
{
    if (!body->seek(0)) {
        *error = QStringLiteral("the staged file is not read again: %1").arg(body->errorString());
        return {};
    }
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(kRequestTimeoutMs);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
    request.setHeader(QNetworkRequest::ContentLengthHeader, body->size());
    QNetworkReply *reply = mWifiLessThan3MBTransferSession->put(request, body);
    // Nothing of the device's answer is read; what it sends is still kept
    // until the answer ends, so an endless one is cut off at the bound.
    URLConnection::limitSize(reply);
    QEventLoop wait;
    QObject::connect(reply, &QNetworkReply::finished, &wait, &QEventLoop::quit);
    {
        QMutexLocker running(&mRunningLock);
        mRunning = reply;
        // A stop that came while this upload was being set up ends it here.
        if (mShouldStopTransfer)
            reply->abort();
    }
    if (!reply->isFinished())
        wait.exec();
    {
        QMutexLocker running(&mRunningLock);
        mRunning = nullptr;
    }
    const QUrl next = redirectOnTheDevice(*reply, error);
    if (next.isEmpty() && error->isEmpty())
        *error = putFailure(*reply);
    delete reply;
    return next;
}

// Where a redirect that keeps the upload (its method, and its body sent
// again) sends it next, when that is the device itself; empty otherwise,
// with why when the redirect goes elsewhere. A "see other" is no taking of
// the file, and a redirect that names no address has nowhere to go (it
// would resolve to the address just refused): both fail it by their status.
QUrl KavoraWifiWebDavTransferManager::redirectOnTheDevice(const QNetworkReply &reply, QString *error)
{
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (URLConnection::wasCutOff(&reply) || (status != 301 && status != 302 && status != 307 && status != 308))
        return {};
    const QUrl named = reply.attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (named.isEmpty())
        return {};
    const QUrl target = reply.url().resolved(named);
    if (!KVWebRequest::isSameOrigin(target, reply.url())) {
        *error = QStringLiteral("the device redirected the upload to another address");
        return {};
    }
    return target;
}

// A refusal of the device (an HTTP error status), an answer that is no
// taking of the file (a redirect not followed) or one past the bound leaves
// the file off the device just as a broken connection does.
QString KavoraWifiWebDavTransferManager::putFailure(const QNetworkReply &reply)
{
    if (URLConnection::wasCutOff(&reply))
        return URLConnection::cutOffReason(&reply);
    if (reply.error() != QNetworkReply::NoError)
        return reply.errorString();
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status < 200 || status > 299)
        return QStringLiteral("the device answered with status %1").arg(status);
    return QString();
}

bool KavoraWifiWebDavTransferManager::openStagedFile(const QString &path, QFile *body, QString *refusal) const
{
    bool opened = false;
    const auto open = [&] { opened = NoFollowFolder::openFileAt(path, body, refusal); };
    if (mProfileRights) {
        if (!mProfileRights(open)) {
            *refusal = QStringLiteral("the profile's file rights cannot be taken");
            return false;
        }
    } else if (::geteuid() != 0) {
        open();
    } else {
        *refusal = QStringLiteral("no file rights of the profile were given");
        return false;
    }
    if (!opened && refusal->isEmpty())
        *refusal = QString::fromLocal8Bit(std::strerror(ENOENT));
    return opened;
}

void KavoraWifiWebDavTransferManager::transferChksumFileToWifiDiskWithName(const QString &path)
{
    putFile(path);
}

void KavoraWifiWebDavTransferManager::resetSessionAfter500Transfers()
{
    if (mWifiLessThan3MBTransferSession && mFilesCompletedTransfer % kUploadsPerSession != 0)
        return;
    mWifiLessThan3MBTransferSession.reset(KVWebRequest::followRedirectsOnOriginOnly(new QNetworkAccessManager));
    mWifiLessThan3MBTransferSession->setTransferTimeout(kRequestTimeoutMs);
}

void KavoraWifiWebDavTransferManager::updateSuccessInFileTranferForFileData(const KavoraCoreOperationProgressModel &progressData,
                                                                            const QVariantMap &engineDetails)
{
    if (!mMainManager)
        return;
    // Files reach the device one by one: each is a batch of its own.
    mMainManager->smallFileOnDevice(progressData, engineDetails);
    mMainManager->smallFileBatchOnDevice(progressData, engineDetails);
}

// The file counts as failed, with the reason, in the backup's logs.
void KavoraWifiWebDavTransferManager::updateFailureInFileTranferForFileData(const KavoraCoreOperationProgressModel &progressData,
                                                                            const QVariantMap &engineDetails,
                                                                            const QString &error)
{
    trace(QStringLiteral("updateFailureInFileTranferForFileData "));
    QMutexLocker locker(&mErrorLock);
    if (mMainManager)
        mMainManager->smallFileError(fileFailure(progressData, error), engineDetails);
}

// ================= end

bool KavoraWifiWebDavTransferManager::didCompleteTransfer() const
{
    return mFilesConsideredForTransfer == mFilesCompletedTransfer + mFilesFailedTransfer;
}

void KavoraWifiWebDavTransferManager::stopTransferOperation()
{
    mShouldStopTransfer = true;
    {
        // The upload is ended on the queue's thread, whose wait for it runs
        // that thread's events; an upload gone before then takes the call
        // with it.
        QMutexLocker running(&mRunningLock);
        if (mRunning)
            QMetaObject::invokeMethod(mRunning, &QNetworkReply::abort, Qt::QueuedConnection);
    }
    completeTransferProcess();
}

void KavoraWifiWebDavTransferManager::completeTransferProcess()
{
    if (!mWebdavWifiTransferQueue)
        return;
    mWebdavWifiTransferQueue->async([this] {
        if (mMainManager)
            mMainManager->smallFileTransferCompleted();
    });
}

void KavoraWifiWebDavTransferManager::trace(const QString &text) const
{
    if (mMainManager)
        mMainManager->smallFileTrace(text);
}
