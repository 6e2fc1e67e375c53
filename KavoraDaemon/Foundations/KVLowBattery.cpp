#include "KavoraDaemon/Foundations/KVLowBattery.h"

#include "Platform/PowerEvents.h"

namespace KVLowBattery {

bool isLow(const QVariantMap &settings, const QVariantMap &source)
{
    if (settings.isEmpty() || settings.value(QStringLiteral("batteryButtonStatus")).toInt() != 1)
        return false;
    if (source.isEmpty() || !source.contains(PowerEvents::kCurrentCapacity) || source.contains(PowerEvents::kIsCharged))
        return false;
    return source.value(PowerEvents::kCurrentCapacity).toInt() <= settings.value(QStringLiteral("batteryPercent")).toInt();
}

} // namespace KVLowBattery
