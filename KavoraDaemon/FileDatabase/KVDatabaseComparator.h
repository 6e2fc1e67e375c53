#pragma once
#include <QList>
#include <QString>
#include <QVariantMap>

// Lists the files two file databases of one account have in common: the
// profile's main file "<account>.tr" and its copy "<account>copy.tr" in the
// folder of the deduplicating layout. Run by hand through the
// KavoraDatabaseCompare tool; nothing in the daemon needs it.
class KVDatabaseComparator
{
public:
    void SetUserName(const QString &userName, const QString &profileName);
    // One map per file row of the main file whose name is also in the copy
    // (one per match), with the keys "NAME", "FILE_LMD", "FILE_SIZE",
    // "HASH_VALUE", "SEEK_ID" and "FULLPATHSEEK_ID", each value the column's
    // text. Empty when either file is missing or cannot be read, which
    // error then says. The two paths are not used: the files follow from
    // the names.
    QList<QVariantMap> compareClientServerDataBaseWithPath(const QString &clientPath = QString(),
                                                           const QString &serverPath = QString(),
                                                           QString *error = nullptr) const;
    QString mainFilePath() const;
    QString copyFilePath() const;

private:
    QString mProfileName;
    QString mUserName;
};
