#include "StandIns/travine/TravineRun.h"

#include <QElapsedTimer>
#include <QProcess>

namespace {

constexpr int kCancelled = 20;
constexpr int kPollMsecs = 200;

const QRegularExpression &listingPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("^([-dlcbps][-rwxsStT]{9})\\s+([0-9][0-9,.']*)\\s+(\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d) (.+)$"));
    return pattern;
}

QString escaped(const QString &value)
{
    QString text = value.toHtmlEscaped();
    return text.replace(QLatin1Char('\''), QLatin1String("&apos;"));
}

bool openTarget(QFile &file, FILE *fallback)
{
    return file.fileName().isEmpty() ? file.open(fallback, QIODevice::WriteOnly | QIODevice::Unbuffered)
                                     : file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
}

} // namespace

TravineRun::TravineRun(const TravineCommand &command)
    : mCommand(command)
    , mOutput(command.outputFile())
    , mError(command.errorFile())
{
}

bool TravineRun::openFiles()
{
    return openTarget(mOutput, stdout) && openTarget(mError, stderr);
}

void TravineRun::writeOutput(const QString &line)
{
    mOutput.write((line + QLatin1Char('\n')).toUtf8());
}

void TravineRun::writeError(const QString &line)
{
    mError.write((line + QLatin1Char('\n')).toUtf8());
}

QString TravineRun::item(const QList<std::pair<QString, QString>> &attributes) const
{
    QString line = mCommand.xml() ? QStringLiteral("<item ") : QString();
    for (const auto &[name, value] : attributes)
        line += mCommand.xml() ? QStringLiteral("%1=\"%2\" ").arg(name, escaped(value)) : QStringLiteral("[%1]").arg(value);
    return mCommand.xml() ? line + QLatin1String("/>") : line;
}

// "%i|%l|%n": the itemized change, the length and the name.
QString TravineRun::transferLine(const QString &line)
{
    const QStringList parts = line.split(QLatin1Char('|'));
    if (parts.size() < 3 || parts.at(0).size() < 2 || parts.at(0).at(1) != QLatin1Char('f'))
        return {};
    const QString name = parts.mid(2).join(QLatin1Char('|'));
    const qint64 size = parts.at(1).toLongLong();
    const bool moved = parts.at(0).at(0) == QLatin1Char('<') || parts.at(0).at(0) == QLatin1Char('>');
    if (moved)
        mTransferred += size;
    if (moved && mCommand.measure())
        (parts.at(0).mid(2).startsWith(QLatin1Char('+')) ? mRequested : mIncrements) << name;
    if (!mCommand.xml())
        return progressColumns(size, moved, name);
    return item({{QStringLiteral("offset"), QString::number(size)},
                 {QStringLiteral("size"), QString::number(size)},
                 {QStringLiteral("tottrf_sz"), QString::number(mTransferred)},
                 {QStringLiteral("per"), QStringLiteral("100")},
                 {QStringLiteral("trf_type"), moved ? QStringLiteral("FULL") : QStringLiteral("SYNC")},
                 {QStringLiteral("fname"), name}});
}

// The client's own progress form: ten bracketed columns, the numbers padded
// to a fixed width as the client pads them, the file name last.
QString TravineRun::progressColumns(qint64 size, bool moved, const QString &name) const
{
    const auto number = [](qint64 value) { return QStringLiteral("[%1]").arg(value, 15); };
    return number(size) + number(size) + number(mTransferred) + number(size) + number(moved ? 0 : size)
           + QStringLiteral("[    100][   0.00kB/s][00:00:00]")
           + (moved ? QStringLiteral("[FULL]") : QStringLiteral("[FILE IN SYNC]")) + QStringLiteral("[%1]").arg(name);
}

QString TravineRun::listingLine(const QString &line) const
{
    const QRegularExpressionMatch match = listingPattern().match(line);
    if (!match.hasMatch())
        return {};
    return item({{QStringLiteral("perm"), match.captured(1)},
                 {QStringLiteral("size"), match.captured(2)},
                 {QStringLiteral("mod_time"), match.captured(3)},
                 {QStringLiteral("fname"), match.captured(4)}});
}

void TravineRun::takeOutputLine(const QString &line)
{
    const qsizetype exitLine = line.indexOf(QLatin1String("_exit_cleanup("));
    if (exitLine >= 0) {
        // rsync puts its role before it ("[Receiver] ").
        writeOutput(line.mid(exitLine));
        return;
    }
    const QString converted = mCommand.mode() == TravineCommand::Listing ? listingLine(line) : transferLine(line);
    if (!converted.isEmpty())
        writeOutput(converted);
    else if (mCommand.verbose())
        writeOutput(line);
}

bool TravineRun::cancelled() const
{
    if (mCommand.cancelFile().isEmpty())
        return false;
    QFile file(mCommand.cancelFile());
    return file.open(QIODevice::ReadOnly) && file.readAll().trimmed() == "3";
}

// rsync's own texts of a connection that never carried the protocol.
void TravineRun::reportConnectionFailure(int status, const QString &errors)
{
    static const QStringList signs = {QStringLiteral("Connection refused"), QStringLiteral("Connection reset"),
                                      QStringLiteral("did not see server greeting"),
                                      QStringLiteral("connection unexpectedly closed"),
                                      QStringLiteral("failed to connect")};
    bool connection = status == 10 || status == 35;
    for (const QString &sign : signs)
        connection = connection || errors.contains(sign, Qt::CaseInsensitive);
    if (connection && status != 0)
        writeError(QStringLiteral("travine client error: failed to connect to %1 (code %2)").arg(mCommand.endpoint()).arg(status));
}

int TravineRun::run()
{
    if (!openFiles())
        return 1;
    QProcess rsync;
    rsync.setProgram(QStringLiteral("rsync"));
    rsync.setArguments(mCommand.rsyncArguments());
    rsync.start();
    if (!rsync.waitForStarted()) {
        writeError(QStringLiteral("travine client error: rsync cannot be started: %1").arg(rsync.errorString()));
        return 1;
    }
    QByteArray pending;
    QString errors;
    const auto drain = [&](bool all) {
        pending += rsync.readAllStandardOutput();
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            takeOutputLine(QString::fromUtf8(pending.left(end)));
            pending.remove(0, end + 1);
        }
        if (all && !pending.isEmpty())
            takeOutputLine(QString::fromUtf8(std::exchange(pending, {})));
        const QString errorText = QString::fromUtf8(rsync.readAllStandardError());
        if (!errorText.isEmpty()) {
            errors += errorText;
            mError.write(errorText.toUtf8());
        }
    };
    while (!rsync.waitForFinished(kPollMsecs)) {
        drain(false);
        if (cancelled()) {
            rsync.kill();
            rsync.waitForFinished();
            writeError(QStringLiteral("travine client: cancelled"));
            return kCancelled;
        }
    }
    drain(true);
    const int status = rsync.exitStatus() == QProcess::NormalExit ? rsync.exitCode() : 128;
    reportConnectionFailure(status, errors);
    if (status == 0 && mCommand.measure())
        writeMeasurement();
    return status;
}

void TravineRun::writeMeasurement() const
{
    const auto write = [](const QString &path, const QString &text) {
        QFile file(path);
        if (!path.isEmpty() && file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(text.toUtf8());
    };
    write(mCommand.requestListFile(), mRequested.join(QLatin1Char('\r')));
    write(mCommand.incrementListFile(), mIncrements.join(QLatin1Char('\r')));
    write(mCommand.sizeFile(), QString::number(mTransferred));
}
