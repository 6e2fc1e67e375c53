/*
 * Collects video paths under a lock and later turns the whole queue into blocking form posts
 * through the injected sender. makeVideoCGICall takes the queue and the login together, then works
 * on its own copies, so nothing shared is held while a request runs.
 */
#include "KavoraSync/Engine/VideoCGICallController.h"

#include <QFileInfo>
#include <QMutexLocker>

namespace {

const QStringList &supportedVideoFormats()
{
    static const QStringList formats{QStringLiteral("wmv"),  QStringLiteral("avi"), QStringLiteral("mov"),
                                     QStringLiteral("mpeg"), QStringLiteral("mpg"), QStringLiteral("flv"),
                                     QStringLiteral("3gp"),  QStringLiteral("3gpp"), QStringLiteral("mp4"),
                                     QStringLiteral("m4v")};
    return formats;
}

} // namespace

VideoCGICallController::VideoCGICallController(Sender send, KeySource key) : mSend(std::move(send)), mKey(std::move(key))
{
}

void VideoCGICallController::setUserDetails(const QVariantMap &details)
{
    QMutexLocker lock(&mLock);
    mUserDetails = details;
}

bool VideoCGICallController::isSupportedVideoFile(const QString &path)
{
    // Only the text after the last dot counts, in lower case: "Trip.old.MOV" gives "mov", and a
    // name without a dot gives nothing.
    const QString extension = QFileInfo(path).suffix().toLower();
    if (extension.isEmpty())
        return false;
    for (const QString &format : supportedVideoFormats()) {
        if (extension.endsWith(format))
            return true;
    }
    return false;
}

void VideoCGICallController::addFiles(const QString &path)
{
    if (!isSupportedVideoFile(path))
        return;
    QMutexLocker lock(&mLock);
    mFileList.append(path);
}

void VideoCGICallController::makeVideoCGICall()
{
    QStringList files;
    QVariantMap details;
    {
        // The lock covers only the swap and the copy, so addFiles on another thread never waits
        // for a post. A file queued after this goes with the next call.
        QMutexLocker lock(&mLock);
        files.swap(mFileList);
        details = mUserDetails;
    }
    if (files.isEmpty() || !mSend)
        return;
    const QString key = mKey ? mKey() : QString();
    // 60 files go out as 25, 25 and 10: mid() stops at the end of the list.
    for (qsizetype first = 0; first < files.size(); first += kFilesPerRequest) {
        Form form{{QStringLiteral("username"), details.value(QStringLiteral("username")).toString()},
                  {QStringLiteral("password"), details.value(QStringLiteral("password")).toString()}};
        for (const QString &file : files.mid(first, kFilesPerRequest))
            form.append({QStringLiteral("p"), file});
        if (!key.isEmpty())
            form.append({QStringLiteral("pvtkey"), key});
        mSend(form);
    }
}
