#pragma once
#include "tests/Support/TempRoot.h"
#include <QImage>
#include <QPixmap>

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QVariantMap>

class QWidget;

// The web-service stand-in started as a child on a free loopback port with
// its test authority in a folder of the caller's choice.
class ServiceStandIn
{
public:
    ~ServiceStandIn() { stop(); }
    bool start(const QString &configPath, const QString &folder, QString *error = nullptr,
               const QStringList &extraArguments = {});
    void stop();
    quint16 port() const { return mPort; }
    qint64 processId() const { return mProcess.processId(); }
    QString caCertificate() const { return mCaCertificate; }
    // The settings that point a program at this stand-in: its address and
    // its test authority.
    QVariantMap addressSettings() const
    {
        return {{QStringLiteral("AccountServiceURL"), QStringLiteral("https://127.0.0.1:%1").arg(mPort)},
                {QStringLiteral("TrustedCertificateFile"), mCaCertificate}};
    }
    // The request log, one object per request.
    QList<QJsonObject> requests() const;
    // The stand-in's fault plan: each path named answers with the reply
    // given ({"status", "contentType", "body", "hold"}); empty removes it.
    bool setReplyFaults(const QJsonObject &faults) const;
    // The requests on a path, in order.
    QList<QJsonObject> requestsTo(const QString &path) const;

private:
    QProcess mProcess;
    QString mFolder;
    quint16 mPort = 0;
    QString mCaCertificate;
};

// A loopback port nothing listens on: a stand-in service that cannot be
// reached (the connection is refused).
quint16 closedLoopbackPort();

// Alice's settings file (mode 0600, owned by her) naming the service.
void writeAppSettings(const QString &home, quint16 servicePort, const QString &caCertificate,
                      const QJsonObject &extra = {});

// One account of the service stand-in: her password, the storage server
// and the storage-service kind, with any further fields.
QJsonObject storageServiceAccount(const QString &password, const QJsonObject &extra = {});

// A temporary root with the desktop user "alice" (uid 1000) and her home
// folder, set as the application's user; optionally the web-service stand-in
// on loopback with its test authority, named in alice's settings file.
class AppTestEnvironment
{
public:
    static constexpr uid_t kAliceUid = 1000;

    AppTestEnvironment();
    ~AppTestEnvironment();

    QString home() const { return root.filePath(QStringLiteral("home/alice")); }
    // Starts the stand-in with these accounts ({"name": {"password": ...}}).
    bool startService(const QJsonObject &accounts, QString *error = nullptr);
    void stopService() { service.stop(); }
    quint16 servicePort() const { return service.port(); }
    QString caCertificate() const { return service.caCertificate(); }
    // The stand-in's request log, one object per request.
    QList<QJsonObject> serviceRequests() const { return service.requests(); }
    // Writes alice's settings file (mode 0600) with these entries added.
    void writeSettings(const QJsonObject &extra = {});
    // Gives a folder and everything below it to alice.
    void giveToAlice(const QString &path) const;

    TempRoot root;
    ServiceStandIn service;
};

// The permission bits of a file (0600 ...); -1 when it is missing.
int fileMode(const QString &path);

// The keyboard as a person uses it: each call goes to the widget that has
// the keyboard focus of the active window (or to the widget given), as a
// key press and release.
void pressKey(int key, QWidget *target = nullptr);
void typeText(const QString &text, QWidget *target = nullptr);
// Shows the window and waits until it is the active window.
bool showActive(QWidget *window);

// The whole screen as a person sees it, once the windows had time to draw;
// off a real display (no X server), the window drawn by itself.
QImage photographScreen(QWidget *window);

// The widget drawn once the layouts a page switch or a resize asked for
// are done (a hidden window lays itself out when grabbed), as a screen's
// next paint has them.
QPixmap layOutAndGrab(QWidget *widget);

// Saves the widget as <build>/screenshots/<name>.png; false when it cannot.
bool saveScreenshot(QWidget *widget, const QString &name);
