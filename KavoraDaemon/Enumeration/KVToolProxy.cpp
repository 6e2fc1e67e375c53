/*
 * Reads the proxy settings property list and has ProxySettingRules turn it into the storage tool's
 * option, without credentials.
 */
#include "KavoraDaemon/Enumeration/KVToolProxy.h"

#include "Platform/PropertyList.h"
#include "CommonSources/Utility/ProxySettingRules.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QVariantMap>

QString KVToolProxy::addressOnlyArgument()
{
    return ProxySettingRules::toolArgument(
        PropertyList::readFile(TRLocalizedString(QStringLiteral("ProxySetting"))).toMap(), false);
}
