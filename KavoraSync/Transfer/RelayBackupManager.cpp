/*
 * Posts files of the sync folder to the relay server one at a time and reports each answer to the
 * delegate. startBackup runs sequencialUploadFiles on a new thread, while ExecuteBackup runs it on
 * the caller's. For each relative path the full path is built and checked, the whole file is read
 * into memory, and the request is sent and waited for. One file's failure does not stop the rest,
 * and a final call to the delegate closes the run.
 */
#include "KavoraSync/Transfer/RelayBackupManager.h"

#include "CommonSources/Utility/KVServerNames.h"
#include "CommonSources/Utility/KVWebRequest.h"
#include "CommonSources/Utility/ProxyController.h"
#include "CommonSources/Utility/URLConnection.h"
#include "KavoraSync/Database/SyncTrace.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <thread>

// A key absent from the map becomes an empty text and replaces the earlier value, so details must
// be complete at each call.
void RelayBackupManager::setAccountDetails(const QVariantMap &details)
{
    mSyncUserName = details.value(QStringLiteral("syncUser")).toString();
    mSyncUserPasswd = details.value(QStringLiteral("syncPasswd")).toString();
    mSyncStovaWebServer = details.value(QStringLiteral("SyncStovaWebServer")).toString();
    mRelayServer = details.value(QStringLiteral("RelayServer")).toString();
}

void RelayBackupManager::startBackup()
{
    // The thread works on its own copy of the list, so a later setBackupFileList affects only the
    // next run. The account, root, proxy and delegate are read from this object during the run:
    // set them beforehand and keep the object alive until it ends.
    const QStringList list = mBackupFileList;
    std::thread([this, list] { sequencialUploadFiles(list); }).detach();
}

QString RelayBackupManager::CreateFullPathByAppendingSyncRoot(const QString &relativePath) const
{
    // A leading slash is added only if absent: with root "/home/u/Sync", both "a/b.txt" and
    // "/a/b.txt" give "/home/u/Sync/a/b.txt".
    const QString relative = relativePath.startsWith(QLatin1Char('/')) ? relativePath : QLatin1Char('/') + relativePath;
    if (mSyncRoot.isEmpty() || !KVServerNames::isAcceptable(relative))
        return QString();
    return mSyncRoot + relative;
}

QByteArray RelayBackupManager::getFileContentFromPath(const QString &fullPath, bool *opened)
{
    SyncTrace::daemon(QStringLiteral("RelayBackupManager: getFileContentFromPath fullPath:%1").arg(fullPath));
    QFile file(fullPath);
    // An empty path, as returned for a refused relative path, counts as not opened, as does a
    // folder.
    const bool isOpen = !fullPath.isEmpty() && QFileInfo(fullPath).isFile() && file.open(QIODevice::ReadOnly);
    // The flag tells an empty file, which opens and yields no bytes, from an unreadable one, which
    // yields the same empty result.
    if (opened)
        *opened = isOpen;
    if (!isOpen) {
        SyncTrace::daemon(QStringLiteral("RelayBackupManager: getFileContentFromPath Failed to open file"));
        return QByteArray();
    }
    const QByteArray data = file.readAll();
    SyncTrace::daemon(QStringLiteral("RelayBackupManager: getFileContentFromPath databuffer length:%1").arg(data.size()));
    return data;
}

