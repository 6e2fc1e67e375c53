/*
 * Builds the two kinds of open request as nested maps and checks a received one against the same
 * rules. Both builders test their value first and return an empty map when it fails; isValid
 * repeats those tests on what arrives, so the receiver need not rely on the sender having made
 * them.
 */
#include "CommonSources/Utility/KVOpenWindowRequest.h"

#include <QStringList>

namespace {

bool isSafeUrl(const QUrl &url)
{
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

bool isSafePath(const QString &path)
{
    // Compares whole components, so "/a/../b" is refused and "/a/b..c" passes; a zero character
    // would end the path early in a C string.
    return path.startsWith(QLatin1Char('/')) && !path.split(QLatin1Char('/')).contains(QStringLiteral(".."))
           && !path.contains(QChar(0));
}

QVariantMap request(const char *type, const char *kind, const char *key, const QString &value)
{
    return {{QStringLiteral("type"), QLatin1String(type)},
            {QStringLiteral("data"), QVariantMap{{QStringLiteral("request"), QLatin1String(kind)},
                                                 {QLatin1String(key), value}}}};
}

} // namespace

QVariantMap KVOpenWindowRequest::upgradeMessage(const QUrl &url)
{
    if (!isSafeUrl(url))
        return {};
    return request("OpenWindowforUpgrade", "openURL", "url", url.toString(QUrl::FullyEncoded));
}

QVariantMap KVOpenWindowRequest::viewFileMessage(const QString &path)
{
    if (!isSafePath(path))
        return {};
    return request("OpenWindowToViewFile", "openFile", "path", path);
}

bool KVOpenWindowRequest::isValid(const QVariantMap &message)
{
    const QString type = message.value(QStringLiteral("type")).toString();
    const QVariantMap data = message.value(QStringLiteral("data")).toMap();
    const QString kind = data.value(QStringLiteral("request")).toString();
    // The count of two leaves room for the request kind and its one value, so an extra key makes
    // the message invalid.
    if (type == QLatin1String("OpenWindowforUpgrade"))
        return kind == QLatin1String("openURL") && data.size() == 2
               && isSafeUrl(QUrl(data.value(QStringLiteral("url")).toString(), QUrl::StrictMode));
    if (type == QLatin1String("OpenWindowToViewFile"))
        return kind == QLatin1String("openFile") && data.size() == 2
               && isSafePath(data.value(QStringLiteral("path")).toString());
    return false;
}
