/*
 * Looks up the trace path anew on each call, to make its folder or read it whole; a file that
 * cannot be opened reads as empty.
 */
#include "tests/KavoraDaemon/CoreOperation/Parsers/ParserTestSupport.h"

#include "CommonSources/Utility/TRLocalizedString.h"

#include <QDir>
#include <QFileInfo>

void prepareInteractiveTrace()
{
    QDir().mkpath(QFileInfo(TRLocalizedString(QStringLiteral("InteractiveTraceFilePath"))).absolutePath());
}

QString interactiveTrace()
{
    QFile file(TRLocalizedString(QStringLiteral("InteractiveTraceFilePath")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
