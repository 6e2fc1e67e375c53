/*
 * Turns the engine's state file into one kind and one sentence for the user. read finds the file
 * of a sync account, readFile parses it into a fresh value, and sentence words that value without
 * going back to the disk. The caller supplies the pause flag, which outranks whatever the file
 * says.
 */
#include "Kavora/DevarEreze/SyncEngineState.h"

#include "CommonSources/AppModels/KVAppUser.h"
#include "CommonSources/Utility/KVDisplayFormat.h"
#include "CommonSources/MonitorMessages/MonitorMessages.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QStringList>

SyncEngineState SyncEngineState::read(const QString &syncUser, bool paused)
{
    // Without a sync account no path is looked up: readFile takes the empty path as an empty file,
    // and the result is NotReported, or Paused when the flag is set.
    if (syncUser.isEmpty())
        return readFile(QString(), paused);
    return readFile(KVAppUser::homePath(QStringLiteral("InProcessState"), {syncUser}), paused);
}

SyncEngineState SyncEngineState::readFile(const QString &path, bool paused)
{
    SyncEngineState state;
    const QVariantMap file = path.isEmpty() ? QVariantMap() : PropertyList::readFile(path).toMap();
    state.mInProcess = file.value(QStringLiteral("InProcess")).toString() == QLatin1String("1");
    state.mLastSynced = QDateTime::fromString(file.value(QStringLiteral("LastSynced")).toString(), Qt::ISODate);
    const QStringList codes = file.value(QStringLiteral("Status")).toString().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The engine's failures, as against work that goes on.
    static const QStringList failures = {QStringLiteral("T1012"), QStringLiteral("T1017"), QStringLiteral("T1018"), QStringLiteral("T1019"),
                                         QStringLiteral("T1020"), QStringLiteral("T1021"), QStringLiteral("T1022")};
    QStringList texts;
    bool failing = false;
    for (const QString &code : codes) {
        failing = failing || failures.contains(code);
        QString text = MonitorMessages::textForID(code).trimmed();
        // sentence puts its own full stop after the joined texts, so the ones they bring are cut,
        // "..." included.
        while (text.endsWith(QLatin1Char('.')))
            text.chop(1);
        texts.append(text);
    }
    state.mWork = texts.join(QStringLiteral("; "));
    // The first match wins. "T1001" alone means UpToDate, "T1001" with "T1017" means Failing, and
    // "T1001" with a code outside the failure list means Syncing. With no codes the kind stays
    // NotReported.
    if (paused)
        state.mKind = Paused;
    else if (failing)
        state.mKind = Failing;
    else if (codes == QStringList{QStringLiteral("T1001")})
        state.mKind = UpToDate;
    else if (!codes.isEmpty())
        state.mKind = Syncing;
    return state;
}

QString SyncEngineState::sentence() const
{
    const QString last = mLastSynced.isValid()
        ? TRLocalizedString(QStringLiteral("Last synced %1.")).arg(KVDisplayFormat::dateTime(mLastSynced.toLocalTime()))
        : TRLocalizedString(QStringLiteral("Not synced yet."));
    switch (mKind) {
    case UpToDate:
        return TRLocalizedString(QStringLiteral("Up to date. %1")).arg(last);
    case Syncing:
        // Both texts go in with one call, so a "%2" inside the work text is not taken for a place
        // to fill.
        return TRLocalizedString(QStringLiteral("Syncing: %1. %2")).arg(mWork, last);
    case Paused:
        return TRLocalizedString(QStringLiteral("Paused from the status menu. %1")).arg(last);
    case Failing:
        return TRLocalizedString(QStringLiteral("Not syncing: %1. %2")).arg(mWork, last);
    case NotReported:
        break;
    }
    return TRLocalizedString(QStringLiteral("The sync engine has not reported yet."));
}
