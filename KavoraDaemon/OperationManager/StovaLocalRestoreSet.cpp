/*
 * Finds in a drive's database where the copies of the chosen files and folders lie. find holds the
 * profile's rights while it queries each file and then each folder, and take checks the rows of
 * each answer and adds them to the one Found. A file without rows only adds a line to missing,
 * while a failed query sets error and ends the search, leaving what was gathered until then.
 */
#include "KavoraDaemon/OperationManager/StovaLocalRestoreSet.h"

#include "Platform/KVProfileAccess.h"
#include "KavoraDaemon/OperationInputs/KavoraLocalRestoreDatabase.h"
#include "CommonSources/Utility/KVCollectionExtensions.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QDir>
#include <QFileInfo>
#include <QVariantMap>

namespace StovaLocalRestoreSet {

namespace {

bool plain(const QString &name)
{
    return TRUtility::isPlainName(name) && name != QLatin1String(".") && name != QLatin1String("..");
}

// A row becomes the place of its copy, unless a part of it could lead the
// engines out of the account's folder on the drive.
// path: the file's path as the drive names it, when the rows do not.
void take(const QVariantList &rows, Found &found, const QString &path = QString())
{
    for (const QVariant &item : rows) {
        const QVariantMap row = item.toMap();
        const QString computer = row.value(QStringLiteral("mpcName")).toString();
        const QString folder = row.value(QStringLiteral("folderID")).toString();
        const QString stored = row.value(QStringLiteral("encFilename")).toString();
        // Put together before the check, so that a refused row can still be named in missing.
        const QString place = QStringLiteral("/%1/%2/%3").arg(computer, folder, stored);
        if (!plain(computer) || !plain(folder) || !plain(stored)) {
            found.missing << QStringLiteral("%1: the drive's database names no plain place for it").arg(place);
            continue;
        }
        found.entries << place;
        // A file's own query passes its path; a folder's rows bring theirs in FileName.
        // "/PC/docs/a.txt" has three slashes and is kept without "PC"; "/PC" has one, so nothing
        // would be left and no path is stored.
        const QString named = QDir::cleanPath(path.isEmpty() ? row.value(QStringLiteral("FileName")).toString() : path);
        if (named.startsWith(QLatin1Char('/')) && named.count(QLatin1Char('/')) > 1)
            found.backedUpPaths.insert(place, KVCollectionExtensions::removeFirstPathComponent(named));
        // A missing or negative size counts as 0; cast to unsigned, -1 would become an enormous
        // total.
        found.bytes += quint64(qMax<qint64>(0, row.value(QStringLiteral("FileSize")).toLongLong()));
    }
}

} // namespace

Found find(const QString &databasePath, const QString &profile, const QStringList &files, const QStringList &folders)
{
    Found found;
    const std::shared_ptr<KavoraLocalRestoreDatabase> database = KavoraLocalRestoreDatabase::shared();
    if (!database) {
        found.error = QStringLiteral("The local backup database of the drive cannot be read");
        return found;
    }
    const KVProfileAccess access = KVProfileAccess::forUser(profile);
    const KVProfileAccess::Scope scope(access);
    if (!scope.isActive()) {
        found.error = access.refusalReason();
        return found;
    }
    const auto query = [&](int type, const QVariant &data, QVariantList *rows) {
        if (database->selectQueryLocalDatabase(databasePath, false, {{QStringLiteral("operationType"), type}, {QStringLiteral("data"), data}},
                                               rows, &found.error))
            return true;
        // A caller can tell failure by error alone, so a query that fails without a reason gets
        // one here.
        if (found.error.isEmpty())
            found.error = QStringLiteral("The local backup database %1 cannot be read").arg(databasePath);
        return false;
    };
    // Files one at a time: a file the database does not know is named.
    for (const QString &file : files) {
        const QFileInfo info(file);
        QVariantList rows;
        // The query takes folders with their names: "/PC/docs/a.txt" becomes {"/PC/docs":
        // ["a.txt"]}.
        if (!query(3, QVariantMap{{info.path(), QVariantList{info.fileName()}}}, &rows))
            return found;
        if (rows.isEmpty())
            found.missing << QStringLiteral("%1: not found on the drive").arg(file);
        take(rows, found, file);
    }
    for (const QString &folder : folders) {
        QVariantList rows;
        if (!query(5, folder, &rows))
            return found;
        take(rows, found);
    }
    // A file chosen by itself and again through its folder yields the same place twice.
    found.entries.removeDuplicates();
    return found;
}

} // namespace StovaLocalRestoreSet
