// The tool starts once per list of files: an upload or a restore of plain
// files must not load the crypto library, whose loading costs each start
// more than the work on a small list. Only the runs that take a digest
// load it. The dynamic loader's own record of the files it opened shows it.
#include "StovaHarness.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// The files the loader opened for the runs between construction and end.
class LoaderRecord
{
public:
    explicit LoaderRecord(const QString &prefix)
        : mPrefix(prefix)
    {
        qputenv("LD_DEBUG", "files");
        qputenv("LD_DEBUG_OUTPUT", QFile::encodeName(prefix));
    }
    ~LoaderRecord()
    {
        qunsetenv("LD_DEBUG");
        qunsetenv("LD_DEBUG_OUTPUT");
    }
    LoaderRecord(const LoaderRecord &) = delete;
    LoaderRecord &operator=(const LoaderRecord &) = delete;

    // What the loader wrote for every process, one file each ("<prefix>.<pid>").
    QByteArray text() const
    {
        const QFileInfo prefix(mPrefix);
        QByteArray all;
        for (const QFileInfo &file : QDir(prefix.path()).entryInfoList({prefix.fileName() + QStringLiteral(".*")})) {
            QFile record(file.filePath());
            if (record.open(QIODevice::ReadOnly))
                all += record.readAll();
        }
        return all;
    }

private:
    QString mPrefix;
};

} // namespace

TEST(StovaLeanStartTest, PlainUploadsAndRestoresDoNotLoadTheCryptoLibraryWhileChecksumRunsDo)
{
    StovaHarness h;
    const QString file = h.write(QStringLiteral("src/Docs/a.txt"), "first a");
    const QString list = h.writeList(QStringLiteral("lists/backup"), {file});
    const QString remote = StovaHarness::remote(QStringLiteral("alice"), QStringLiteral("/backup"));
    const QString restoreList = h.writeList(QStringLiteral("lists/restore"), {file});
    struct Case
    {
        const char *what;
        QStringList arguments;
        QString password;
        bool loadsCrypto;
    };
    const Case cases[] = {
        {"upload", {QStringLiteral("--files-from=") + list, QStringLiteral("--relative"), QStringLiteral("/"), remote},
         QStringLiteral("pw1"), false},
        {"unchanged upload",
         {QStringLiteral("--files-from=") + list, QStringLiteral("--relative"), QStringLiteral("/"), remote},
         QStringLiteral("pw1"), false},
        {"restore",
         {QStringLiteral("--files-from=") + restoreList, QStringLiteral("--relative"), remote,
          h.path(QStringLiteral("restored"))},
         QStringLiteral("pw1"), false},
        // The control: a run that takes digests loads it, so its absence above means something.
        {"checksum run",
         {QStringLiteral("--create-chk"), QStringLiteral("--server-root=/mac"), QStringLiteral("--files-from=") + list},
         QString(), true},
    };
    int number = 0;
    for (const Case &c : cases) {
        const QString folder = h.path(QStringLiteral("loader-%1").arg(++number));
        ASSERT_TRUE(QDir().mkpath(folder));
        const LoaderRecord record(folder + QStringLiteral("/ld"));
        const StovaHarness::Run run = h.run(c.arguments, c.password);
        ASSERT_EQ(run.exitCode, 0) << c.what << ": " << qPrintable(run.error);
        const QByteArray loaded = record.text();
        ASSERT_TRUE(loaded.contains("libc.so.6")) << c.what << ": the loader wrote no record";
        EXPECT_EQ(loaded.contains("libcrypto"), c.loadsCrypto) << c.what;
    }
    EXPECT_TRUE(QFile::exists(h.path(QStringLiteral("restored/") + file.mid(1))));
}
