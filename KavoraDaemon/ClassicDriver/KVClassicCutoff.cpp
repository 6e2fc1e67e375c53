#include "KavoraDaemon/ClassicDriver/KVClassicCutoff.h"

#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"

namespace KVClassicCutoff {

QDateTime cutoffFor(const QString &account)
{
    const QVariantMap settings =
        PropertyList::readFile(TRLocalizedPath(QStringLiteral("NotificationDetailsRootFilePath"), {account})).toMap();
    if (!settings.value(QStringLiteral("EnableCutoffTimeKey")).toBool())
        return {};
    return settings.value(QStringLiteral("CutoffTimeKey")).toDateTime().toLocalTime();
}

bool isDue(const QDateTime &cutoff, const QDateTime &now, const QDateTime &previousCheck)
{
    if (!cutoff.isValid())
        return false;
    const QTime at = cutoff.toLocalTime().time();
    const QTime time = now.toLocalTime().time();
    const int ahead = at.second() - time.second();
    if (at.hour() == time.hour() && at.minute() == time.minute() && ahead >= 0 && ahead <= 30)
        return true;
    // A clock set back since the previous check tells nothing of what passed.
    if (!previousCheck.isValid() || previousCheck >= now)
        return false;
    const QDateTime previous = previousCheck.toLocalTime();
    QDateTime passed(previous.date(), at);
    if (passed <= previous)
        passed = passed.addDays(1);
    return passed <= now.toLocalTime();
}

} // namespace KVClassicCutoff
