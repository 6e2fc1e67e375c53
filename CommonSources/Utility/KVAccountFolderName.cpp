#include "CommonSources/Utility/KVAccountFolderName.h"

#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QDir>
#include <QHash>
#include <QSet>

const QString KVAccountFolderName::kChannelAccountsRecord = QStringLiteral("ChannelAccounts.plist");
const QString KVAccountFolderName::kKeptAsideFolder = QStringLiteral(".KeptAside");
const QString KVAccountFolderName::kContinuousBackupStatusRecord = QStringLiteral("CDPbkpstat.plist");
const QString KVAccountFolderName::kRefusedPathRoot = QStringLiteral("/dev/null");
const QString KVAccountFolderName::kRefusedAccount = QStringLiteral("refused-account");

namespace {

const QString kPlaceholder = QStringLiteral("%@");
const QString kPlist = QStringLiteral(".plist");

// Every folder of root's state folder that holds accounts' folders (the
// state folder itself, the local-database folders), and each fixed name a
// path of the table puts in one of them: the daemon's, never an account's.
QStringList readOwnNames()
{
    const QHash<QString, QString> table = TRLocalizedStringResource::effectiveTable();
    const QString state = table.value(QStringLiteral("ApplicationRootFolderPath"));
    const QStringList inCode{KVAccountFolderName::kChannelAccountsRecord, KVAccountFolderName::kKeptAsideFolder,
                             KVAccountFolderName::kContinuousBackupStatusRecord};
    if (state.isEmpty())
        return inCode;
    QList<QStringList> below;
    for (const QString &value : table)
        if (value.startsWith(state + QLatin1Char('/')))
            below << value.mid(state.size() + 1).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QSet<QStringList> accountParents;
    for (const QStringList &segments : std::as_const(below)) {
        const qsizetype at = segments.indexOf(kPlaceholder);
        if (at >= 0)
            accountParents.insert(segments.mid(0, at));
    }
    // Kept as the table spells them, one of each whatever its case.
    QHash<QString, QString> names;
    for (const QStringList &segments : std::as_const(below))
        for (const QStringList &parent : std::as_const(accountParents)) {
            if (segments.size() <= parent.size() || segments.mid(0, parent.size()) != parent)
                continue;
            // A name that goes on with a value ("LDB_NEW%@") is followed by
            // a home folder, which begins with a slash: the folder the
            // daemon makes there is the part before it, nothing longer.
            const QString segment = segments.at(parent.size());
            const qsizetype placeholder = segment.indexOf(kPlaceholder);
            const QString name = placeholder < 0 ? segment : segment.left(placeholder);
            if (!name.isEmpty())
                names.insert(name.toLower(), name);
        }
    for (const QString &name : inCode)
        names.insert(name.toLower(), name);
    QStringList own = names.values();
    own.sort();
    return own;
}

const QStringList &ownNamesRead()
{
    static const QStringList own = readOwnNames();
    return own;
}

} // namespace

QStringList KVAccountFolderName::ownNames()
{
    return ownNamesRead();
}

QString KVAccountFolderName::refusal(const QString &account)
{
    if (!TRUtility::isPlainName(account))
        return QStringLiteral("the account name \"%1\" is not one plain path segment").arg(account);
    for (const QString &mine : ownNamesRead()) {
        // The per-user parts of a record lie beside it
        // ("CurrentJobs.<uid>.plist").
        const bool partOf = mine.endsWith(kPlist) && account.endsWith(kPlist, Qt::CaseInsensitive)
                            && account.startsWith(mine.left(mine.size() - kPlist.size()) + QLatin1Char('.'), Qt::CaseInsensitive);
        if (account.compare(mine, Qt::CaseInsensitive) == 0 || partOf)
            return QStringLiteral("the account name \"%1\" is also the name of the daemon's own \"%2\" in its state folder")
                .arg(account, mine);
    }
    return QString();
}

QString KVAccountFolderName::slotRefusal(const QString &argument)
{
    if (!argument.startsWith(QLatin1Char('/')))
        return refusal(argument);
    // A home folder as the password database gives it may end in a slash
    // or double one; it is filled cleaned. What would climb, or stop the
    // name at a NUL, is no home. Its first folder stands in the state
    // folder's own place, so it must not be one of the daemon's names
    // there ("/LDB" would be root's own folder).
    const QStringList segments = argument.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const bool climbs = segments.contains(QStringLiteral(".")) || segments.contains(QStringLiteral(".."));
    if (segments.isEmpty() || climbs || argument.contains(QChar(0)))
        return QStringLiteral("the folder \"%1\" in an account's place is not an absolute path of plain folders").arg(argument);
    const QString first = refusal(segments.first());
    if (!first.isEmpty())
        return QStringLiteral("the folder \"%1\" in an account's place begins in the daemon's own place: %2").arg(argument, first);
    return QString();
}

QString KVAccountFolderName::filledSlot(const QString &argument)
{
    return argument.startsWith(QLatin1Char('/')) ? QDir::cleanPath(argument) : argument;
}

qsizetype KVAccountFolderName::accountSlot(const QString &pattern)
{
    // Templates of a home or a volume begin with their placeholder.
    if (!pattern.startsWith(QLatin1Char('/')) || !pattern.contains(kPlaceholder))
        return -1;
    // The state folder as the look-ups give it, below the root prefix.
    const QString state = TRLocalizedString(QStringLiteral("ApplicationRootFolderPath"));
    if (state.isEmpty() || pattern.size() <= state.size() || !pattern.startsWith(state)
        || pattern.at(state.size()) != QLatin1Char('/'))
        return -1;
    qsizetype slot = 0;
    for (qsizetype at = pattern.indexOf(kPlaceholder); at >= 0; at = pattern.indexOf(kPlaceholder, at + kPlaceholder.size()), ++slot) {
        if (at <= state.size())
            continue;
        const qsizetype end = at + kPlaceholder.size();
        if (pattern.at(at - 1) == QLatin1Char('/') && (end == pattern.size() || pattern.at(end) == QLatin1Char('/')))
            return slot;
    }
    return -1;
}
