#pragma once
#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <optional>

// The account's quota as the application last showed it, kept in the
// user's own folder so that the monitor's popup shows the same figures
// instead of an older count of another source. Sizes in bytes; a total of 0
// is an account without a storage limit.
struct KVShownQuota
{
    double usedBytes = 0;
    double totalBytes = 0;
    QDateTime shownAt;

    bool isUnlimited() const { return totalBytes <= 0; }

    // One text for every window: "4.57 MB of 10 GB used", "Quota: 10 GB"
    // while nothing is used, "4.57 MB used, no storage limit" and "Quota: no
    // storage limit" without a limit. Sizes in the units of every page.
    static QString usageText(double usedBytes, double totalBytes);

    // The record of the figures {"usedquota", "totalquota"} (bytes; below
    // nought counts as nought) shown at that moment.
    static KVShownQuota fromFigures(const QVariantMap &figures, const QDateTime &shownAt);

    static QString path(const QString &home, const QString &account);
    static bool write(const QString &home, const QString &account, const KVShownQuota &quota);
    static std::optional<KVShownQuota> read(const QString &home, const QString &account);
};
