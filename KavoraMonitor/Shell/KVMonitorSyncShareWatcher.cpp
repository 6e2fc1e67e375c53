#include "KavoraMonitor/Shell/KVMonitorSyncShareWatcher.h"

#include "CommonSources/AppModels/KVAccessTokenRequest.h"
#include "CommonSources/AppModels/KVAppSettings.h"
#include "KavoraMonitor/Shell/KVMonitorTrace.h"

#include <QDesktopServices>
#include <QFile>

KVMonitorSyncShareWatcher::KVMonitorSyncShareWatcher(const QString &home, std::function<Account()> account, QObject *parent)
    : QObject(parent), mHome(home), mAccount(std::move(account))
{
    connect(&mTimer, &QTimer::timeout, this, &KVMonitorSyncShareWatcher::shareFolderOrOpenWebsiteForsync);
}

void KVMonitorSyncShareWatcher::start(int intervalMs)
{
    mTimer.start(intervalMs);
}

void KVMonitorSyncShareWatcher::shareFolderOrOpenWebsiteForsync()
{
    using R = KVSyncShareRequest;
    const QString shareFile = R::filePath(R::Share, mHome);
    const QString webFile = R::filePath(R::OpenOnWeb, mHome);
    const bool share = QFile::exists(shareFile);
    const bool web = QFile::exists(webFile);
    if (!share && !web)
        return;
    const Account account = mAccount();
    if (!account.remembered && account.disconnected) {
        // A signed-out computer sends no credentials, whoever wrote them.
        QFile::remove(shareFile);
        QFile::remove(webFile);
        QDesktopServices::openUrl(QUrl(KVAppSettings::productWebSite()));
        return;
    }
    for (const R::Kind kind : {R::Share, R::OpenOnWeb}) {
        if (!(kind == R::Share ? share : web))
            continue;
        R request;
        QString error;
        const bool read = R::read(kind, mHome, &request, &error);
        QFile::remove(R::filePath(kind, mHome));
        if (!read) {
            KVMonitorTrace::log(QStringLiteral("Ignored the Devar Ereze %1 request: %2")
                                    .arg(kind == R::Share ? QStringLiteral("share") : QStringLiteral("web access"), error));
            emit requestFinished(kind, {});
            continue;
        }
        carryOut(request);
    }
}

void KVMonitorSyncShareWatcher::carryOut(const KVSyncShareRequest &request)
{
    using R = KVSyncShareRequest;
    auto *token = new KVAccessTokenRequest(this);
    token->setAccount(request.account, request.password, true);
    const R::Kind kind = request.kind;
    connect(token, &KVAccessTokenRequest::finished, this, [this, token, kind](const QUrl &opened) {
        token->deleteLater();
        emit requestFinished(kind, opened);
    });
    const QByteArray pathField = kind == R::Share && !request.isFolder ? "filePaths" : "folderPaths";
    const bool sent = token->getAccessTokenAndOpenURL(
        kind == R::Share ? QStringLiteral("share") : QStringLiteral("browseFolder"),
        kind == R::Share ? QStringLiteral("Share request for user failed") : QStringLiteral("Proxy Failure:webAcess for user failed"),
        {{pathField, request.path}, {"from", QStringLiteral("sync")}});
    if (!sent) {
        token->deleteLater();
        emit requestFinished(kind, {});
    }
}
