#pragma once
#include <QByteArray>
#include <QString>

#include <functional>
#include <utility>

#include <sys/types.h>

// The file operations of a program on a tree whose names come from outside
// it (the sync folder, whose names the server lists). Each one is made
// relative to a descriptor of the tree's top, opened by its path at the
// call: the folders on the way are opened beneath it (openat2 with
// RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS, else a walk with O_NOFOLLOW), and
// the last step is a renameat, unlinkat, mkdirat or linkat from the folder
// descriptor so reached. Neither a name nor a link inside the tree leads
// out: a link on the way makes the operation fail (ELOOP, EXDEV), and a
// link at the last step is renamed or removed itself, never followed.
//
// Relative paths are taken from the top ("/a/b" or "a/b"); "" and "/" name
// the top itself. The top's own path may hold links (a system's /home).
class BeneathFolder
{
public:
    explicit BeneathFolder(QString top) : mTop(std::move(top)) {}

    QString top() const { return mTop; }
    void setTop(const QString &top) { mTop = top; }

    // A descriptor of the folder at the relative path (O_PATH; the caller
    // closes it), or -1 with errno set.
    int openFolder(const QString &relative) const;
    // Makes the folder and the missing ones above it (mode 0777 less the
    // umask, as a plain mkdir would); true when it is a folder now.
    bool makeFolders(const QString &relative) const;
    // Renames an entry to another place of the tree; the new place's
    // folder must exist. An entry at the new name is replaced, as rename does.
    bool rename(const QString &from, const QString &to) const;
    // A second name for a file (a hard link; a link at from is linked itself).
    bool link(const QString &from, const QString &to) const;
    // Brings a file the program holds by its own path (its work folder, a
    // copy it set aside) to a place of the tree: moved there, or with
    // keepSource given a second name there, copied where no link can be made.
    bool bringIn(const QString &path, const QString &to, bool keepSource) const;
    // Removes a file (or a link itself), or an empty folder.
    bool removeFile(const QString &relative) const;
    bool removeFolder(const QString &relative) const;
    // Whether an entry is at the path (a link counts, and is not followed).
    bool exists(const QString &relative) const;
    // Whether a file may be written at the path by a program that opens it
    // by its path: every folder on the way is a real folder beneath the top
    // and the entry itself is no link. Missing folders count as such
    // (makeFolders makes them the same way).
    bool isPlainWay(const QString &relative) const;
    // The same for the folders above the entry alone (the entry may be a link).
    bool hasPlainFolders(const QString &relative) const;

    // Where the kernel has no openat2, the folders are walked one by one
    // with O_NOFOLLOW; tests take that way on any kernel.
    static void setWalkOnlyForTests(bool walk);

private:
    bool plainWay(const QString &relative, bool withEntry) const;
    // Opens the parent folder of a path and gives the last name.
    int openParent(const QString &relative, QByteArray *name) const;
    // Calls an *at call of two entries from their folders' descriptors.
    bool betweenFolders(const QString &from, const QString &to,
                        const std::function<int(int, const char *, int, const char *)> &call) const;

    QString mTop;
};
