#pragma once
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>

class ConsoleSession;
class KVSMultipleACManager;
class QThread;
class QTimer;

// The delays of the process delegate (tests shorten them).
struct SyncProcessTiming
{
    int restartAfterMs = 86398 * 1000;
    int truncateEveryMs = 86400 * 1000;
    int languageExitDelayMs = 5000;
    int consolePollMs = 2000;
};

// The sync engine's process delegate: decides for which console user the
// process works and ends the process when that choice stops being valid:
// status 1 when nobody or another user holds the console, and once a day
// (86398 seconds after start); status 0 five seconds after a change of the
// interface language. It keeps the two trace files short and creates, for
// the console user, the account manager that does all further work.
class KavoraSyncUserManager : public QObject
{
    Q_OBJECT
public:
    // How the process ends; by default the application's event loop is
    // left with the status (from any thread).
    using ExitHandler = std::function<void(int status)>;
    using Timing = SyncProcessTiming;

    explicit KavoraSyncUserManager(ExitHandler exitHandler = ExitHandler(), Timing timing = Timing());
    ~KavoraSyncUserManager() override;

    // The one delegate of the process (the last one made).
    static KavoraSyncUserManager *sharedController();

    void didConsoleUserChanged(const QString &userName);
    void setPresentConsoleUserName(const QString &userName);
    QString presentConsoleUser() const;
    KVSMultipleACManager *accountManager(const QString &consoleUser) const;

    // There are no launch events of a file manager to follow on this system.
    void InstallCarbonEventsForMonitor();
    // Cuts the daemon trace and the interactive session log to their last
    // 204800 bytes when they pass 1 MiB.
    void truncateSessionLogs();
    void restartDamon();
    // "language" of the notification sets the language order; the process
    // then ends with status 0.
    void changeLanguage(const QVariantMap &userInfo);

    void addCDPObject(QObject *object);
    void removeCDPObject(QObject *object);

    static constexpr qint64 kTruncateAbove = 1048576;
    static constexpr qint64 kKeepBytes = 204800;

private:
    void ConsoleUserDetector();
    void MyNotificationProc(const QString &userName);
    void end(int status);
    static bool isRealUser(const QString &userName);

    ExitHandler mExit;
    Timing mTiming;
    mutable QMutex mLock;
    QMap<QString, std::shared_ptr<KVSMultipleACManager>> m_KVSUserContrCollection;
    QList<QObject *> m_CDPObjects;
    QMutex mCDPLock;
    QString m_presentConsoleUser;
    QString mWatchedConsoleUser;
    QThread *mWatcherThread = nullptr;
    ConsoleSession *mWatcher = nullptr;
    int mLanguageObserver = 0;
};
