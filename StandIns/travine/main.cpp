// The stand-in of the maker's rsync-style client. See TravineCommand for the
// command lines it takes and TravineRun for what it writes.
#include "StandIns/travine/TravineCommand.h"
#include "StandIns/travine/TravineRun.h"

#include "StandIns/common/StandInConfig.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    TravineCommand command;
    QString error;
    if (!command.parse(arguments, &error)) {
        QTextStream(stderr) << "travine client error: syntax or usage error: " << error << '\n';
        return 1;
    }
    // Without a configuration file the transfer runs at full speed.
    StandInConfig config;
    std::string ignored;
    if (config.load(StandInConfig::defaultPath(), &ignored))
        command.capRate(config.maxRateBytesPerSecond());
    return TravineRun(command).run();
}
