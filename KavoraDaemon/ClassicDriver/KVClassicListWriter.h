#pragma once
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <thread>

// The list-file writer of a classic run: walks the profile's set (with the
// profile's rights, the account's exclusion rules applied) on a thread of
// its own and writes the numbered list files as they fill, so that the
// engines start on the first lists while the walk goes on and a very large
// set never holds the daemon's main thread.
//
// The files found go in turn to two lists, one for each engine, so both
// have work even when the set is small; a list is written when it holds
// pathsPerList files, and whatever is left when the walk ends.
class KVClassicListWriter : public QObject
{
    Q_OBJECT
public:
    // folder is the run's work folder, handed to the profile's user; the
    // lists are written there with that user's rights.
    KVClassicListWriter(QString folder, int pathsPerList, QObject *parent = nullptr);
    // Ends the walk and waits for its thread.
    ~KVClassicListWriter() override;

    void start(const QString &accountUser, const QString &profile, const QStringList &backupSet);
    // The walk ends at its next file; walkEnded still comes.
    void stop();

signals:
    // A list is ready for an engine: its path, its files and their bytes.
    // Emitted from the walk's thread.
    void listWritten(const QString &path, int files, quint64 bytes);
    // The walk is over: the entries the rules or the walk left out, the
    // entries of the set that are not there, and why the walk could not run
    // or a list could not be written (empty when all went well). Emitted
    // from the walk's thread, after its last listWritten.
    void walkEnded(int excluded, const QStringList &missing, const QString &error);

private:
    void walk(const QString &accountUser, const QString &profile, const QStringList &backupSet);

    QString mFolder;
    int mPathsPerList;
    std::atomic<bool> mStop{false};
    std::thread mThread;
};
