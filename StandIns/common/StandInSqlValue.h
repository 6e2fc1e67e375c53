#pragma once
#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3_stmt;

// A value bound to a statement for one run of it: a number, or text kept as
// UTF-8 while the statement runs, so that SQLite reads it in place instead
// of copying it.
class StandInSqlValue
{
public:
    // The text is not copied: the caller's string outlives the statement's run.
    StandInSqlValue(const std::string &text) : mText(text), mIsText(true) {}
    StandInSqlValue(int64_t number) : mNumber(number) {}
    StandInSqlValue(int number) : mNumber(number) {}

    // Binds the value to the parameter; it must outlive the statement's run.
    bool bindTo(sqlite3_stmt *statement, int index) const;

private:
    std::string_view mText;
    int64_t mNumber = 0;
    bool mIsText = false;
};
