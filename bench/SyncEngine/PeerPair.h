// Two instances of the peer-to-peer anchor (syncthing) sharing one folder,
// each with its own home and configuration written here, inside a network
// namespace of their own that has only a loopback device: no discovery, no
// relays, no address mapping, nothing leaves the machine.
#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class PeerPair
{
public:
    PeerPair();
    ~PeerPair();
    PeerPair(const PeerPair &) = delete;
    PeerPair &operator=(const PeerPair &) = delete;

    // Whether the anchor program is installed at all.
    static bool installed();

    // Makes both homes and configurations, starts both instances and waits
    // until they are connected to each other. False with *error otherwise.
    bool start(QString *error);
    // The shared folder of the first (0) or second (1) instance.
    QString folder(int which) const;
    qint64 processId(int which) const;

private:
    bool makeHome(int which, QString *error);
    bool writeConfig(int which, QString *error);
    bool connected(int which);
    QStringList inNamespace(const QStringList &command) const;

    QTemporaryDir mRoot;
    QProcess mHolder;
    std::unique_ptr<QProcess> mInstances[2];
    QString mDeviceIds[2];
    QString mConfigVersion;
};
