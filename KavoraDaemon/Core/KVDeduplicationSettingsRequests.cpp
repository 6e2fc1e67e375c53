/*
 * Answers the reading and saving of an account's deduplication choice, kept in a property list
 * whose mere existence means that the account may deduplicate. A request passes the account check
 * and the readability check before its action is looked at. Only a save writes, and it needs the
 * file to be there already. The two stored keys are written as opposites, and the answer tells
 * whether deduplication itself was switched.
 */
#include "KavoraDaemon/Core/KVDeduplicationSettingsRequests.h"

#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QFile>

namespace {

QVariantMap deduplicationRefused(const QString &reason)
{
    return {{QStringLiteral("Status"), QStringLiteral("Failed")}, {QStringLiteral("Reason"), reason}};
}

// An absent "deduplicationEnabled" counts as on, as the sign-in wrote it.
QVariantMap dedupChoice(const QVariantMap &stored, bool allowed)
{
    // The keys are read separately here, so a file holding neither gives OptimizeCpu false and
    // deduplication on.
    return {{QStringLiteral("Allowed"), allowed},
            {QStringLiteral("OptimizeCpu"), stored.value(QStringLiteral("OptimizeCpu")).toBool()},
            {QStringLiteral("deduplicationEnabled"), stored.value(QStringLiteral("deduplicationEnabled"), true).toBool()}};
}

} // namespace

namespace KVDeduplicationSettingsRequests {

QString settingsPath(const QString &account)
{
    return TRUtility::isPlainName(account) ? TRLocalizedPath(QStringLiteral("DeduplicationSettingFilePath"), {account}) : QString();
}

QVariantMap answer(const QVariantMap &request, const QString &account, const QString &path)
{
    const QString action = request.value(QStringLiteral("Action")).toString();
    const auto answered = [&action](QVariantMap result) {
        result.insert(QStringLiteral("Action"), action);
        return result;
    };
    if (account.isEmpty() || path.isEmpty())
        return answered(deduplicationRefused(QStringLiteral("The connection is not signed in to an account.")));
    // An absent file passes the type check below and counts as an empty map, so "Get" still
    // succeeds, with "Allowed" false.
    const bool allowed = QFile::exists(path);
    const QVariant stored = PropertyList::readFile(path);
    // A file that cannot be read is left as it is: it may be mended, not lost.
    if (allowed && stored.typeId() != QMetaType::QVariantMap)
        return answered(deduplicationRefused(QStringLiteral("The deduplication settings could not be read.")));
    QVariantMap settings = stored.toMap();
    const QVariantMap before = dedupChoice(settings, allowed);
    const auto succeeded = [&answered](QVariantMap values) {
        values.insert(QStringLiteral("Status"), QStringLiteral("Success"));
        return answered(values);
    };
    if (action == QLatin1String("Get"))
        return succeeded(before);
    if (action != QLatin1String("Save"))
        return answered(deduplicationRefused(QStringLiteral("The request \"%1\" is unknown.").arg(action)));
    // Writing a new file here would by itself make the account count as allowed, so a save stops
    // before that.
    if (!allowed)
        return answered(deduplicationRefused(QStringLiteral("Deduplication is not available for this account.")));
    const QVariant optimize = request.value(QStringLiteral("OptimizeCpu"));
    // The type is tested because toBool would turn a missing value into false, and that would
    // switch deduplication on unasked. The text "true" is refused as well.
    if (optimize.typeId() != QMetaType::Bool)
        return answered(deduplicationRefused(QStringLiteral("The deduplication choice is missing.")));
    settings.insert(QStringLiteral("OptimizeCpu"), optimize.toBool());
    settings.insert(QStringLiteral("deduplicationEnabled"), !optimize.toBool());
    QString reason;
    if (!PropertyList::writeFile(path, settings, &reason))
        return answered(deduplicationRefused(QStringLiteral("The deduplication settings could not be written: %1").arg(reason)));
    QVariantMap after = dedupChoice(settings, true);
    // Only the switch itself counts. With deduplication stored as on, saving OptimizeCpu true
    // gives true, and saving it once more gives false. A file with neither key, saved with
    // OptimizeCpu false, gives false although it was rewritten, since an absent key already
    // counted as on.
    after.insert(QStringLiteral("Changed"), after.value(QStringLiteral("deduplicationEnabled")) != before.value(QStringLiteral("deduplicationEnabled")));
    return succeeded(after);
}

} // namespace KVDeduplicationSettingsRequests
