/*
 * Keeps an account's quota figures in a property list and words such figures for display.
 * fromFigures builds a record from a map, write stores one and read brings it back, both finding
 * the file through path. An empty path, for a home or account it refuses, makes write return false
 * and read return nothing.
 */
#include "CommonSources/Utility/KVShownQuota.h"

#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

QString sizeText(double bytes)
{
    // Converting a negative double to an unsigned integer has no defined result, so such a figure
    // is raised to zero first.
    return TRUtility::formatedFileSizeAsString(QVariant::fromValue(quint64(std::max(0.0, bytes))));
}

} // namespace

QString KVShownQuota::usageText(double usedBytes, double totalBytes)
{
    const bool used = usedBytes > 0;
    // A total of zero or less means no limit, so there is no total to show beside the used size.
    if (totalBytes <= 0)
        return used ? TRLocalizedString(QStringLiteral("%1 used, no storage limit")).arg(sizeText(usedBytes))
                    : TRLocalizedString(QStringLiteral("Quota: no storage limit"));
    return used ? TRLocalizedString(QStringLiteral("%1 of %2 used")).arg(sizeText(usedBytes), sizeText(totalBytes))
                : TRLocalizedString(QStringLiteral("Quota: %1")).arg(sizeText(totalBytes));
}

QString KVShownQuota::path(const QString &home, const QString &account)
{
    // The account has to be a single path component: a slash would add a level, and the test for a
    // leading dot also refuses "..".
    if (home.isEmpty() || account.isEmpty() || account.contains(QLatin1Char('/')) || account.startsWith(QLatin1Char('.')))
        return QString();
    return QDir::cleanPath(TRLocalizedPath(QStringLiteral("ShownQuotaFilePath"), {home, account}));
}

KVShownQuota KVShownQuota::fromFigures(const QVariantMap &figures, const QDateTime &shownAt)
{
    KVShownQuota record;
    // A missing figure converts to 0, so an absent total counts as no limit.
    record.usedBytes = std::max(0.0, figures.value(QStringLiteral("usedquota")).toDouble());
    record.totalBytes = std::max(0.0, figures.value(QStringLiteral("totalquota")).toDouble());
    record.shownAt = shownAt;
    return record;
}

bool KVShownQuota::write(const QString &home, const QString &account, const KVShownQuota &quota)
{
    const QString file = path(home, account);
    if (file.isEmpty() || !QDir().mkpath(QFileInfo(file).path()))
        return false;
    return PropertyList::writeFile(file, QVariantMap{{QStringLiteral("usedquota"), quota.usedBytes},
                                                     {QStringLiteral("totalquota"), quota.totalBytes},
                                                     {QStringLiteral("shownAt"), quota.shownAt}});
}

std::optional<KVShownQuota> KVShownQuota::read(const QString &home, const QString &account)
{
    const QString file = path(home, account);
    if (file.isEmpty())
        return std::nullopt;
    const QVariantMap record = PropertyList::readFile(file).toMap();
    bool usedRead = false;
    bool totalRead = false;
    KVShownQuota quota;
    quota.usedBytes = record.value(QStringLiteral("usedquota")).toDouble(&usedRead);
    quota.totalBytes = record.value(QStringLiteral("totalquota")).toDouble(&totalRead);
    quota.shownAt = record.value(QStringLiteral("shownAt")).toDateTime();
    // Unlike in fromFigures, a missing figure is not taken as zero: it voids the record, as an
    // invalid time does. Content that is no map becomes an empty one and ends here too.
    if (!usedRead || !totalRead || quota.usedBytes < 0 || !quota.shownAt.isValid())
        return std::nullopt;
    return quota;
}
