#pragma once
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>

#include <sys/stat.h>
#include <sys/types.h>

// What the set store's worker last read from or wrote to each of the set's
// files, with the file's identity on the disk then. A set of 100,000 entries
// makes each of its files some megabytes of XML: an opening of the set
// window, its Save and the list's refresh after each read and compare the
// same files again, and parsing or writing out each took a tenth of a
// second or more. A file whose identity (inode, size, change and
// modification times) is as it was holds what it held: the value is taken
// from here. Every writer of these files (the daemon, the list, this store)
// replaces the file whole with a new one, which the next look sees and
// reads again. (A write into the same file, of the same length, within the
// same tick of the file system's clock as the memo's last look would go
// unseen; none of the set's writers writes so.)
// Worker only; the store drops it when it has been idle a while.
class BackupSetFileMemo
{
public:
    // The file's array or dictionary; empty when missing or unreadable.
    // `isDictionary` tells an empty dictionary from a file that holds none
    // (missing, corrupt, an array).
    QStringList readArray(const QString &path);
    QVariantMap readDictionary(const QString &path, bool *isDictionary = nullptr);
    // Whether a write waits until the disk holds the file. Either way a
    // reader at the same time sees the old file or the new one whole; after
    // a crash a file not waited for may be found empty or missing. The set
    // itself and what the daemon backs up from (the ordered set) wait; a
    // file the next save makes again from the set and the daemon measures
    // again (the sizes, their records) need not.
    enum class Sync { Wait, NoWait };
    // PropertyList::writeFileIfChanged, left out when the file is as this
    // memo last saw it and held the same value.
    bool writeIfChanged(const QString &path, const QStringList &value, bool *written = nullptr, QString *error = nullptr,
                        Sync sync = Sync::Wait);
    bool writeIfChanged(const QString &path, const QVariantMap &value, bool *written = nullptr, QString *error = nullptr,
                        Sync sync = Sync::Wait);
    void clear() { mEntries.clear(); }
    // Dropped and kept empty (the files are read and written as ever)
    // until woken: nothing that needs it has come for a while.
    void rest()
    {
        mEntries.clear();
        mResting = true;
    }
    void wake() { mResting = false; }
    // How many files the memo holds a value for.
    qsizetype size() const { return mEntries.size(); }
    // Called after each write (or its bytes found equal), before the memo
    // looks at what the name holds: tests replace the file there.
    void setAfterWrite(std::function<void(const QString &)> hook) { mAfterWrite = std::move(hook); }

private:
    struct Identity
    {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = -1;
        qint64 modified = 0;
        qint64 changed = 0;
        bool operator==(const Identity &) const = default;
    };
    struct Entry
    {
        Identity identity;
        QVariant value; // a QStringList or a QVariantMap
    };

    static bool identityOf(const QString &path, Identity *identity);
    static bool identityOf(const struct stat &status, Identity *identity);
    QVariant read(const QString &path, QMetaType::Type type, bool *holds);
    bool write(const QString &path, const QVariant &value, bool *written, QString *error, Sync sync);
    void keep(const QString &path, const Identity &identity, const QVariant &value);

    QHash<QString, Entry> mEntries;
    std::function<void(const QString &)> mAfterWrite;
    bool mResting = false;
};
