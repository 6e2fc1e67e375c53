/*
 * Answers "Get" and "Save" requests for one account's bandwidth limits, which lie in a preference
 * file as a dictionary under the account's name. answer() reads the whole file and picks the
 * account's entry; a save checks the new values, merges them into the entry and writes the whole
 * dictionary back. Limits may also stand at the file's top level, beside the accounts. Each reply
 * repeats the action asked for.
 */
#include "KavoraDaemon/Core/KVBandwidthSettingsRequests.h"

#include "CommonSources/Utility/BandwidthThrottleSettings.h"
#include "Platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

namespace Bandwidth = BandwidthThrottleSettings;

namespace {

// Shown when nothing is stored yet: the pane's defaults.
constexpr int kDefaultPlain = 100;
constexpr int kDefaultBusy = 25;
constexpr int kDefaultIdle = 100;

QVariantMap failed(const QString &reason)
{
    return {{QStringLiteral("Status"), QStringLiteral("Failed")}, {QStringLiteral("Reason"), reason}};
}

// The result has all four keys whatever the entry lacks. apply() also uses it as the state to
// compare with, so the defaults count as current values.
QVariantMap shown(const QVariantMap &entry)
{
    return {{Bandwidth::kEnableKey, entry.value(Bandwidth::kEnableKey).toBool()},
            {Bandwidth::kPlainKey, entry.value(Bandwidth::kPlainKey, kDefaultPlain).toInt()},
            {Bandwidth::kBusyKey, entry.value(Bandwidth::kBusyKey, kDefaultBusy).toInt()},
            {Bandwidth::kIdleKey, entry.value(Bandwidth::kIdleKey, kDefaultIdle).toInt()}};
}

std::optional<int> percent(const QVariant &value)
{
    bool number = false;
    // Going through a string accepts the number 50 and the text "50" alike; "50.5", an empty
    // value, 0 and 101 are refused.
    const int result = value.toString().toInt(&number);
    if (!number || result < 1 || result > 100)
        return std::nullopt;
    return result;
}

// The account's entry; an account without one starts from the limits of
// the top level, which served it until now (and only those).
QVariantMap accountEntry(const QVariantMap &all, const QString &account)
{
    if (all.value(account).typeId() == QMetaType::QVariantMap)
        return all.value(account).toMap();
    QVariantMap entry;
    // Limits missing at the top level stay missing in the entry, and shown() fills in the
    // defaults.
    for (const QString &key : {Bandwidth::kEnableKey, Bandwidth::kIdleKey, Bandwidth::kBusyKey, Bandwidth::kPlainKey})
        if (all.contains(key))
            entry.insert(key, all.value(key));
    return entry;
}

bool isAccountName(const QString &account)
{
    // Accounts and top-level limits share one dictionary: saving an account named like a limit's
    // key would replace that limit.
    return !account.isEmpty()
           && !QStringList{Bandwidth::kEnableKey, Bandwidth::kIdleKey, Bandwidth::kBusyKey, Bandwidth::kPlainKey}.contains(account);
}

// Applies the settings to the entry; false with *reason when a value is
// not a limit.
bool apply(QVariantMap &entry, const QVariantMap &settings, QString *reason, bool *changed)
{
    const bool enabled = settings.value(Bandwidth::kEnableKey).toBool();
    // Only the limits of the chosen mode are checked and stored. A save with the switch off needs
    // the plain limit alone and leaves the busy and idle ones in the entry as they were.
    const QStringList used = enabled ? QStringList{Bandwidth::kBusyKey, Bandwidth::kIdleKey} : QStringList{Bandwidth::kPlainKey};
    // Values are gathered first, so a bad second limit leaves the entry untouched.
    QVariantMap values;
    for (const QString &key : used) {
        const std::optional<int> value = percent(settings.value(key));
        if (!value) {
            *reason = QStringLiteral("The limit %1 is not a whole percentage from 1 to 100.").arg(settings.value(key).toString());
            return false;
        }
        values.insert(key, *value);
    }
    // Compared with what the user was shown: saving the plain default of 100 with the switch off
    // into an empty entry counts as unchanged, although the entry now holds the values.
    const QVariantMap before = shown(entry);
    *changed = before.value(Bandwidth::kEnableKey).toBool() != enabled;
    entry.insert(Bandwidth::kEnableKey, enabled);
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        *changed = *changed || before.value(it.key()).toInt() != it.value().toInt();
        entry.insert(it.key(), it.value());
    }
    return true;
}

} // namespace

namespace KVBandwidthSettingsRequests {

QVariantMap answer(const QVariantMap &request, const QString &account, const QString &preferencePath)
{
    const QString action = request.value(QStringLiteral("Action")).toString();
    const auto answered = [&action](QVariantMap result) {
        result.insert(QStringLiteral("Action"), action);
        return result;
    };
    if (!isAccountName(account))
        return answered(failed(QStringLiteral("The connection is not signed in to an account.")));
    const QVariant stored = PropertyList::readFile(preferencePath);
    // A preference file that cannot be read is left for its owner to mend:
    // writing over it would lose every other account's settings.
    if (QFile::exists(preferencePath) && stored.typeId() != QMetaType::QVariantMap)
        return answered(failed(QStringLiteral("The daemon's settings could not be read.")));
    // With no file there yet this is an empty map, and the first save creates the file's content
    // from it.
    QVariantMap all = stored.toMap();
    QVariantMap entry = accountEntry(all, account);
    // A "Get" writes nothing: limits taken over from the top level become the account's own only
    // with a save.
    if (action == QLatin1String("Get"))
        return answered({{QStringLiteral("Status"), QStringLiteral("Success")}, {QStringLiteral("Settings"), shown(entry)}});
    if (action != QLatin1String("Save"))
        return answered(failed(QStringLiteral("The request \"%1\" is unknown.").arg(action)));

    QString reason;
    bool changed = false;
    if (!apply(entry, request.value(QStringLiteral("Settings")).toMap(), &reason, &changed))
        return answered(failed(reason));
    // Only this account's entry is replaced; the other accounts and the top-level limits are
    // written back as they were read.
    all.insert(account, entry);
    QDir().mkpath(QFileInfo(preferencePath).path());
    if (!PropertyList::writeFile(preferencePath, all, &reason))
        return answered(failed(QStringLiteral("The daemon's settings could not be written: %1").arg(reason)));
    return answered({{QStringLiteral("Status"), QStringLiteral("Success")},
                     {QStringLiteral("Settings"), shown(entry)},
                     {QStringLiteral("Changed"), changed}});
}

} // namespace KVBandwidthSettingsRequests
