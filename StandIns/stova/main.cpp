// The stand-in storage tool. It answers to the storage tool's names and
// variants (links to this program) and works on a local storage root.
#include "StandInTool.h"

#include <QStringList>

int main(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return StandInTool::run(arguments);
}
