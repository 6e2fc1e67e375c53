// The stand-in of the rsync-style client downloads what a restore engine's
// list names, the list written as the engines' lists are: one path a line,
// the last line without a line end.
#include "tests/e2e/Support/OlderAccountServer.h"
#include "tests/e2e/Support/Polling.h"
#include "tests/Support/TempRoot.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>

namespace {

const QString kUser = QStringLiteral("alice");
const QString kPassword = QStringLiteral("Sesame-1207-client");

struct Download
{
    int status = -1;
    QString errors;
    QStringList outputLines;
};

class StandInTravineClient : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server = std::make_unique<OlderAccountServer>(root.filePath(QStringLiteral("srv")), kUser, kPassword);
        ASSERT_TRUE(server->start()) << server->error().toStdString();
    }
    void TearDown() override
    {
        if (HasFailure())
            std::cerr << server->logs().toStdString();
    }

    // A file of the account's module, its bytes its own name.
    void putOnServer(const QString &path)
    {
        const QString file = server->moduleFolder() + QLatin1Char('/') + path;
        QDir().mkpath(QFileInfo(file).path());
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(path.toUtf8());
    }

    // The client as a restore engine runs it, straight to the rsync port.
    Download download(const QByteArray &list, const QString &destination)
    {
        const QString listFile = root.writeFile(QStringLiteral("work/SourceA"), list);
        const QString output = root.filePath(QStringLiteral("work/OutData.txt"));
        const QString errors = root.filePath(QStringLiteral("work/ErrorData.txt"));
        QProcess client;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("RSYNC_PASSWORD"), kPassword);
        client.setProcessEnvironment(environment);
        client.start(builtProgram(QStringLiteral("StandIns/travine/kavora-travine-client")),
                     {QStringLiteral("--relative"), QStringLiteral("-r"), QStringLiteral("-v"), QStringLiteral("-t"),
                      QStringLiteral("--timeout=900"), QStringLiteral("--port=65368"), QStringLiteral("--errlog-from=") + errors,
                      QStringLiteral("--o=") + output, QStringLiteral("--progress"), QStringLiteral("--block-size=30720"),
                      QStringLiteral("--files-from=") + listFile,
                      QStringLiteral("%1@%2::travine/").arg(kUser, server->address()), destination});
        Download result;
        if (!client.waitForFinished(60000))
            return result;
        result.status = client.exitStatus() == QProcess::NormalExit ? client.exitCode() : -1;
        result.errors = QString::fromUtf8(readAll(errors));
        result.outputLines = QString::fromUtf8(readAll(output)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return result;
    }

    TempRoot root;
    std::unique_ptr<OlderAccountServer> server;
};

} // namespace

TEST_F(StandInTravineClient, DownloadsEveryListedFileWhenTheListsLastLineCrossesRsyncsReadOfTheList)
{
    // rsync reads a list in pieces of 2 KiB: short names fill the first
    // piece up to the start of a long last name, which ends in the second.
    QStringList names;
    qsizetype length = 0;
    for (int i = 0; length < 1900; ++i) {
        names << QStringLiteral("tree/folder %1/file-%2").arg(i / 10).arg(i, 3, 10, QLatin1Char('0'));
        length += names.constLast().size() + 1;
    }
    names << QStringLiteral("tree/last folder/") + QString(200, QLatin1Char('n'));
    const QByteArray list = names.join(QLatin1Char('\n')).toUtf8();
    ASSERT_LT(list.size() - names.constLast().size(), 2048);
    ASSERT_GT(list.size(), 2048);
    for (const QString &name : names)
        putOnServer(name);

    const QString destination = root.filePath(QStringLiteral("restored"));
    QDir().mkpath(destination);
    const Download run = download(list, destination);

    EXPECT_EQ(run.status, 0) << run.errors.toStdString();
    EXPECT_FALSE(run.errors.contains(QLatin1String("rejecting"))) << run.errors.toStdString();
    for (const QString &name : names)
        EXPECT_EQ(readAll(destination + QLatin1Char('/') + name), name.toUtf8()) << name.toStdString();
    // One progress line a file, the last one's too.
    EXPECT_EQ(run.outputLines.size(), names.size());
    EXPECT_TRUE(run.outputLines.constLast().contains(names.constLast())) << run.outputLines.constLast().toStdString();
}
