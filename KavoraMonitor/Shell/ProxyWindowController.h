#pragma once
#include <QObject>
#include <QPointer>
#include <QVariantMap>

class KVMonitorDaemonLink;
class KVProxyController;

// The monitor's proxy settings window. The settings file is root's, so the
// window reads and stores it only through the daemon, on the monitor's own
// channel ("GetProxySetting", "SaveProxySetting"); the daemon alone decides
// who may change a machine-wide setting and says why when it refuses.
class ProxyWindowController : public QObject
{
    Q_OBJECT
public:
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

private:
    void open(const QVariantMap &settings, const QString &problem);
    void save(const QVariantMap &settings);
    void saveAnswered(bool stored, const QString &reason);

    KVMonitorDaemonLink *mLink;
    QPointer<KVProxyController> mWindow;
};
