#pragma once
#include <QString>
#include <QVariantMap>

// Whether a configured HTTP proxy leaves the TLS connection to the web
// services alone, asked before account data is sent. Without a proxy the
// answer is yes at once; with one, a ping whose certificate chain must end
// at the pinned root goes through it, and its success white-lists the
// proxy's address and port ("WhitelistedProxySetting") until they change.
// No state of its own: any thread may ask; two first checks at once both
// ping and both write the white list.
class DomainResponseHandler
{
public:
    DomainResponseHandler() = delete;

    static bool isValidResponse() { return isValidResponseWithWhiteList(true); }
    // With useWhiteList false the ping runs whatever the settings say.
    static bool isValidResponseWithWhiteList(bool useWhiteList);
    // The settings file of the path key; empty when it cannot be read.
    static QVariantMap getProxySettings(const QString &key);
    static bool writeProxySettingsIntoPlistFile(const QString &key, const QVariantMap &settings);
    // True when the white list's address and port equal the settings'.
    static bool isProxyWhiteListed(const QVariantMap &settings);
    static bool isCertificateMatchingUsingURLSession();
};
