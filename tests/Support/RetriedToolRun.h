#pragma once
#include "tests/Support/TempRoot.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStringList>

#include <sys/stat.h>
#include <unistd.h>

// A storage tool run by root for the profile "ann" (uid 65534) in a folder
// of hers, whose first run fails as a network failure does, so that the
// runner retries it. The argument file lies in a folder below that folder;
// each run records its user and its port option in the folder's
// "runs.txt"; with "lock" in the folder the first run also makes the
// argument file's folder unwritable for her, as she may at any moment. The
// failure goes to the error file an "--e=" argument names, as the storage
// tool's does, or else to standard error.
// Needs root: the caller skips otherwise.
class RetriedToolRun
{
public:
    explicit RetriedToolRun(TempRoot &root, const QString &folder) : mRoot(root), mFolder(folder)
    {
        ::chmod(QFile::encodeName(root.path()).constData(), 0755);
        root.writeFile(QStringLiteral("etc/passwd"), "ann:x:65534:65534::/home/ann:/bin/sh\n");
        mTool = root.writeFile(QStringLiteral("tool"),
                               "#!/bin/sh\n"
                               "for a in \"$@\"; do case \"$a\" in --utf8-cmd=*) args=${a#--utf8-cmd=};; esac; done\n"
                               "work=$(dirname \"$args\"); top=$(dirname \"$work\")\n"
                               "echo \"$(id -u) $(grep -e --port= \"$args\")\" >> \"$top/runs.txt\"\n"
                               "[ \"$(wc -l < \"$top/runs.txt\")\" -gt 1 ] && exit 0\n"
                               "[ -e \"$top/lock\" ] && chmod 0500 \"$work\"\n"
                               "err=$(sed -n 's/^--e=//p' \"$args\")\n"
                               "if [ -n \"$err\" ]; then exec 2>>\"$err\"; fi\n"
                               "echo 'kvstova: io timeout after 90 seconds -- exiting' >&2\n"
                               "exit 30\n");
        ::chmod(QFile::encodeName(mTool).constData(), 0755);
        root.writeFile(folder + QStringLiteral("/.keep"), "");
    }

    QString tool() const { return mTool; }
    QString folderPath() const { return mRoot.filePath(mFolder); }
    // Gives the folder (and what is in it, and its parent) to her; with
    // locked, the first run locks the argument file's folder.
    void handOver(bool locked) const
    {
        if (locked)
            mRoot.writeFile(mFolder + QStringLiteral("/lock"), "");
        const QString parent = mRoot.filePath(mFolder.section(QLatin1Char('/'), 0, -2));
        ::chown(QFile::encodeName(parent).constData(), 65534, 65534);
        ::chown(QFile::encodeName(folderPath()).constData(), 65534, 65534);
        for (QDirIterator it(folderPath(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
             it.hasNext();)
            ::lchown(QFile::encodeName(it.next()).constData(), 65534, 65534);
    }
    // "uid --port=..." of each run, in order.
    QStringList runs() const
    {
        QFile file(folderPath() + QStringLiteral("/runs.txt"));
        if (!file.open(QIODevice::ReadOnly))
            return {QStringLiteral("<no run>")};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // The owner of a file below the folder, or -1.
    long ownerOf(const QString &name) const
    {
        struct stat info = {};
        return ::lstat(QFile::encodeName(folderPath() + QLatin1Char('/') + name).constData(), &info) == 0 ? long(info.st_uid) : -1;
    }

private:
    TempRoot &mRoot;
    QString mFolder;
    QString mTool;
};
