#pragma once
#include <QString>

#include <initializer_list>
#include <vector>

// A table that turns a numeric application-file id into a path: each id
// names a key of the key resource whose value is a template, the run-time
// values put into its "%@" placeholders in order, and whether the result is
// standardized (tilde, ".", "//", ".." of absolute paths, trailing "/").
class KVPathTable
{
public:
    // What fills a placeholder: the table's home folder, account user name
    // or destination drive, or a placeholder text kept for the caller.
    enum Argument { Home, Account, Drive, KeepObject, KeepLong, KeepInt };

    struct Entry
    {
        int id;
        const char *key; // nullptr: an id without a file
        std::vector<Argument> arguments;
        bool standardize;
    };

    struct Values
    {
        QString home;
        QString account;
        QString drive;
    };

    // Entries must be listed in id order from 0 without gaps.
    KVPathTable(std::initializer_list<Entry> entries);

    int size() const { return int(mEntries.size()); }
    const Entry &entry(int id) const { return mEntries.at(size_t(id)); }

    // The path of the id: the empty text for an id outside the table or
    // without a key, and for an id that needs a home folder or a drive that
    // values lack (such a path would otherwise land at the system's root).
    QString path(int id, const Values &values) const;

private:
    std::vector<Entry> mEntries;
};
