#include "KVToolProxy.h"

#include "PropertyList.h"
#include "TRLocalizedString.h"

#include <QVariantMap>

QString KVToolProxy::addressOnlyArgument()
{
    const QVariantMap settings = PropertyList::readFile(TRLocalizedString(QStringLiteral("ProxySetting"))).toMap();
    const QString address = settings.value(QStringLiteral("ProxyAddress")).toString();
    if (!settings.value(QStringLiteral("ProxyEnable")).toBool() || address.isEmpty())
        return QStringLiteral("--proxy=");
    return QStringLiteral("--proxy=:@%1:%2").arg(address, settings.value(QStringLiteral("ProxyPort")).toString());
}
