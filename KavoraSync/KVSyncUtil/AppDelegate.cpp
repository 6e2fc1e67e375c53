#include "AppDelegate.h"

#include "KVVersionController.h"
#include "KVVersionHistoryWindow.h"
#include "UserDatabase.h"

#include <QFile>
#include <QTimer>

AppDelegate::AppDelegate(const QString &consoleUser, QObject *parent)
    : QObject(parent), mConsoleUser(consoleUser), mVersionController(new KVVersionController(consoleUser, this)),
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
    const QString home = UserDatabase::homeDirectoryForUser(consoleUser);
    return home.isEmpty() ? QString() : home + QStringLiteral("/Downloads/.version.txt");
}

void AppDelegate::versions()
{
    QFile trigger(triggerFile(mConsoleUser));
    if (trigger.fileName().isEmpty() || !trigger.open(QIODevice::ReadOnly))
        return;
    // The whole text is the path, a final line end included.
    const QString path = QString::fromUtf8(trigger.readAll());
    trigger.close();
    trigger.remove();
    mVersionController->showVersionHistory(path);
}
