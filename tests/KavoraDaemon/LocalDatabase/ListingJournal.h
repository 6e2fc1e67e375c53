/*
 * Creates the table in the database at the given path, then inserts the row structs one by one in
 * list order.
 */
#pragma once
// Writes a closed journal of listing changes (table FILE_TABLE_TEMP) for the
// listing-database tests.
#include "CommonSources/SqlDatabase/SqlDatabase.h"

#include <QList>
#include <QString>
#include <gtest/gtest.h>

struct ListingJournalRow
{
    QString operation;
    QString path;
    QString date;
    qint64 size = 0;
    bool folder = false;
};

// A failed ASSERT returns from this function only, so the calling test runs on unless it checks
// for fatal failures.
inline void writeListingJournal(const QString &path, const QList<ListingJournalRow> &rows)
{
    SqlDatabase db;
    ASSERT_TRUE(db.open(path));
    // A plain CREATE TABLE fails if the table exists, so each call needs a path without one.
    ASSERT_TRUE(db.exec(QStringLiteral("CREATE TABLE FILE_TABLE_TEMP(FILEPATH char(1024),FILE_LMD char(256),FILE_SIZE "
                                       "__int64, ENC_METHOD char(3), ENC_PSWD char(300), FILE_OR_FOLDER bool, "
                                       "OPERATION_TYPE char(32),BKSET_LMD char(50), SYNC_DATE char(50))")));
    // Values bind by position in column order, not struct order: operation comes last, after the
    // folder flag.
    for (const ListingJournalRow &row : rows)
        ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO FILE_TABLE_TEMP VALUES (?, ?, ?, 'NA', 'NA', ?, ?, NULL, NULL)"),
                            {row.path, row.date, row.size, row.folder, row.operation}));
}
