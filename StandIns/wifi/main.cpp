// kavora-wifi-standin CONFIG: puts the computer's network manager on the
// session bus and the device's web interface on a loopback port, printed as
// "port N" on the first line once both are up.
#include "StandIns/wifi/StandInNetworkManager.h"
#include "StandIns/wifi/StandInWifiDevice.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: kavora-wifi-standin CONFIG\n");
        return 2;
    }
    StandInWifiWorld world;
    if (!world.load(QString::fromLocal8Bit(argv[1])))
        return 1;
    QObject managerObject;
    auto *manager = new StandInNetworkManager(&managerObject, &world);
    if (!manager->publish()) {
        std::fprintf(stderr, "cannot publish the network manager on the session bus\n");
        return 1;
    }
    StandInWifiDevice device(&world);
    const quint16 port = device.listen();
    if (port == 0) {
        std::fprintf(stderr, "cannot listen on loopback\n");
        return 1;
    }
    std::printf("port %u\n", unsigned(port));
    std::fflush(stdout);
    return app.exec();
}
