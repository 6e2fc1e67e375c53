#include "KVToolProxy.h"

#include "PropertyList.h"
#include "ProxySettingRules.h"
#include "TRLocalizedString.h"

#include <QVariantMap>

QString KVToolProxy::addressOnlyArgument()
{
    return ProxySettingRules::toolArgument(
        PropertyList::readFile(TRLocalizedString(QStringLiteral("ProxySetting"))).toMap(), false);
}
