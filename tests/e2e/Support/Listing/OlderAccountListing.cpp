/*
 * Reads and makes the listing databases by way of SqlDatabase, where a file is stored as a
 * Windows-style path below a computer folder. listsAll checks local paths against the stored ones:
 * it gathers the rows with listedPaths and turns each path into its stored shape with listedForm.
 */
#include "tests/e2e/Support/Listing/OlderAccountListing.h"

#include "CommonSources/SqlDatabase/SqlDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>

namespace OlderAccountListing {

QStringList listedPaths(const QString &folder)
{
    QStringList paths;
    QTemporaryDir copies;
    const QStringList names = QDir(folder).entryList({QStringLiteral("*.trt"), QStringLiteral("*.tr")}, QDir::Files);
    // A database that cannot be copied or opened is passed over, so an empty result does not prove
    // that the folder lists nothing.
    for (const QString &name : names) {
        const QString copy = copies.filePath(name);
        if (!QFile::copy(QDir(folder).filePath(name), copy))
            continue;
        SqlDatabase db;
        if (!db.open(copy))
            continue;
        const QString table = name.endsWith(QLatin1String(".trt")) ? QStringLiteral("FILE_TABLE_TEMP") : QStringLiteral("FILE_TABLE");
        for (const QVariantList &row : db.query(QStringLiteral("SELECT FILEPATH FROM %1").arg(table)))
            paths.append(row.value(0).toString());
    }
    return paths;
}

QString listedForm(QString path)
{
    // "/home/a/it's" becomes "\home\a\it''s".
    return path.replace(QLatin1Char('/'), QLatin1Char('\\')).replace(QLatin1String("'"), QLatin1String("''"));
}

bool listsAll(const QString &folder, const QStringList &paths)
{
    const QStringList listed = listedPaths(folder);
    return std::all_of(paths.begin(), paths.end(), [&](const QString &path) {
        // The computer's name is not compared: "\\PC\home\a.txt" lists "/home/a.txt" whatever PC
        // is. No paths at all gives true.
        return std::any_of(listed.begin(), listed.end(), [&](const QString &row) {
            return row.startsWith(QLatin1String("\\\\")) && row.endsWith(listedForm(path));
        });
    });
}

bool writeListing(const QString &file, const QString &computer, const QStringList &paths)
{
    if (!QDir().mkpath(QFileInfo(file).path()))
        return false;
    SqlDatabase db;
    // A file that already has a FILE_TABLE fails here.
    if (!db.open(file)
        || !db.exec(QStringLiteral("CREATE TABLE FILE_TABLE(FILEPATH char(1024) primary key,FILE_LMD char(256),FILE_SIZE __int64, "
                                   "ENC_METHOD char(3), ENC_PSWD char(300), FILE_OR_FOLDER bool, BKSET_LMD char(50), SYNC_DATE char(50))")))
        return false;
    // One transaction: a listing of many rows is written in a moment.
    if (!db.exec(QStringLiteral("BEGIN")))
        return false;
    // Nothing is put between computer and path, so each path must start with a slash: "PC" and
    // "/home/a.txt" give "\\PC\home\a.txt". FILEPATH is the primary key, so a path given twice
    // ends in false before the commit.
    for (const QString &path : paths)
        if (!db.exec(QStringLiteral("INSERT INTO FILE_TABLE (FILEPATH, FILE_SIZE) VALUES (?, 1)"),
                     {QStringLiteral("\\\\") + QString(computer + path).replace(QLatin1Char('/'), QLatin1Char('\\'))}))
            return false;
    return db.exec(QStringLiteral("COMMIT"));
}

} // namespace OlderAccountListing
