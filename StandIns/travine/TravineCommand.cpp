#include "StandIns/travine/TravineCommand.h"

#include <QFile>
#include <QSet>

#include <algorithm>

namespace {

// Options rsync takes as they are.
const QSet<QString> kPassedFlags = {QStringLiteral("-t"), QStringLiteral("-n"), QStringLiteral("-r"),
                                    QStringLiteral("-z"), QStringLiteral("--inplace"), QStringLiteral("--relative"),
                                    QStringLiteral("--no-relative")};
const QSet<QString> kPassedValues = {QStringLiteral("--timeout"), QStringLiteral("--block-size"),
                                     QStringLiteral("--files-from")};
// Options that change nothing here: every file is reported anyway, and the
// module is the account's whatever the caller's name, device or computer.
const QSet<QString> kIgnored = {QStringLiteral("-v"),          QStringLiteral("--progress"),
                                QStringLiteral("--app-id"),    QStringLiteral("--device-id"),
                                QStringLiteral("--nick-name"), QStringLiteral("--seekid"),
                                QStringLiteral("--type")};

QString optionName(const QString &argument)
{
    const qsizetype equals = argument.indexOf(QLatin1Char('='));
    return equals < 0 ? argument : argument.left(equals);
}

QString optionValue(const QString &argument)
{
    const qsizetype equals = argument.indexOf(QLatin1Char('='));
    return equals < 0 ? QString() : argument.mid(equals + 1);
}

bool isRemote(const QString &argument)
{
    return argument.contains(QLatin1String("::"));
}

} // namespace

bool TravineCommand::expand(const QStringList &argv, QStringList *arguments, QString *error) const
{
    for (qsizetype i = 1; i < argv.size(); ++i) {
        const QString &argument = argv.at(i);
        if (argument.isEmpty() || (i == 1 && argument == argv.first()))
            continue;
        if (!argument.startsWith(QLatin1String("--utf8-cmd="))) {
            arguments->append(argument);
            continue;
        }
        QFile file(optionValue(argument));
        if (!file.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read the argument file %1").arg(file.fileName());
            return false;
        }
        for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')))
            if (!line.isEmpty())
                arguments->append(line);
    }
    return true;
}

bool TravineCommand::take(const QString &argument, QString *error)
{
    const QString name = optionName(argument);
    const QString value = optionValue(argument);
    if (!argument.startsWith(QLatin1Char('-'))) {
        mPositionals << argument;
    } else if (name == QLatin1String("--o")) {
        mOutputFile = value;
    } else if (name == QLatin1String("--e") || name == QLatin1String("--errlog-from")) {
        mErrorFile = value;
    } else if (name == QLatin1String("--chk-cancel")) {
        mCancelFile = value;
    } else if (name == QLatin1String("-j") || name == QLatin1String("-J")) {
        mMeasure = true;
        mPassed << QStringLiteral("--dry-run");
    } else if (name == QLatin1String("--request-list")) {
        mRequestListFile = value;
    } else if (name == QLatin1String("--increment-list")) {
        mIncrementListFile = value;
    } else if (name == QLatin1String("--size-file")) {
        mSizeFile = value;
    } else if (name == QLatin1String("--xml-output")) {
        mXml = true;
    } else if (name == QLatin1String("-vvv")) {
        mVerbose = true;
        mPassed << argument;
    } else if (name == QLatin1String("--compress")) {
        mPassed << QStringLiteral("-z");
    } else if (name == QLatin1String("--port")) {
        mPort = value;
        mPassed << argument;
    } else if (name == QLatin1String("--bwlimit")) {
        // In kibibytes a second; zero or less means no limit to this client.
        mRateLimit = std::max<qint64>(value.toLongLong(), 0);
    } else if (kPassedFlags.contains(argument) || kPassedValues.contains(name)) {
        mPassed << argument;
    } else if (!kIgnored.contains(name)) {
        *error = QStringLiteral("unknown option %1").arg(argument);
        return false;
    }
    return true;
}

bool TravineCommand::parse(const QStringList &argv, QString *error)
{
    QStringList arguments;
    if (!expand(argv, &arguments, error))
        return false;
    for (const QString &argument : std::as_const(arguments))
        if (!take(argument, error))
            return false;
    if (mPositionals.size() == 1 && isRemote(mPositionals.first())) {
        mMode = Listing;
    } else if (mPositionals.size() >= 2 && isRemote(mPositionals.constLast())) {
        mMode = Upload;
    } else if (mPositionals.size() == 2 && isRemote(mPositionals.first())) {
        mMode = Download;
    } else {
        *error = QStringLiteral("no remote module in the command line");
        return false;
    }
    return true;
}

QStringList TravineCommand::rsyncArguments() const
{
    // The client writes its requests without waiting on the server's
    // delayed acknowledgement of the last small write, which would cost
    // each connection tens of milliseconds before its first file.
    QStringList arguments = mPassed;
    arguments << QStringLiteral("--sockopts=TCP_NODELAY");
    if (mRateLimit > 0)
        arguments << QStringLiteral("--bwlimit=%1").arg(mRateLimit);
    if (mMode != Listing)
        arguments << QStringLiteral("-ii") << QStringLiteral("--out-format=%i|%l|%n");
    // A download takes the server's file list as it comes, as the client
    // does. rsync's own check of a pulled list against the names requested
    // costs it more processor time than the transfer on a list of a
    // thousand files (it grows with the square of the list), and it rejects
    // a requested file when the list's last line has no line end and
    // straddles one of its reads of the list. rsync still refuses names
    // that leave the destination, which is always the caller's own folder.
    if (mMode == Download)
        arguments << QStringLiteral("--trust-sender");
    return arguments + mPositionals;
}

void TravineCommand::capRate(qint64 bytesPerSecond)
{
    if (bytesPerSecond <= 0)
        return;
    // rsync counts in kibibytes; a cap below one still limits.
    const qint64 cap = std::max<qint64>(bytesPerSecond / 1024, 1);
    mRateLimit = mRateLimit > 0 ? std::min(mRateLimit, cap) : cap;
}

QString TravineCommand::endpoint() const
{
    for (const QString &positional : mPositionals) {
        if (isRemote(positional)) {
            const QString host = positional.section(QStringLiteral("::"), 0, 0).section(QLatin1Char('@'), -1);
            return QStringLiteral("%1:%2").arg(host, mPort.isEmpty() ? QStringLiteral("873") : mPort);
        }
    }
    return {};
}
