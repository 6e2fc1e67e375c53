#include "CommonSources/StovaLib/StovaArgumentFile.h"

#include "tests/Support/TempRoot.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>

#include <gtest/gtest.h>

#include <ctime>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// One argument a line: an argument with a line break in it (a server or
// account name from a user's login details, a search text) would add an
// argument of that user's choosing, so the file is not written at all.
TEST(StovaArgumentFile, AnArgumentWithALineBreakIsRefusedAndNothingIsWritten)
{
    TempRoot root;
    const QString path = root.filePath(QStringLiteral("ArgData.txt"));
    QString error;
    ASSERT_TRUE(StovaArgumentFile::write({QStringLiteral("--xml-output"), QStringLiteral("a b@host::home/")}, path, &error))
        << error.toStdString();
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("--xml-output\na b@host::home/"));

    for (const char *injected : {"acc@host\n--rsh=sh -c id::home/", "acc@host\r--rsh=sh::home/"}) {
        const QString other = root.filePath(QStringLiteral("Injected.txt"));
        error.clear();
        EXPECT_FALSE(StovaArgumentFile::write({QStringLiteral("--xml-output"), QString::fromUtf8(injected)}, other, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(QFile::exists(other));
    }
}

// Both the daemon and the engine trace the tool's command line: no secret
// option reaches a trace in any of its forms, and the rest stays in order.
TEST(StovaArgumentFile, TheTracedCommandLineLeavesOutEverySecretOption)
{
    const struct
    {
        const char *what;
        QString argument;
    } secrets[] = {
        {"password file", QStringLiteral("--password-file=/op/PWD")},
        {"private key", QStringLiteral("--pvt-key=/op/KEY")},
        {"empty private key", QStringLiteral("--pvt-key=")},
        {"proxy with credentials", QStringLiteral("--proxy=bob:s3cret@10.0.0.1:3128")},
        {"proxy with an empty user", QStringLiteral("--proxy=:s3cret@10.0.0.1:3128")},
        {"proxy without credentials", QStringLiteral("--proxy=10.0.0.1:3128")},
    };
    for (const auto &secret : secrets) {
        const QStringList line{QStringLiteral("/tool"), QStringLiteral("--xml-output"), secret.argument,
                               QStringLiteral("--files-from=/op/Source A"), QStringLiteral("acc@host::home/")};
        EXPECT_EQ(StovaArgumentFile::traceText(line), QStringLiteral("/tool --xml-output --files-from=/op/Source A acc@host::home/"))
            << secret.what;
    }
    // An option that only begins like one is shown.
    EXPECT_EQ(StovaArgumentFile::traceText({QStringLiteral("--proxyless"), QStringLiteral("/home/alice/--proxy=x")}),
              QStringLiteral("--proxyless /home/alice/--proxy=x"));
}

namespace {
void age(const QString &path, time_t seconds)
{
    const struct timespec times[2] = {{::time(nullptr) - seconds, 0}, {::time(nullptr) - seconds, 0}};
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW);
}
} // namespace

// A crashed run's file (the proxy password in it) is swept by her next
// runner; a live run's (locked), a fresh one, one of another name, a link
// and another user's stay.
TEST(StovaArgumentFile, TheSweepRemovesOnlyHerStaleRunFiles)
{
    TempRoot root;
    const QString crashed = root.writeFile(QStringLiteral("kavora-tool-Crash1"), "--proxy=bob:s3cret@p:1");
    age(crashed, 3600);
    const QString live = root.writeFile(QStringLiteral("kavora-tool-Live01"), "--proxy=bob:s3cret@p:1");
    age(live, 3600);
    const int liveFd = ::open(QFile::encodeName(live).constData(), O_RDONLY);
    ASSERT_EQ(::flock(liveFd, LOCK_EX | LOCK_NB), 0);
    const QString fresh = root.writeFile(QStringLiteral("kavora-tool-Fresh1"), "x");
    const QString otherName = root.writeFile(QStringLiteral("notes-kavora-tool-1"), "x");
    age(otherName, 3600);
    const QString target = root.writeFile(QStringLiteral("target"), "hers");
    const QString link = root.filePath(QStringLiteral("kavora-tool-Link01"));
    ASSERT_TRUE(QFile::link(target, link));
    age(link, 3600);
    // A second name of a file kept elsewhere, as someone else may plant it.
    const QString kept = root.writeFile(QStringLiteral("kept"), "hers");
    const QString hardLink = root.filePath(QStringLiteral("kavora-tool-Hard01"));
    ASSERT_EQ(::link(QFile::encodeName(kept).constData(), QFile::encodeName(hardLink).constData()), 0);
    age(hardLink, 3600);
    QString othersFile;
    if (::geteuid() == 0) {
        othersFile = root.writeFile(QStringLiteral("kavora-tool-Other1"), "x");
        ASSERT_EQ(::chown(QFile::encodeName(othersFile).constData(), 65534, 65534), 0);
        age(othersFile, 3600);
    }

    EXPECT_EQ(StovaArgumentFile::RunFile::sweepStale(root.path(), 60), 1);
    EXPECT_FALSE(QFile::exists(crashed));
    for (const QString &stays : {live, fresh, otherName, target, hardLink, othersFile})
        if (!stays.isEmpty())
            EXPECT_TRUE(QFile::exists(stays)) << stays.toStdString();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    ::close(liveFd);
    // Its run gone, the lock goes with it.
    EXPECT_EQ(StovaArgumentFile::RunFile::sweepStale(root.path(), 60), 1);
    EXPECT_FALSE(QFile::exists(live));
}

