// Merges the journals of a database folder and kills itself with SIGKILL
// after the given number of rows, so the tests can show what a merge cut
// short leaves behind.
//   LocalMergeCrashChild <folder with trailing "/"> <user> <row>
#include "KavoraDaemon/LocalDatabase/DataBaseWrapper.h"
#include "KavoraDaemon/LocalDatabase/LocalKVDatabaseWrapper.h"

#include <QCoreApplication>
#include <QStringList>

#include <csignal>

using kavora::daemon::DataBaseWrapper;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return 2;
    const qint64 killAt = args.at(3).toLongLong();
    LocalKVDatabaseWrapper::setRowObserver([killAt](qint64 rows) {
        if (rows == killAt)
            std::raise(SIGKILL);
    });
    DataBaseWrapper().updateMasterDataBase(args.at(1), args.at(2));
    return 0;
}
