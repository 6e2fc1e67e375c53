#include "KavoraDaemon/FileDatabase/KVFolderRows.h"

#include "KavoraDaemon/FileDatabase/KVStoredForms.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"

namespace {

const QString kLookup = QStringLiteral("SELECT dirid FROM trFolder WHERE NAME = ?");
const QString kLookupForComputer = QStringLiteral("SELECT dirid FROM trFolder WHERE NAME = ? AND MPC_NAME = ?");
const QString kInsert = QStringLiteral("INSERT INTO trFolder (NAME, FILE_LMD, FILE_SIZE,LEVEL_NO) VALUES(?,?,?,?)");
const QString kInsertForDedup =
    QStringLiteral("INSERT INTO trFolder (NAME, FILE_LMD, FILE_SIZE,LEVEL_NO,SEEK_ID) VALUES(?,?,?,?,?)");
const QString kInsertForComputer = QStringLiteral(
    "INSERT INTO trFolder (NAME, FILE_LMD, FILE_SIZE,LEVEL_NO,SEEK_ID,MPC_NAME) VALUES(?,?,?,?,?,?)");

QString lastDirid(const QList<QVariantList> &rows)
{
    if (rows.isEmpty())
        return QString();
    return rows.last().value(0).toString();
}

} // namespace

QString KVFolderRows::fetchDirid(SqlDatabase &db, const QString &folderPath)
{
    return lastDirid(db.query(kLookup, {KVStoredForms::quotedFolder(folderPath)}));
}

QString KVFolderRows::fetchDiridForComputer(SqlDatabase &db, const QString &folderPath, const QString &mpcName)
{
    return lastDirid(db.query(kLookupForComputer, {KVStoredForms::quotedFolder(folderPath), mpcName}));
}

int KVFolderRows::insertChain(SqlDatabase &db, const QString &folderPath)
{
    return walk(db, folderPath, kInsert, {});
}

int KVFolderRows::insertChainForDedup(SqlDatabase &db, const QString &folderPath)
{
    return walk(db, folderPath, kInsertForDedup, {QString()});
}

int KVFolderRows::insertChainForComputer(SqlDatabase &db, const QString &folderPath, const QString &mpcName)
{
    return walk(db, folderPath, kInsertForComputer, {QString(), mpcName});
}

bool KVFolderRows::isBusyCode(int code)
{
    return code == 5 || code == 6 || code == 14;
}

int KVFolderRows::walk(SqlDatabase &db, const QString &folderPath, const QString &sql, const QVariantList &tail)
{
    QString folder = KVStoredForms::standardPath(folderPath);
    while (!folder.isEmpty() && folder != QLatin1String("/")) {
        const KVStoredForms::FolderAttributes attributes = KVStoredForms::folderAttributes(folder);
        QVariantList values{KVStoredForms::quotedFolder(folder), attributes.dateText, attributes.size,
                            QStringLiteral("0")};
        values.append(tail);
        if (!db.exec(sql, values))
            return db.lastErrorCode();
        folder = KVStoredForms::parentPath(folder);
    }
    return 0;
}
