#include "KavoraDaemon/ClassicDriver/KVClassicCutoff.h"

#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QTimeZone>

#include <utility>

namespace KVClassicCutoff {

QDateTime cutoffFor(const QString &account)
{
    const QVariantMap settings =
        PropertyList::readFile(TRLocalizedPath(QStringLiteral("NotificationDetailsRootFilePath"), {account})).toMap();
    if (!settings.value(QStringLiteral("EnableCutoffTimeKey")).toBool())
        return {};
    return settings.value(QStringLiteral("CutoffTimeKey")).toDateTime().toLocalTime();
}

namespace {

// The moment the time of day comes on the day. One the clock skips that
// day comes when the clock skips past it: the transition that follows the
// same time a day before.
QDateTime comesOn(const QDate &day, const QTime &at)
{
    const QDateTime moment(day, at);
    if (moment.isValid())
        return moment;
    return QTimeZone::systemTimeZone().nextTransition(QDateTime(day.addDays(-1), at)).atUtc.toLocalTime();
}

} // namespace

bool isDue(const QDateTime &cutoff, const QDateTime &now, const QDateTime &previousCheck)
{
    if (!cutoff.isValid())
        return false;
    const QTime at = cutoff.toLocalTime().time();
    const QTime time = now.toLocalTime().time();
    const int ahead = at.second() - time.second();
    if (at.hour() == time.hour() && at.minute() == time.minute() && ahead >= 0 && ahead <= 30)
        return true;
    if (!previousCheck.isValid())
        return false;
    // The first moment after the previous check at which the cut-off's time
    // of day came; the comparisons are of instants.
    const QDate day = previousCheck.toLocalTime().date();
    QDateTime passed = comesOn(day, at);
    if (!passed.isValid() || passed <= previousCheck)
        passed = comesOn(day.addDays(1), at);
    return passed.isValid() && passed <= now;
}

bool Checks::isDue(const QDateTime &cutoff, const QDateTime &now)
{
    return KVClassicCutoff::isDue(cutoff, now, std::exchange(mPrevious, now));
}

} // namespace KVClassicCutoff
