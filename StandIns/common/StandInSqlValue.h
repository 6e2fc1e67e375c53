#pragma once
#include <QByteArray>
#include <QString>

struct sqlite3_stmt;

// A value bound to a statement for one run of it: a number, or text kept as
// UTF-8 while the statement runs, so that SQLite reads it in place instead
// of copying it.
class StandInSqlValue
{
public:
    StandInSqlValue(const QString &text) : mText(text.toUtf8()), mIsText(true) {}
    StandInSqlValue(qint64 number) : mNumber(number) {}
    StandInSqlValue(int number) : mNumber(number) {}

    // Binds the value to the parameter; it must outlive the statement's run.
    bool bindTo(sqlite3_stmt *statement, int index) const;

private:
    QByteArray mText;
    qint64 mNumber = 0;
    bool mIsText = false;
};
