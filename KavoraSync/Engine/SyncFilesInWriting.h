#pragma once
#include <QHash>
#include <QString>
#include <QtGlobal>

// The large files of the sync folder that some program still has open for
// writing (a recording, a copy, a download written in place). An upload of
// such a file sends a part of it, which the other computers then fetch, and
// the whole file goes up and comes down again once its maker ends: two
// reads and writes of a large file on each side where one does. Its upload
// waits for the maker's close, whose notice brings the next pass.
//
// Whether the file is open for writing is asked of the kernel: a read lease
// is refused on a file anyone holds open for writing. Where a lease cannot
// be had for another reason (a file of another owner, a file system without
// leases) nothing is held, as before. A file written for longer than
// kLongestHoldMs (a log kept open) goes up as it is, and then as the pace of
// repeated uploads allows. Files under kCheckedFromBytes are not asked
// about: a part of one costs little to send, and its close follows soon.
//
// On the cycle's thread.
class SyncFilesInWriting
{
public:
    static constexpr qint64 kCheckedFromBytes = 1024 * 1024;
    static constexpr qint64 kLongestHoldMs = 60000;

    enum class Writing { No, Yes, Unknown };
    // Whether any process holds the file open for writing.
    static Writing openForWriting(const QString &fullPath);

    // Whether the upload of the file, of the size looked at now, waits for
    // its writer to end (nowMs: the steady clock's milliseconds, now when
    // not given). True leaves the file waiting for a later pass.
    bool holdsBack(const QString &fullPath, qint64 size, qint64 nowMs = -1);

private:
    // Drops the holds of files gone from their path (other than the one
    // looked at) once they are past the longest hold.
    void forgetGone(const QString &lookedAt, qint64 nowMs);

    // Path -> when its upload was first held back.
    QHash<QString, qint64> mHeldSince;
};
