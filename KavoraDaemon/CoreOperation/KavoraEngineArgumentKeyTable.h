#pragma once
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

// An engine argument table: argument key ("M..." key) -> one finished
// argument. Built once per operation (backups: KavoraBackupArgumentTable;
// restores: the restore manager) and extended per engine by the engine pool.
using KavoraEngineArguments = QMap<QString, QString>;

// The fixed map from an option's text (or template) to the key its finished
// form is stored under in an engine argument table. Every builder and
// consumer of such a table finds an option's key here, by the option's text.
//
// Five entries are not options of the storage tool: "cluPath" (the tool's
// path), "destination", "proxy", "userAtServer" and "restoreLocation".
class KavoraEngineArgumentKeyTable
{
public:
    KavoraEngineArgumentKeyTable() = delete;

    // The 42 rows, option text -> key, in their fixed order.
    static const QList<QPair<QString, QString>> &rows();
    // The key of an option text; empty for a text that is not in the table.
    static QString keyForOption(const QString &optionText);
};
