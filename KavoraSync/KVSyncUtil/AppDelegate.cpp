#include "KavoraSync/KVSyncUtil/AppDelegate.h"

#include "KavoraSync/KVSyncUtil/KVVersionController.h"
#include "KavoraSync/KVSyncUtil/KVVersionHistoryWindow.h"
#include "KavoraSync/Shell/SupportFilePaths.h"
#include "KavoraSync/Database/SyncTrace.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QTimer>

AppDelegate::AppDelegate(const QString &consoleUser, QObject *parent)
    : QObject(parent), mConsoleUser(consoleUser), mStartedMs(QDateTime::currentMSecsSinceEpoch()),
      mVersionController(new KVVersionController(consoleUser, this)),
      mWindow(new KVVersionHistoryWindow(mVersionController)), versionTimer(new QTimer(this))
{
    connect(versionTimer, &QTimer::timeout, this, &AppDelegate::versions);
    versionTimer->start(kTriggerPollMs);
    QTimer::singleShot(0, this, &AppDelegate::versions);
}

AppDelegate::~AppDelegate()
{
    delete mWindow;
}

QString AppDelegate::triggerFile(const QString &consoleUser)
{
    return SupportFilePaths::versionsTriggerFile(consoleUser);
}

void AppDelegate::versions()
{
    // The request stays for any other tool; one started after it stays.
    QFile request(SupportFilePaths::versionsEndRequestFile(mConsoleUser));
    if (!request.fileName().isEmpty() && request.open(QIODevice::ReadOnly)) {
        bool valid = false;
        const qint64 before = request.read(32).trimmed().toLongLong(&valid);
        if (valid && mStartedMs < before) {
            SyncTrace::daemon(QStringLiteral("The sync account changed: the versions tool ends"), true);
            versionTimer->stop();
            QCoreApplication::quit();
            return;
        }
    }
    QFile trigger(triggerFile(mConsoleUser));
    if (trigger.fileName().isEmpty() || !trigger.open(QIODevice::ReadOnly))
        return;
    // The whole text is the path, a final line end included.
    const QString path = QString::fromUtf8(trigger.readAll());
    trigger.close();
    trigger.remove();
    mVersionController->showVersionHistory(path);
}
