#include "KavoraDaemon/FileDatabase/KVDatabaseComparator.h"

#include "KavoraDaemon/FileDatabase/DataBaseController.h"
#include "KavoraDaemon/FileDatabase/KVDatabaseKey.h"
#include "KavoraDaemon/FileDatabase/KVStoredForms.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"

#include <QFileInfo>

void KVDatabaseComparator::SetUserName(const QString &userName, const QString &profileName)
{
    mUserName = userName;
    mProfileName = profileName;
}

QString KVDatabaseComparator::mainFilePath() const
{
    const QString folder = DataBaseController::databaseFolderFor(mProfileName, mUserName, true);
    return folder.isEmpty() ? QString() : KVStoredForms::standardPath(folder + QStringLiteral("/%1.tr").arg(mUserName));
}

QString KVDatabaseComparator::copyFilePath() const
{
    const QString folder = DataBaseController::databaseFolderFor(mProfileName, mUserName, true);
    return folder.isEmpty() ? QString() : KVStoredForms::standardPath(folder + QStringLiteral("/%1copy.tr").arg(mUserName));
}

QList<QVariantMap> KVDatabaseComparator::compareClientServerDataBaseWithPath(const QString &, const QString &,
                                                                             QString *error) const
{
    const QString first = mainFilePath();
    const QString second = copyFilePath();
    // Attaching a missing file would make an empty one.
    for (const QString &file : {first, second}) {
        if (!QFileInfo(file).isFile()) {
            if (error)
                *error = QStringLiteral("%1 is missing").arg(file);
            return {};
        }
    }
    SqlDatabase db;
    const QByteArray key = KVDatabaseKey::databaseKey();
    // The paths and the key are bound, never written into the statement;
    // the first read of each file shows whether it opens with the key.
    if (!db.open(QStringLiteral(":memory:"), error)
        || !db.attach(second, QStringLiteral("secondDb"), error, key)
        || !db.attach(first, QStringLiteral("firstDb"), error, key)
        || !db.exec(QStringLiteral("SELECT count(*) FROM secondDb.sqlite_master"), {}, error)
        || !db.exec(QStringLiteral("SELECT count(*) FROM firstDb.sqlite_master"), {}, error))
        return {};
    static const QStringList kColumns = {QStringLiteral("NAME"),       QStringLiteral("FILE_LMD"),
                                         QStringLiteral("FILE_SIZE"),  QStringLiteral("HASH_VALUE"),
                                         QStringLiteral("SEEK_ID"),    QStringLiteral("FULLPATHSEEK_ID")};
    QList<QVariantMap> common;
    QString failure;
    const QList<QVariantList> rows = db.query(QStringLiteral(
             "SELECT firstTable.NAME, firstTable.FILE_LMD, firstTable.FILE_SIZE, firstTable.HASH_VALUE, "
             "firstTable.SEEK_ID, firstTable.FULLPATHSEEK_ID FROM firstDb.trfile firstTable "
             "INNER JOIN secondDb.trfile secondTable ON firstTable.NAME = secondTable.NAME"),
        {}, &failure);
    if (!failure.isEmpty()) {
        if (error)
            *error = failure;
        return {};
    }
    for (const QVariantList &row : rows) {
        QVariantMap entry;
        for (int i = 0; i < kColumns.size(); ++i)
            entry.insert(kColumns.at(i), row.value(i).toString());
        common.append(entry);
    }
    return common;
}
