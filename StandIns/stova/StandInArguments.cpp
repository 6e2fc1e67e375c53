#include "StandInArguments.h"

#include <QFile>
#include <QFileInfo>

namespace {
const QString kArgumentFileOption = QStringLiteral("--utf8-cmd=");

QString canonical(const QString &path)
{
    return QFileInfo(path).canonicalFilePath();
}
} // namespace

bool StandInArguments::parse(const QStringList &argv, QString *error)
{
    const QString program = argv.value(0);
    for (int i = 1; i < argv.size(); ++i) {
        const QString &argument = argv.at(i);
        if (argument.isEmpty() || (i == 1 && isOwnPath(argument, program)))
            continue;
        if (!argument.startsWith(kArgumentFileOption)) {
            add(argument);
            continue;
        }
        QStringList fromFile;
        if (!readArgumentFile(argument.mid(kArgumentFileOption.size()), &fromFile, error))
            return false;
        for (const QString &line : std::as_const(fromFile))
            add(line);
    }
    return true;
}

qint64 StandInArguments::number(const QString &option, qint64 fallback) const
{
    bool ok = false;
    const qint64 parsed = value(option).trimmed().toLongLong(&ok);
    return ok ? parsed : fallback;
}

bool StandInArguments::isOwnPath(const QString &argument, const QString &program)
{
    if (argument.startsWith(QLatin1Char('-')))
        return false;
    if (argument == program)
        return true;
    const QString target = canonical(argument);
    return !target.isEmpty()
        && (target == canonical(program) || target == canonical(QStringLiteral("/proc/self/exe")));
}

bool StandInArguments::readArgumentFile(const QString &path, QStringList *arguments, QString *error) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("kvstova error: syntax or usage error: cannot read the argument file %1: %2")
                     .arg(path, file.errorString());
        return false;
    }
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (line.startsWith(kArgumentFileOption)) {
            *error = QStringLiteral("kvstova error: syntax or usage error: nested argument file in %1").arg(path);
            return false;
        }
        if (!line.isEmpty())
            arguments->append(line);
    }
    return true;
}

void StandInArguments::add(const QString &argument)
{
    if (!argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-")) {
        mPositionals.append(argument);
        return;
    }
    const qsizetype equals = argument.indexOf(QLatin1Char('='));
    const QString name = equals < 0 ? argument : argument.left(equals);
    mOptions.insert(name, equals < 0 ? QString() : argument.mid(equals + 1));
    mOrder.append(name);
}
