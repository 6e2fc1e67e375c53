#pragma once
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariantMap>

#include <optional>

// The sync engine's requests to the account web service: linking this
// computer to the account, unlinking it, and asking whether it is still
// linked, and the storage details of the sync account. The service's address and the extra certificate authority that TLS
// accepts besides the system store are the desktop user's application
// settings ("AccountServiceURL", "TrustedCertificateFile" of
// ~/.config/kavora/Kavora.plist); TLS is always verified, and the requests go
// through the proxy of the proxy settings file. Every request blocks the
// calling thread until the answer or the time-out.
class ScriptController
{
public:
    // settingsFile: the application settings; proxySettingsFile: the proxy
    // settings of the engine.
    ScriptController(const QString &settingsFile, const QString &proxySettingsFile, int timeoutMs);

    void linkComputer(const QString &user, const QString &password, const QString &systemName, const QString &systemID);
    void unlinkComputer(const QString &user, const QString &password, const QString &systemName,
                        const QString &systemID);
    // The service's answer as a dictionary ("message", "device_status" ...);
    // empty when there is no answer or it is no JSON object.
    QVariantMap getComputerStatus(const QString &user, const QString &password, const QString &systemID);
    // The sync account's storage details ("message", "stovasrvr",
    // "stovasrvrip", "stovawebsrvr" ...): the attributes of the reply's
    // first element that has any; empty without an answer.
    QVariantMap getAccountDetails(const QString &user, const QString &password);

    // Posts the form (values escaped) to the path on the service; the
    // reply's body, nothing (traced) when no answer came.
    std::optional<QByteArray> post(const QString &path, const QList<QPair<QString, QString>> &fields,
                                   QString *address) const;

private:
    QString mSettingsFile;
    QString mProxySettingsFile;
    int mTimeoutMs;
};