// The runtime folder the environment names counts only as this user's own
// private folder. A root program started with another user's variable (her
// /run/user folder) would otherwise make its run's file where she can
// replace it with one of her own before the tool reads it.
TEST(StovaArgumentFile, ARuntimeFolderAnotherUserCanWriteOrOwnsIsNotTaken)
{
    TempRoot root;
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    const bool had = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    const auto make = [&](const char *name, mode_t mode) {
        const QString folder = root.filePath(QLatin1String(name));
        EXPECT_TRUE(QDir().mkpath(folder));
        EXPECT_EQ(::chmod(QFile::encodeName(folder).constData(), mode), 0);
        return folder;
    };
    const QString own = make("own", 0700);
    const QString linked = root.filePath(QStringLiteral("linked"));
    ASSERT_TRUE(QFile::link(own, linked));
    struct Case { QString folder; bool taken; const char *what; };
    QList<Case> cases = {{own, true, "her own, 0700"},
                         {make("shared", 0777), false, "writable by all"},
                         {make("group", 0770), false, "writable by her group"},
                         {make("readable", 0755), false, "readable by all"},
                         {linked, false, "a link to her own"},
                         {root.filePath(QStringLiteral("missing")), false, "missing"}};
    if (::geteuid() == 0) {
        const QString others = make("others", 0700);
        ASSERT_EQ(::chown(QFile::encodeName(others).constData(), 65534, 65534), 0);
        cases.append({others, false, "another user's, 0700"});
    }
    for (const Case &c : cases) {
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(c.folder));
        EXPECT_EQ(StovaArgumentFile::RunFile::folder(false), c.taken ? c.folder : QDir::tempPath()) << c.what;
    }
    if (had)
        qputenv("XDG_RUNTIME_DIR", saved);
    else
        qunsetenv("XDG_RUNTIME_DIR");
}

// Her own tool's file goes to her private runtime folder when she has one;
// a file handed to another user goes where that user can reach it.
TEST(StovaArgumentFile, ARunFileGoesToHerRuntimeFolderWhenSheHasOne)
{
    TempRoot root;
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    const bool had = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root.path()));
    StovaArgumentFile::RunFile file;
    QString error;
    const auto line = file.commandLine({QStringLiteral("--proxy=bob:s3cret@p:1"), QStringLiteral("--port=443")},
                                       std::nullopt, &error);
    ASSERT_TRUE(line) << error.toStdString();
    EXPECT_EQ(QFileInfo(line->last().mid(int(qstrlen("--utf8-cmd=")))).absolutePath(), QDir(root.path()).absolutePath());
    EXPECT_EQ(StovaArgumentFile::RunFile::folder(true), QDir::tempPath());
    file.release();
    EXPECT_TRUE(QDir(root.path()).entryList({QStringLiteral("kavora-tool-*")}, QDir::Files).isEmpty());
    qunsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(StovaArgumentFile::RunFile::folder(false), QDir::tempPath());
    if (had)
        qputenv("XDG_RUNTIME_DIR", saved);
}
