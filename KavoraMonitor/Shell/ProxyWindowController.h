#pragma once
#include <QObject>
#include <QPointer>
#include <QVariantMap>

class KVMonitorDaemonLink;
class KVProxyController;
class QTimer;

// The monitor's proxy settings window. The settings file is root's, so the
// window reads and stores it only through the daemon, on the monitor's own
// channel ("GetProxySetting", "SaveProxySetting"); the daemon alone decides
// who may change a machine-wide setting and says why when it refuses.
// Each request waits at most kAnswerTimeoutMs for the daemon's answer.
class ProxyWindowController : public QObject
{
    Q_OBJECT
public:
    static constexpr int kAnswerTimeoutMs = 10000;

    // The link may be absent (nobody signed in): then the window opens
    // with what the file shows to the desktop user and cannot save.
    explicit ProxyWindowController(KVMonitorDaemonLink *link, QObject *parent = nullptr);
    ~ProxyWindowController() override;

    // Asks the daemon for the stored settings and shows the window once it
    // answers, so that nothing typed meanwhile is overwritten.
    void show();
    // Closes the window when it is visible.
    void closeProxySettingsWindow();
    KVProxyController *window() const;

signals:
    // The window was shown with the settings it holds.
    void shown();

private:
    void answered(const QVariantList &message);
    void open(const QVariantMap &settings, const QString &problem);
    void save(const QVariantMap &settings);
    void saveAnswered(bool stored, const QString &reason);

    KVMonitorDaemonLink *mLink;
    QPointer<KVProxyController> mWindow;
    QTimer *mFetchTimer;
    QTimer *mSaveTimer;
};