void RelayBackupManager::sequencialUploadFiles(const QStringList &relativePaths)
{
    for (const QString &relative : relativePaths) {
        bool opened = false;
        const QByteArray data = getFileContentFromPath(CreateFullPathByAppendingSyncRoot(relative), &opened);
        // A skipped file gets no delegate call of its own; an empty but readable file is still
        // sent.
        if (!opened)
            continue;
        // "a/b/c.txt" splits into parent "a/b" and name "c.txt"; "c.txt" has no slash, so the
        // parent is empty and mid(0) keeps the whole name.
        const qsizetype slash = relative.lastIndexOf(QLatin1Char('/'));
        const QString parent = slash < 0 ? QString() : relative.left(slash);
        const QString name = relative.mid(slash + 1);
        QUrl url;
        url.setScheme(QStringLiteral("https"));
        url.setAuthority(mRelayServer);
        url.setPath(QStringLiteral("/stova/postFile"));
        KVHttpRequest request = KVWebRequest::formRequest(url, data, mTls);
        request.request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
        // Header values are sent as bytes: names go percent-encoded as UTF-8
        // so that no character of a name can end a header.
        request.request.setRawHeader("uid", mSyncUserName.toUtf8());
        request.request.setRawHeader("pwd", mSyncUserPasswd.toUtf8());
        // The slash is exempt from encoding so the folder levels stay visible: "a b/c" is sent as
        // "a%20b/c".
        request.request.setRawHeader("p", QUrl::toPercentEncoding(parent, "/"));
        request.request.setRawHeader("stova_server", mSyncStovaWebServer.toUtf8());
        request.request.setRawHeader("file_name", QUrl::toPercentEncoding(name));
        request.request.setRawHeader("file_size", QByteArray::number(qulonglong(data.size())));
        request.request.setRawHeader("json", "yes");
        URLConnection connection;
        connection.setShouldRetry(false);
        if (!mProxySettingsFile.isEmpty())
            connection.setProxy(ProxyController::initWithProxyDetailsFilePath(mProxySettingsFile));
        // Without a usable server nothing is sent, and a made-up response carries the error text
        // instead. An "@" is refused because in a URL's authority it separates user information
        // from the host.
        const URLConnection::Response response =
            !url.isValid() || mRelayServer.isEmpty() || mRelayServer.contains(QLatin1Char('@'))
                ? URLConnection::Response{0, QByteArray(), QStringLiteral("no relay server")}
                : connection.sendSynchronousRequest(request);
        if (!response.answered()) {
            // The error number is -1 for each unanswered request; the text in "errDec" tells the
            // causes apart.
            if (mDelegate)
                mDelegate->RelayBackupFailedToUpload(
                    {{QStringLiteral("errorNumber"), -1}, {QStringLiteral("errDec"), response.error}}, this);
            continue;
        }
        const QJsonDocument reply = QJsonDocument::fromJson(response.body);
        if (reply.isObject()) {
            const QVariantMap answer = reply.object().toVariantMap();
            const QString message = answer.value(QStringLiteral("message")).toString();
            if (message == QLatin1String("ERROR")) {
                if (mDelegate)
                    mDelegate->RelayBackupPartialUpload(answer, this);
            } else if (message == QLatin1String("SUCCESS")) {
                SyncTrace::daemon(QStringLiteral("%1 uploaded sucess").arg(answer.value(QStringLiteral("filename")).toString()));
                // The delegate gets the path as it stood in the list, not the name the relay
                // returned, so it can match the result to its own entry.
                if (mDelegate)
                    mDelegate->RelayBackupSucessfullUpload({{QStringLiteral("filename"), relative}}, this);
            } else {
                // Other messages, and replies that are not JSON objects, are only logged; the
                // delegate hears nothing about that file.
                SyncTrace::daemon(QStringLiteral("No error no sucess some other message:%1").arg(message));
            }
        } else if (reply.isArray()) {
            SyncTrace::daemon(QStringLiteral("jsonObjects as array:%1").arg(QString::fromUtf8(reply.toJson(QJsonDocument::Compact))));
        } else {
            // At most 200 bytes of an unexpected body go to the log, since it may be a long page.
            SyncTrace::daemon(QStringLiteral("jsonObjects is not dictionary and not array something else:%1")
                                  .arg(QString::fromUtf8(response.body.left(200))));
        }
    }
    // Called once per run, even for an empty list or when files failed, so it marks the end and
    // not success.
    if (mDelegate)
        mDelegate->RelayBackupFinishedSucessFullForGivenList(this);
}
