/*
 * Plants one kind of file after another at a single name in a user's home and checks what
 * ProfileText::read returns and how it words a refusal. The user exists only in the passwd and
 * group files written under the TempRoot, from which KVProfileAccess::forUser takes her ids. Reads
 * run on a thread of their own, so that one stuck on a pipe fails the test instead of hanging it.
 */
#include "Platform/KVProfileAccess.h"
#include "Platform/ProfileText.h"
#include "tests/Support/PipeReaders.h"
#include "tests/Support/QtPrinters.h"
#include "tests/Support/TempRoot.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>

#include <sys/stat.h>
#include <unistd.h>

// The short text files her programs keep for the daemon (the drive of her
// local backups, a restore folder) lie in her home: root reads them with
// her rights, and only as a plain file of one name within the bound, so
// that whatever she puts at the name neither leads root to another file nor
// holds its thread nor fills its memory.
TEST(ProfileText, OnlyAShortPlainFileOfHersIsReadWithHerRights)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "taking a user's rights needs root";
    TempRoot root;
    ::chmod(QFile::encodeName(root.path()).constData(), 0755);
    root.writeFile(QStringLiteral("etc/passwd"), "ann:x:4242:4242::/home/ann:/bin/sh\n");
    root.writeFile(QStringLiteral("etc/group"), "ann:x:4242:\n");
    const QString home = root.filePath(QStringLiteral("home/ann"));
    ASSERT_TRUE(QDir().mkpath(home));
    ASSERT_EQ(::chown(QFile::encodeName(home).constData(), 4242, 4242), 0);
    // Owned by root but readable by all, so her rights would allow reading it; the link cases
    // below must be refused for being links.
    const QString shared = root.writeFile(QStringLiteral("etc/shared"), "/etc/shared's text");
    ::chmod(QFile::encodeName(shared).constData(), 0644);
    const QString name = home + QStringLiteral("/DestinationDrive.txt");
    // The file is written as root and then handed to her, so that its owner is never the ground
    // for a refusal.
    const auto hers = [&](const QByteArray &text) {
        root.writeFile(QStringLiteral("home/ann/DestinationDrive.txt"), text);
        ::chown(QFile::encodeName(name).constData(), 4242, 4242);
    };
    // Text and refusal are separate answers: a missing file gives empty text and no refusal, while
    // a file that is there but not acceptable gives empty text and the reason.
    const struct
    {
        const char *what;
        std::function<void()> plant;
        QString text;
        const char *refusal; // nullptr: none
    } cases[] = {
        {"her plain file", [&] { hers("/media/ann/disk\n"); }, QStringLiteral("/media/ann/disk\n"), nullptr},
        {"no file", [] {}, QString(), nullptr},
        {"a link to a file she may read", [&] { QFile::link(shared, name); }, QString(), "Too many levels of symbolic links"},
        {"a hard link to it", [&] { ::link(QFile::encodeName(shared).constData(), QFile::encodeName(name).constData()); },
         QString(), "Operation not permitted"},
        {"a file only root may read",
         [&] {
             // Root itself could read this file, so "Permission denied" shows that the read was
             // done with her rights.
             root.writeFile(QStringLiteral("home/ann/DestinationDrive.txt"), "root's");
             ::chmod(QFile::encodeName(name).constData(), 0600);
         },
         QString(), "Permission denied"},
        {"a pipe", [&] { ::mkfifo(QFile::encodeName(name).constData(), 0644); }, QString(), "Operation not permitted"},
        {"a sparse file",
         [&] {
             // An empty file stretched to 1 GiB takes up hardly any disk space but would fill that
             // much memory if it were read whole.
             hers({});
             ::truncate(QFile::encodeName(name).constData(), qint64(1) << 30);
         },
         QString(), "larger than 64 KiB"},
        {"a file past the bound", [&] { hers(QByteArray(ProfileText::kShortTextBytes + 1, 'x')); }, QString(), "larger than 64 KiB"},
    };
    const KVProfileAccess ann = KVProfileAccess::forUser(QStringLiteral("ann"));
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.what);
        // Clears away the previous case's file, link or pipe; writing with a link still in place
        // could reach the shared file.
        QFile::remove(name);
        entry.plant();
        // A value the read has to overwrite: if it left the string alone on success, the
        // comparison with an empty string would fail.
        QString refusal = QStringLiteral("unset");
        // Opening a pipe for reading normally waits for a writer, and none ever comes here. A
        // future from std::async also waits for its thread when destroyed, so the check below is
        // given the pipe's name along with the time limit.
        auto read = std::async(std::launch::async, [&] { return ProfileText::read(ann, name, ProfileText::kShortTextBytes, &refusal); });
        ASSERT_TRUE(endedWithoutWaitingOnPipes(read, {name}, std::chrono::seconds(30))) << "the read waited on a pipe";
        EXPECT_EQ(read.get(), entry.text);
        if (entry.refusal)
            EXPECT_TRUE(refusal.contains(QLatin1String(entry.refusal), Qt::CaseInsensitive)) << qPrintable(refusal);
        else
            EXPECT_EQ(refusal, QString());
    }
    QString refusal;
    // A user who is not in the passwd file gets the same empty text, with a refusal that says so.
    EXPECT_EQ(ProfileText::read(KVProfileAccess::forUser(QStringLiteral("nobody-here")), name, 64, &refusal), QString());
    EXPECT_TRUE(refusal.contains(QLatin1String("unknown"))) << qPrintable(refusal);
}
