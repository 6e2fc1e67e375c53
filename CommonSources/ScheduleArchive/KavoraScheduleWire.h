#pragma once
#include "CommonSources/ScheduleArchive/KavoraScheduleItem.h"

#include <QString>
#include <QVariantMap>

#include <optional>

// A schedule as the scheduler page and the daemon exchange it on the command
// channel: the fields a person edits, the time as seconds since the epoch,
// and nothing that names an owner or holds a secret (the daemon fills the
// owner in from the connection).
namespace KavoraScheduleWire {

QVariantMap toWire(const KavoraScheduleItem &job);

// The edited fields of the map applied to job; nothing, with *reason set,
// when a value is not one a schedule may hold (an unknown kind or
// frequency, a weekday outside 0 to 6, a missing time, an address list
// with control characters or longer than 1024 characters).
std::optional<KavoraScheduleItem> applyWire(KavoraScheduleItem job, const QVariantMap &wire, QString *reason);

} // namespace KavoraScheduleWire
