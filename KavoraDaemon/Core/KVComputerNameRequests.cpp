#include "KavoraDaemon/Core/KVComputerNameRequests.h"

#include "KavoraDaemon/ClassicDriver/KVClassicDestination.h"
#include "KavoraDaemon/LocalDatabase/KVMultipleComputerState.h"

#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QFile>

namespace {

QVariantMap refusal(const QString &reason)
{
    return {{QStringLiteral("Status"), QStringLiteral("Failed")}, {QStringLiteral("Reason"), reason}};
}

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

QString getRemoteFolderName(const QString &typed)
{
    return KVClassicDestination::getRemoteFolderName(typed);
}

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
    const QVariant stored = PropertyList::readFile(path);
    // Every account of the machine has its entry there: a file that cannot
    // be read is not written over.
    if (QFile::exists(path) && stored.typeId() != QMetaType::QVariantMap)
        return answered(refusal(QStringLiteral("The computer names could not be read.")));
    QVariantMap state = stored.toMap();
    const auto succeeded = [&] {
        return answered({{QStringLiteral("Status"), QStringLiteral("Success")}, {QStringLiteral("Name"), storedName(state, account)}});
    };
    if (action == QLatin1String("Get"))
        return succeeded();
    if (action == QLatin1String("LocalBackupPath")) {
        const QString refused =
            KVMultipleComputerState::recordLocalBackupDrive(path, account, request.value(QStringLiteral("LocalBackupPath")).toString());
        if (!refused.isEmpty())
            return answered(refusal(refused));
        state = PropertyList::readFile(path).toMap();
        return succeeded();
    }
    if (action != QLatin1String("Save"))
        return answered(refusal(QStringLiteral("The request \"%1\" is unknown.").arg(action)));
    const QString typed = request.value(QStringLiteral("Name")).toString();
    if (typed.size() > kMaximumLength)
        return answered(refusal(QStringLiteral("A computer name has at most %1 characters.").arg(kMaximumLength)));
    if (deduplicated && !renameDevice)
        return answered(refusal(QStringLiteral("The computer name of a deduplicated account cannot be changed from this computer yet.")));
    const QString cleaned = getRemoteFolderName(typed);
    const QString name = cleaned.isEmpty() ? TRUtility::machineName() : cleaned;
    if (deduplicated)
        if (const QString refused = renameDevice(name); !refused.isEmpty())
            return answered(refusal(QStringLiteral("The storage service did not rename the device: %1").arg(refused)));
    // The file is read again for the write: while the service renamed the
    // device, other accounts' entries may have changed.
    QString reason;
    switch (KVMultipleComputerState::updateEntry(path, account, [&name](QVariantMap &entry, bool) {
        entry.insert(QStringLiteral("EnableMultipleMacBackupKey"), QStringLiteral("1"));
        entry.insert(QStringLiteral("MultipleMacFolderName"), name);
    }, &reason)) {
    case KVMultipleComputerState::Written::Unreadable:
        return answered(refusal(QStringLiteral("The computer names could not be read.")));
    case KVMultipleComputerState::Written::Failed:
        return answered(refusal(QStringLiteral("The computer name could not be written: %1").arg(reason)));
    case KVMultipleComputerState::Written::Yes:
        break;
    }
    state = PropertyList::readFile(path).toMap();
    return succeeded();
}

} // namespace KVComputerNameRequests
