#pragma once
#include <QList>
#include <QMutex>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

// Asks the sync service to convert the videos this computer uploaded, so
// that the account's web pages can play them. The sync cycle gives the
// account's login when uploads start, queues each file it sent and has the
// queue sent when the run ends. The conversion service takes at most 25
// files a request. Its answers tell nothing the engine acts on, so a lost
// request is not tried again.
class VideoCGICallController
{
public:
    using Form = QList<QPair<QString, QString>>;
    // Posts one request's form to the conversion service (blocking).
    using Sender = std::function<void(const Form &form)>;
    // The account's private key; empty for an account on the default key,
    // whose requests name none.
    using KeySource = std::function<QString()>;

    static constexpr int kFilesPerRequest = 25;

    VideoCGICallController(Sender send, KeySource key);

    // "username" and "password" of the sync account.
    void setUserDetails(const QVariantMap &details);
    static bool isSupportedVideoFile(const QString &path);
    // Queues a video; any other file is left alone. Safe from any thread.
    void addFiles(const QString &path);
    // Sends the queued files, in queue order, and empties the queue.
    void makeVideoCGICall();

private:
    QVariantMap mUserDetails;
    QStringList mFileList;
    QMutex mLock;
    Sender mSend;
    KeySource mKey;
};
