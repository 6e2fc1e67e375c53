#pragma once
#include <QtGlobal>

#include <sys/statvfs.h>

// The two checks of a set holding "/" compare the used space of the root's
// file system with the size the programs give it, less a sparse excluded
// file. The file must stand out above what other writers do to the disk
// while the check runs, yet stay below a third of the used space, or the
// figure would be held at 0 and prove nothing: a fresh machine's root may
// hold only a few GiB.
namespace RootSizeCheck {

inline qint64 usedSpaceOfRoot()
{
    struct statvfs info {};
    return ::statvfs("/", &info) == 0 ? qint64(info.f_blocks - info.f_bfree) * qint64(info.f_frsize) : qint64(-1);
}

struct Sizes
{
    qint64 excluded = 0; // the sparse file's length
    qint64 slack = 0;    // what the disk may move by meanwhile
};

// Zero sizes when the root holds too little for any sound check.
inline Sizes forThisDisk()
{
    constexpr qint64 kGiB = qint64(1) << 30;
    const qint64 used = usedSpaceOfRoot();
    if (used < 3 * kGiB)
        return {};
    const qint64 excluded = qMin(20 * kGiB, used / 3);
    return {excluded, qMin(2 * kGiB, excluded / 4)};
}

} // namespace RootSizeCheck
