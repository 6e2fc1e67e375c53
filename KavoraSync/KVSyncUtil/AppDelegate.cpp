#include "KavoraSync/KVSyncUtil/AppDelegate.h"

#include "KavoraSync/KVSyncUtil/KVVersionController.h"
#include "KavoraSync/KVSyncUtil/KVVersionHistoryWindow.h"
#include "KavoraSync/Shell/SupportFilePaths.h"
#include "KavoraSync/Database/SyncTrace.h"
#include "Platform/ProcessTable.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <unistd.h>

AppDelegate::AppDelegate(const QString &consoleUser, QObject *parent) : AppDelegate(consoleUser, QDateTime::currentMSecsSinceEpoch(), parent)
{
}

AppDelegate::AppDelegate(const QString &consoleUser, qint64 startedMs, QObject *parent)
    : QObject(parent), mConsoleUser(consoleUser), mStartedMs(startedMs),
      mVersionController(new KVVersionController(consoleUser, this)),
      mWindow(new KVVersionHistoryWindow(mVersionController)), versionTimer(new QTimer(this))
{
    connect(versionTimer, &QTimer::timeout, this, &AppDelegate::versions);
    versionTimer->start(kTriggerPollMs);
    QTimer::singleShot(0, this, &AppDelegate::versions);
}

// The tool's start is when it was spawned: a tool started just before an end
// request, which reached this point only after the request was written (a
// loaded machine takes a while to load the libraries and open the display),
// still ends.
qint64 AppDelegate::processStartedMs()
{
    // The kernel keeps the start to its clock tick, rounded down: a request
    // written within that tick before the tool began (and read as soon as an
    // earlier tool ended on it) is not taken for a newer one.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 started = ProcessTable::ownStartedMs();
    return started > 0 ? std::min(started + ProcessTable::startTickMs(), now) : now;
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
