/*
 * Sets up a storage root with its configuration and runs the tool against it as a child process.
 * The constructor writes both, so a test can add source files or a fault plan before its first
 * run. An argument-file run waits for the tool to end and then reads its output and error files
 * into a Run; a plain run fills the Run from the standard streams. Runs of one harness share the
 * storage root and see what earlier ones stored, while a counter keeps their argument and output
 * files apart.
 */
#include "tests/StandIns/StovaHarness.h"
#include "tests/Support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

namespace {
// Splits at newlines and drops the one empty piece after a final newline: "a\nb\n" gives two
// lines, and empty text gives none. Blank lines in the middle stay.
QStringList lines(const QByteArray &text)
{
    QStringList result = QString::fromUtf8(text).split(QLatin1Char('\n'));
    if (!result.isEmpty() && result.constLast().isEmpty())
        result.removeLast();
    return result;
}

} // namespace

StovaHarness::StovaHarness()
{
    qunsetenv("KAVORA_STOVA_CONFIG");
    const QByteArray storageRoot = storage().toUtf8();
    const QByteArray devices = R"([{"id": "DEV1", "nickName": "mac", "serverRoot": "/mac"}])";
    mRoot.writeFile(QStringLiteral("etc/kavora/standins.json"),
                    R"({"servers": {"storage.test": {"root": ")" + storageRoot + R"(", "ports": [443, 4437]},
                                    "10.9.9.9": ")" + storageRoot + R"("},
                        "accounts": {
                          "alice": {"password": "pw1", "server": "storage.test", "quotaBytes": 1000000,
                                    "devices": )" + devices + R"(},
                          "dave": {"password": "pw2", "server": "storage.test", "dedup": true,
                                   "privateKey": "k3y", "devices": )" + devices + R"(},
                          "carol": {"password": "pw3", "server": "storage.test", "status": "E"},
                          "bob": {"password": "pw4", "server": "storage.test", "blocked": true},
                          "erin": {"password": "pw5", "server": "storage.test", "devices": )" + devices + R"(}}})");
    // The folder has to exist before setFaultPlan, which opens a file in it and creates no
    // folders.
    QDir().mkpath(storage());
}

QString StovaHarness::tool()
{
    return QStringLiteral(STANDIN_STOVA);
}

QString StovaHarness::remote(const QString &user, const QString &path)
{
    return user + QStringLiteral("@storage.test::home") + path;
}

QString StovaHarness::writeList(const QString &relative, const QStringList &lines) const
{
    return write(relative, lines.join(QLatin1Char('\n')).toUtf8());
}

void StovaHarness::setFaultPlan(const QByteArray &json) const
{
    QFile file(QDir(storage()).filePath(QStringLiteral("faults.json")));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(json);
}

StovaHarness::Run StovaHarness::run(const QStringList &toolArguments, const QString &password, const QString &privateKey)
{
    const QString name = QStringLiteral("run%1").arg(++mRuns);
    const QString outputFile = path(name + QStringLiteral("/OutData.txt"));
    const QString errorFile = path(name + QStringLiteral("/ErrorData.txt"));
    QStringList fileArguments = toolArguments;
    fileArguments.prepend(QStringLiteral("--e=") + errorFile);
    fileArguments.prepend(QStringLiteral("--o=") + outputFile);
    const QString argumentFile = write(name + QStringLiteral("/ArgData.txt"), fileArguments.join(QLatin1Char('\n')).toUtf8());

    QProcess process;
    process.start(tool(), {QStringLiteral("--password-file=") + password, QStringLiteral("--pvt-key=") + privateKey,
                           QStringLiteral("--utf8-cmd=") + argumentFile});
    process.waitForFinished(60000);
    Run result;
    // QProcess gives no valid exit code after a crash, so -1 stands for it and matches no code the
    // tests expect.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = lines(TestFiles::read(outputFile));
    result.error = QString::fromUtf8(TestFiles::read(errorFile, &result.errorFileExists));
    return result;
}

StovaHarness::Run StovaHarness::runPlain(const QStringList &arguments) const
{
    QProcess process;
    process.start(tool(), arguments);
    process.waitForFinished(60000);
    Run result;
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = lines(process.readAllStandardOutput());
    result.error = QString::fromUtf8(process.readAllStandardError());
    return result;
}

QString StovaHarness::attribute(const QString &line, const QString &name)
{
    // The name must follow the line start or white space: asked for "name", the pattern passes
    // over fname="a.txt", which ends in the same letters.
    const QRegularExpression pattern(QStringLiteral("(?:^|\\s)%1=\"([^\"]*)\"").arg(QRegularExpression::escape(name)));
    QString value = pattern.match(line).captured(1);
    // "&amp;" is replaced last: a stored "&amp;quot;" then becomes the text "&quot;", where the
    // other order would go on and turn it into a quote.
    return value.replace(QLatin1String("&quot;"), QLatin1String("\"")).replace(QLatin1String("&amp;"), QLatin1String("&"));
}

QStringList StovaHarness::items(const Run &run)
{
    QStringList result;
    for (const QString &line : run.output) {
        if (line.startsWith(QLatin1String("<item ")))
            result.append(line);
    }
    return result;
}
