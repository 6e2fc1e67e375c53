/*
 * Looks up each given file in a file database by folder name, file name, size and date, and sorts
 * the files into reusable records and paths without one. search turns a path into its stored
 * forms, drops rows with missing values, lets isReusable judge the rest by account type and shapes
 * the accepted ones with foundRecord. Nothing is written, and no state is kept between calls.
 */
#include "KavoraDaemon/FileDatabase/KVSameFileSearch.h"

#include "KavoraDaemon/FileDatabase/KVStoredForms.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"

#include <QVariantList>

#include <algorithm>

namespace {

// One indexed look-up per file (folder name, then file name within the
// folder), so a batch costs no full scan of the table.
const QString kSameFileRows = QStringLiteral(
    "SELECT trfile.HASH_VALUE, trfile.EXCLUDED, trfile.CONSIDERED, trfile.SEEK_ID, trfile.FULLPATHSEEK_ID, "
    "trfile.BACKUP_STATUS, trfolder.SEEK_ID, trfile.FILE_LMD, trfile.FILE_SIZE, trfolder.NAME, trfile.NAME "
    "FROM trfile INNER JOIN trfolder ON trfile.DIRID = trfolder.DIRID "
    "WHERE trfolder.NAME = ? AND trfile.NAME = ? AND trfile.FILE_SIZE = ? AND trfile.FILE_LMD = ?");

// Checksums the tool gives no real value for: "NA" and very short texts.
bool isPlaceholderChecksum(const QString &checksum)
{
    // "na" and "abcd" both count as placeholders; a text needs five characters to pass as a real
    // checksum.
    return checksum.compare(QLatin1String("NA"), Qt::CaseInsensitive) == 0 || checksum.size() <= 4;
}

// Sizes the tool never checksums: empty files and files outside its window.
bool isOutsideChecksumWindow(const QString &sizeText)
{
    if (sizeText == QLatin1String("0"))
        return true;
    bool ok = false;
    const qint64 size = sizeText.toLongLong(&ok);
    // Sizes from 1048577 to 4294967294 lie inside the window, both ends included, so 1048576 is
    // outside. A size text that is no number counts as inside.
    return ok && (size > 4294967294LL || size < 1048577LL);
}

QVariantMap foundRecord(const QVariantList &row)
{
    // A row with status "0" is reported as CONSIDERED "1" whatever it stores; other rows carry
    // their own value.
    const QString backupStatus = row.at(5).toString();
    return {{QStringLiteral("IS_FOUND"), true},
            {QStringLiteral("CHECKSUM_FILENAME"), KVStoredForms::fullPath(row.at(9).toString(), row.at(10).toString())},
            {QStringLiteral("CHECKSUM_FILELMD"), row.at(7).toString()},
            {QStringLiteral("CHECKSUM_FILESIZE"), row.at(8).toString()},
            {QStringLiteral("CHECKSUM_VALUE"), row.at(0).toString()},
            {QStringLiteral("CHECKSUM_FILESEEKID"), row.at(3).toString()},
            {QStringLiteral("CHECKSUM_FULLPATHSEEKID"), row.at(4).toString()},
            {QStringLiteral("CHECKSUM_FOLDERSEEKID"), row.at(6).toString()},
            {QStringLiteral("CONSIDERED"), backupStatus == QLatin1String("0") ? QStringLiteral("1") : row.at(2).toString()},
            {QStringLiteral("IS_EXCLUDED"), row.at(1).toString()},
            {QStringLiteral("BACKUP_STATUS"), backupStatus},
            {QStringLiteral("CDP_CONSIDERED"), QStringLiteral("0")},
            {QStringLiteral("LINK_CONSIDERED"), QStringLiteral("0")}};
}

} // namespace

bool KVSameFileSearch::isReusable(const StoredRow &row, int accountType)
{
    if (row.folderSeekId.isEmpty())
        return false;
    if (accountType == 1) {
        if (row.checksum.isEmpty())
            return false;
        // A placeholder is accepted just where no real checksum can be expected: "NA" on a file of
        // 500 bytes is reusable, on one of 2000000 bytes it is not.
        return !isPlaceholderChecksum(row.checksum) || isOutsideChecksumWindow(row.size);
    }
    if (accountType == 2)
        return !row.fileSeekId.isEmpty() && !row.checksum.isEmpty() && !row.fullPathSeekId.isEmpty()
               && row.considered == QLatin1String("1");
    // Other account types need no more than the folder seek id tested above.
    return true;
}

QVariantMap KVSameFileSearch::search(SqlDatabase &db, const FileFacts &files, int accountType)
{
    QVariantList matching;
    QStringList notMatching;
    for (auto file = files.cbegin(); file != files.cend(); ++file) {
        const QString path = KVStoredForms::standardPath(file.key());
        // The stored names include their quotes, so /home/ann/a.txt is looked up as '/home/ann/'
        // and 'a.txt'.
        const QList<QVariantList> rows =
            db.query(kSameFileRows, {KVStoredForms::quotedParentFolder(path), KVStoredForms::quotedName(path),
                                     file.value().first, file.value().second});
        bool found = false;
        // The last four columns cannot be NULL here, since the WHERE clause compares each of them
        // with "=". One path may add several records, one for each row that passes.
        for (const QVariantList &row : rows) {
            // Every value the record carries must be stored.
            if (std::any_of(row.cbegin(), row.cbegin() + 7, [](const QVariant &value) { return value.isNull(); }))
                continue;
            // The fields are filled by position and their order differs from that of the SELECT
            // list, so a change to either must be matched here.
            const StoredRow stored{row.at(0).toString(), row.at(8).toString(), row.at(3).toString(),
                                   row.at(6).toString(), row.at(4).toString(), row.at(2).toString()};
            if (!isReusable(stored, accountType))
                continue;
            matching.append(foundRecord(row));
            found = true;
        }
        // The path goes back as the caller wrote it, not in its standard form.
        if (!found)
            notMatching.append(file.key());
    }
    QVariantMap result{{QStringLiteral("matchingRecords"), matching}};
    if (!notMatching.isEmpty())
        result.insert(QStringLiteral("notMatchingRecords"), notMatching);
    return result;
}
