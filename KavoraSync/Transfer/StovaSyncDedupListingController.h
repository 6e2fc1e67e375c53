#pragma once
#include "KavoraSync/Transfer/User.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <functional>

// Copies the account's dedup records (path, checksum, version, repository
// number, soft-link flag, row id) from the server into the dedup checksum
// database: the storage tool's dedup search from the row id reached last
// time, read back in pieces of 30720 bytes, every record handed to the queue
// manager (which journals it), and the highest row id kept for the next run.
class StovaSyncDedupListingController
{
public:
    static constexpr qint64 kPieceBytes = 30720;

    struct Files
    {
        QString output;
        QString error;
        QString indexFile; // "deDupIndexFile.txt": the next start row id
    };

    void setExecutorPath(const QString &path) { mExecutorPath = path; }
    kavora::sync::User &userInfo() { return mUser; }
    void setFiles(const Files &files) { mFiles = files; }
    // Receives each record as {"file", "checksum", "version", "repoStoreNum",
    // "repoStoreFileVer", "blinkRepostore"}.
    void setRecordSink(std::function<void(const QVariantMap &)> sink) { mSink = std::move(sink); }

    // The start row id kept by the last run: 0 when missing or negative.
    static quint64 readRowId(const QString &indexFile);
    // Lists from the row id, hands the records on and writes the highest row
    // id seen (the start one when none is higher) to the index file; blocks.
    quint64 startDedupListingWithRowId(quint64 rowId);
    bool isDedupListingRunning() const { return mRunning; }

    // Reads an output file piece by piece; returns the highest row id seen.
    // A line cut by a piece's end is joined with its rest from the next
    // piece before it is decoded.
    quint64 readOutput(const QString &file, quint64 rowId);
    // UTF-8, or Mac OS Roman for bytes that are not UTF-8.
    static QString decodePiece(const QByteArray &bytes);

private:
    // False once the count line ends the output.
    bool processData(const QString &line, quint64 *rowId);

    QString mExecutorPath;
    kavora::sync::User mUser;
    Files mFiles;
    std::function<void(const QVariantMap &)> mSink;
    std::atomic<bool> mRunning{false};
};
