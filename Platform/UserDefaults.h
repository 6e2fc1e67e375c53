#pragma once
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <mutex>

// A small store of named settings kept in a property-list file, written
// through (atomically) on every change.
//
// standardUserDefaults() is the running program's own store:
// ~/.config/kavora/<application name>.plist of the process's user, the home
// folder taken from the user database (so below the root prefix), fixed at
// first use.
class UserDefaults
{
public:
    static UserDefaults *standardUserDefaults();

    // A store over the given file; an unreadable or corrupt file starts empty
    // (and stays untouched until the first change).
    explicit UserDefaults(const QString &path);

    QString path() const { return mPath; }
    QVariant value(const QString &key) const;
    QVariantMap dictionary() const;
    // Set or remove a value and write the file; false (with the value kept in
    // memory) when the file cannot be written.
    bool setValue(const QString &key, const QVariant &value, QString *error = nullptr);
    bool remove(const QString &key, QString *error = nullptr);

private:
    bool save(QString *error);

    const QString mPath;
    mutable std::mutex mMutex;
    QVariantMap mValues;
};
