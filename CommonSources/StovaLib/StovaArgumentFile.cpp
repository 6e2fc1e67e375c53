#include "CommonSources/StovaLib/StovaArgumentFile.h"

#include "Platform/AtomicFile.h"

#include <QFile>

#include <unistd.h>

bool StovaArgumentFile::isSecretArgument(const QString &argument)
{
    return argument.startsWith(QLatin1String("--password-file=")) || argument.startsWith(QLatin1String("--pvt-key="));
}

QString StovaArgumentFile::traceText(const QStringList &arguments)
{
    QStringList shown;
    for (const QString &argument : arguments)
        if (!isSecretArgument(argument) && !argument.startsWith(QLatin1String("--proxy=")))
            shown.append(argument);
    return shown.join(QLatin1Char(' '));
}

QByteArray StovaArgumentFile::content(const QStringList &toolArguments)
{
    QStringList lines;
    for (const QString &argument : toolArguments)
        if (!isSecretArgument(argument))
            lines << argument;
    return lines.join(QLatin1Char('\n')).toUtf8();
}

bool StovaArgumentFile::write(const QStringList &toolArguments, const QString &path, QString *error)
{
    // One argument a line: an argument with a line break (a name taken from
    // a user's file, say) would reach the tool as two, the second of that
    // user's choosing.
    for (const QString &argument : toolArguments) {
        if (!isSecretArgument(argument) && (argument.contains(QLatin1Char('\n')) || argument.contains(QLatin1Char('\r')))) {
            if (error)
                *error = QStringLiteral("an argument holds a line break; the argument file %1 was not written").arg(path);
            return false;
        }
    }
    const bool existed = QFile::exists(path);
    // A working file of one run: a crash ends the run, so nothing waits for
    // the disk to hold it.
    if (!AtomicFile::writeWorkingFile(path, content(toolArguments), error))
        return false;
    if (!existed)
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return true;
}

StovaArgumentFile::Writer StovaArgumentFile::plainWriter()
{
    return [](const QStringList &toolArguments, const QString &path) { return write(toolArguments, path); };
}

StovaArgumentFile::Writer StovaArgumentFile::defaultWriter()
{
    if (::geteuid() != 0)
        return plainWriter();
    return [](const QStringList &, const QString &) { return false; };
}

QStringList StovaArgumentFile::commandLine(const QString &passwordArg, const QString &pvtKeyArg, const QString &filePath)
{
    if (passwordArg.isEmpty() && pvtKeyArg.isEmpty())
        return {utf8CommandArgument(filePath)};
    return {passwordArg, pvtKeyArg, utf8CommandArgument(filePath)};
}

QString StovaArgumentFile::utf8CommandArgument(const QString &filePath)
{
    return QStringLiteral("--utf8-cmd=%1").arg(filePath);
}
