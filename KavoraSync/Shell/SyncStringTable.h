#pragma once
#include <QString>
#include <QVariantMap>

// The sync engine's string table "SyncLocalizable" (a property list shipped
// inside the program): paths, file names and names of notifications by key.
// Path values are templates for SupportFilePaths.
class SyncStringTable
{
public:
    SyncStringTable() = delete;

    // The value of the key; the key itself when the table has none, the
    // empty text for an empty key.
    static QString value(const QString &key);
    // The whole table, read once.
    static QVariantMap table();
};
