#pragma once
#include <QVariantMap>

// Whether a scheduled backup gives way to the battery: the profile's
// settings switch it on ("batteryButtonStatus" 1) and give the threshold
// ("batteryPercent"); the battery gives way while its charge is at or
// below that and it is not full. A machine without a battery never does.
namespace KVLowBattery {

// settings: the account's entry of the profile's application defaults;
// source: the first power source (PowerEvents), empty without a battery.
bool isLow(const QVariantMap &settings, const QVariantMap &source);

} // namespace KVLowBattery
