#pragma once
#include <QHash>
#include <QString>
#include <QVariantMap>

// The downloads of a run, written to disk before the tool starts on them.
// The run records what it fetched only when it ends (one journal for all of
// it): killed before that, the engine found each file the tool had put in
// place at its next start with no record, took it for the user's new file
// and sent it back to the account. What stands here tells the next start
// which server copy each file was fetched from, so that one holding that
// copy's content is recorded as synced instead.
//
// One file of the engine's support folder, replaced whole (never seen half
// written); the cycle's thread alone uses it.
class SyncFetchLedger
{
public:
    void setFile(const QString &file) { mFile = file; }

    // The listing items (relative path -> item) the run is about to fetch,
    // on disk when this returns true.
    bool begin(const QHash<QString, QVariantMap> &items);
    // The run's record is written: nothing is left to take back.
    void end();
    // What a run cut short left (empty when the last run ended, or the file
    // cannot be read).
    QHash<QString, QVariantMap> left() const;

private:
    QString mFile;
};
