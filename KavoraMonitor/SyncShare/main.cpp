// KVSyncShare: the file manager's "Share" and "Open on the web" for an item
// of the Devar Ereze folder. It leaves the request for the user's monitor,
// which opens the account's page for the item signed in.
#include "KavoraMonitor/SyncShare/KVSyncShareRequest.h"
#include "Platform/ProgramOptions.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>
#include <sys/stat.h>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: KVSyncShare --share PATH | --open-on-web PATH\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (const auto done = ProgramOptions(QStringLiteral("KVSyncShare"), QStringLiteral("--share PATH | --open-on-web PATH"),
                                         QStringLiteral("Shares an item of the Devar Ereze folder, or opens it on the web, through the monitor."))
                              .option(QStringLiteral("--share"), QStringLiteral("PATH"), QStringLiteral("share the item at PATH"))
                              .option(QStringLiteral("--open-on-web"), QStringLiteral("PATH"), QStringLiteral("open the item at PATH on the web"))
                              .handle(argc, argv))
        return *done;
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.size() != 2)
        return usage();
    KVSyncShareRequest::Kind kind;
    if (arguments.first() == QLatin1String("--share"))
        kind = KVSyncShareRequest::Share;
    else if (arguments.first() == QLatin1String("--open-on-web"))
        kind = KVSyncShareRequest::OpenOnWeb;
    else
        return usage();
    // The request carries the account's password until the monitor takes
    // it, a few seconds later: only its owner may read it.
    ::umask(077);
    const QString home = QDir::homePath();
    KVSyncShareRequest request;
    QString error;
    if (!KVSyncShareRequest::forLocalItem(kind, home, QDir::current().absoluteFilePath(arguments.at(1)), &request, &error)
        || !request.write(home, &error)) {
        std::fprintf(stderr, "KVSyncShare: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
