/*
 * Keeps an account from getting a folder name that the daemon itself uses in its state folder. The
 * reserved names are derived from the path table at first use and then kept for the life of the
 * process. refusal() checks an account against them and returns the reason, or a null text when
 * the name may be used.
 */
#include "KavoraDaemon/Foundations/KVAccountFolderName.h"

#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QHash>
#include <QSet>

const QString KVAccountFolderName::kChannelAccountsRecord = QStringLiteral("ChannelAccounts.plist");
const QString KVAccountFolderName::kKeptAsideFolder = QStringLiteral(".KeptAside");
const QString KVAccountFolderName::kContinuousBackupStatusRecord = QStringLiteral("CDPbkpstat.plist");

namespace {

const QString kPlaceholder = QStringLiteral("%@");
const QString kPlist = QStringLiteral(".plist");

struct OwnNames
{
    QStringList names;
    QStringList prefixes;
};

// Every folder of root's state folder that holds accounts' folders (the
// state folder itself, the local-database folders), and each fixed name a
// path of the table puts in one of them: the daemon's, never an account's.
OwnNames readOwnNames()
{
    const QHash<QString, QString> table = TRLocalizedStringResource::effectiveTable();
    const QString state = table.value(QStringLiteral("ApplicationRootFolderPath"));
    // These three are reserved even when the table has no state folder.
    OwnNames own{{KVAccountFolderName::kChannelAccountsRecord, KVAccountFolderName::kKeptAsideFolder,
                  KVAccountFolderName::kContinuousBackupStatusRecord},
                 {}};
    if (state.isEmpty())
        return own;
    QList<QStringList> below;
    // The added slash keeps out a sibling: with state "/S", "/S/a" is taken and "/S2/a" is not.
    for (const QString &value : table)
        if (value.startsWith(state + QLatin1Char('/')))
            below << value.mid(state.size() + 1).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QSet<QStringList> accountParents;
    // A segment that is exactly the placeholder marks its parent as a holder of account folders:
    // "LDB/%@/x" yields the parent "LDB", and "%@/x" the state folder itself, an empty list. All
    // parents must be known before the next pass.
    for (const QStringList &segments : std::as_const(below)) {
        const qsizetype at = segments.indexOf(kPlaceholder);
        if (at >= 0)
            accountParents.insert(segments.mid(0, at));
    }
    // Kept as the table spells them, one of each whatever its case.
    QHash<QString, QString> names;
    QHash<QString, QString> prefixes;
    for (const QStringList &segments : std::as_const(below))
        for (const QStringList &parent : std::as_const(accountParents)) {
            // Skips paths that do not lie below this parent, including the parent itself.
            if (segments.size() <= parent.size() || segments.mid(0, parent.size()) != parent)
                continue;
            const QString name = segments.at(parent.size());
            // Under "LDB", the segment "Temp" becomes a name and "Temp%@" the prefix "Temp". One
            // that begins with the placeholder reserves nothing, as an empty prefix would refuse
            // every account.
            const qsizetype placeholder = name.indexOf(kPlaceholder);
            if (placeholder < 0)
                names.insert(name.toLower(), name);
            else if (placeholder > 0)
                prefixes.insert(name.left(placeholder).toLower(), name.left(placeholder));
        }
    for (const QString &name : std::as_const(own.names))
        names.insert(name.toLower(), name);
    own.names = names.values();
    own.prefixes = prefixes.values();
    // Hash order can differ between runs; sorting makes the name quoted in a refusal stable.
    own.names.sort();
    own.prefixes.sort();
    return own;
}

const OwnNames &ownNamesRead()
{
    static const OwnNames own = readOwnNames();
    return own;
}

} // namespace

QStringList KVAccountFolderName::ownNames()
{
    return ownNamesRead().names;
}

QStringList KVAccountFolderName::ownPrefixes()
{
    return ownNamesRead().prefixes;
}

QString KVAccountFolderName::refusal(const QString &account)
{
    // Comes first because the comparisons below assume a single path segment.
    if (!TRUtility::isPlainName(account))
        return QStringLiteral("the account name \"%1\" is not one plain path segment").arg(account);
    const OwnNames &own = ownNamesRead();
    for (const QString &mine : own.names) {
        // The per-user parts of a record lie beside it
        // ("CurrentJobs.<uid>.plist").
        const bool partOf = mine.endsWith(kPlist) && account.endsWith(kPlist, Qt::CaseInsensitive)
                            && account.startsWith(mine.left(mine.size() - kPlist.size()) + QLatin1Char('.'), Qt::CaseInsensitive);
        if (account.compare(mine, Qt::CaseInsensitive) == 0 || partOf)
            return QStringLiteral("the account name \"%1\" is also the name of the daemon's own \"%2\" in its state folder")
                .arg(account, mine);
    }
    for (const QString &prefix : own.prefixes)
        if (account.startsWith(prefix, Qt::CaseInsensitive))
            return QStringLiteral("the account name \"%1\" begins as the daemon's own folders \"%2...\" in its state folder")
                .arg(account, prefix);
    return QString();
}
