/*
 * Answers one request map with one result map, reading or changing the name kept per account in
 * the multiple-computer state file. The account is checked first, then the action, and refusals
 * and successes alike pass through one lambda that echoes the action back. Changes go through
 * KVMultipleComputerState, which hands back the state from which the answered name is read. For a
 * deduplicated account the device is renamed first, and the file is changed only once that went
 * through.
 */
#include "KavoraDaemon/Core/KVComputerNameRequests.h"

#include "KavoraDaemon/LocalDatabase/KVMultipleComputerState.h"

#include "CommonSources/Utility/TRUtility.h"

namespace {

QVariantMap refusal(const QString &reason)
{
    return {{QStringLiteral("Status"), QStringLiteral("Failed")}, {QStringLiteral("Reason"), reason}};
}

// The stored name counts only while the entry's flag is "1"; with another flag, or an empty name,
// the machine's name is given. An account without an entry ends there too, since its lookups yield
// an empty map and empty strings.
QString storedName(const QVariantMap &state, const QString &account)
{
    const QVariantMap entry = state.value(account).toMap();
    const QString name = entry.value(QStringLiteral("MultipleMacFolderName")).toString();
    return entry.value(QStringLiteral("EnableMultipleMacBackupKey")).toString() == QLatin1String("1") && !name.isEmpty()
               ? name
               : TRUtility::machineName();
}

} // namespace

namespace KVComputerNameRequests {

QVariantMap answer(const QVariantMap &request, const QString &account, bool deduplicated, const QString &path,
                   const std::function<QString(const QString &name)> &renameDevice)
{
    const QString action = request.value(QStringLiteral("Action")).toString();
    const auto answered = [&action](QVariantMap result) {
        result.insert(QStringLiteral("Action"), action);
        return result;
    };
    if (account.isEmpty())
        return answered(refusal(QStringLiteral("The connection is not signed in to an account.")));
    // Takes the name from the state it is handed, so a save reports the cleaned name that was
    // stored and not the text that was typed.
    const auto succeeded = [&](const QVariantMap &state) {
        return answered({{QStringLiteral("Status"), QStringLiteral("Success")}, {QStringLiteral("Name"), storedName(state, account)}});
    };
    if (action == QLatin1String("Get")) {
        const std::optional<QVariantMap> state = KVMultipleComputerState::read(path);
        return state ? succeeded(*state) : answered(refusal(KVMultipleComputerState::kUnreadable));
    }
    if (action == QLatin1String("LocalBackupPath")) {
        // Only a mounted volume, by its name, as the dashboard's choice of
        // the drive: the record names no folder of the asker's choosing.
        const QString drive = request.value(QStringLiteral("LocalBackupPath")).toString();
        QVariantMap state;
        if (const QString refused = KVMultipleComputerState::recordLocalBackupDrive(path, account, drive, &state); !refused.isEmpty())
            return answered(refusal(refused));
        return succeeded(state);
    }
    if (action != QLatin1String("Save"))
        return answered(refusal(QStringLiteral("The request \"%1\" is unknown.").arg(action)));
    const QString typed = request.value(QStringLiteral("Name")).toString();
    // Measured in UTF-16 units on the text as typed, before any cleaning: 65 letters are refused
    // even if the cleaning would have left fewer.
    if (typed.size() > kMaximumLength)
        return answered(refusal(QStringLiteral("A computer name has at most %1 characters.").arg(kMaximumLength)));
    // The default argument is an empty function, which tests false. Refusing here keeps the file
    // from holding a name that the device was never given.
    if (deduplicated && !renameDevice)
        return answered(refusal(QStringLiteral("The computer name of a deduplicated account cannot be changed from this computer yet.")));
    const QString cleaned = KVMultipleComputerState::getRemoteFolderName(typed);
    const QString name = cleaned.isEmpty() ? TRUtility::machineName() : cleaned;
    if (deduplicated) {
        // The device is not renamed to a name that could not be kept.
        if (!KVMultipleComputerState::read(path))
            return answered(refusal(KVMultipleComputerState::kUnreadable));
        // An empty answer means the device was renamed; other text is the reason, and the file
        // then stays untouched.
        if (const QString refused = renameDevice(name); !refused.isEmpty())
            return answered(refusal(QStringLiteral("The storage service did not rename the device: %1").arg(refused)));
    }
    // Read after the storage service's answer: what the others recorded
    // while it was awaited stays.
    QVariantMap state;
    const QString refused = KVMultipleComputerState::change(
        path,
        [&account, &name](QVariantMap &stored) {
            // Taken out, changed and put back, so the entry's other keys and the other accounts'
            // entries stay. A new account starts from an empty map.
            QVariantMap entry = stored.value(account).toMap();
            entry.insert(QStringLiteral("EnableMultipleMacBackupKey"), QStringLiteral("1"));
            entry.insert(QStringLiteral("MultipleMacFolderName"), name);
            stored.insert(account, entry);
            return QString();
        },
        QStringLiteral("The computer name could not be written: %1"), &state);
    if (!refused.isEmpty())
        return answered(refusal(refused));
    return succeeded(state);
}

} // namespace KVComputerNameRequests
