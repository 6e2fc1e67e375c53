/*
 * Counts a process's TCP connections, and the bytes waiting in connections, from the kernel's
 * tables under /proc. A table row names a socket only by its inode, so the per-process counts
 * match rows against the inodes behind the process's open descriptors.
 */
#include "tests/e2e/Support/ProcessSockets.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QStringList>

namespace {

// Which end of a connection the port is looked for at.
enum class End { Local, Remote };
// The state column's value of a listening socket.
const QLatin1String kListening("0A");

int processSockets(qint64 pid, quint16 port, End end)
{
    QSet<QString> inodes;
    const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(pid));
    // The links to sockets lead to no real file, and the System filter is what lists them.
    // "socket:[12345]" leaves "12345" in the set. For a process that has gone the folder lists
    // nothing, and the count is 0.
    for (const QString &entry : descriptors.entryList(QDir::Files | QDir::System)) {
        const QString target = QFile::symLinkTarget(descriptors.filePath(entry));
        if (target.contains(QLatin1String("socket:[")))
            inodes.insert(target.section(QLatin1Char('['), 1).chopped(1));
    }
    // The tables print ports as four upper-case hexadecimal digits: 443 becomes ":01BB" and 10900
    // becomes ":2A94".
    const QString address = QStringLiteral(":%1").arg(port, 4, 16, QLatin1Char('0')).toUpper();
    int found = 0;
    // IPv4 connections of a socket opened for IPv6 stand in the second table, so both are read.
    for (const char *table : {"tcp", "tcp6"}) {
        QFile file(QStringLiteral("/proc/%1/net/%2").arg(pid).arg(QLatin1String(table)));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : file.readAll().split('\n')) {
            // sl local remote state ... uid timeout inode
            const QStringList fields = QString::fromLatin1(line).simplified().split(QLatin1Char(' '));
            // The size check drops the empty last line and guards the inode column, field 9.
            if (fields.size() > 9 && fields.at(end == End::Local ? 1 : 2).endsWith(address) && fields.at(3) != kListening
                && inodes.contains(fields.at(9)))
                ++found;
        }
    }
    return found;
}

} // namespace

int processSocketsToPort(qint64 pid, quint16 port)
{
    return processSockets(pid, port, End::Remote);
}

int processConnectionsOnPort(qint64 pid, quint16 port)
{
    return processSockets(pid, port, End::Local);
}

qint64 bytesQueuedTowardsPorts(const QList<quint16> &ports)
{
    qint64 queued = 0;
    for (const char *table : {"tcp", "tcp6"}) {
        QFile file(QStringLiteral("/proc/net/%1").arg(QLatin1String(table)));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : file.readAll().split('\n')) {
            // sl local remote state tx_queue:rx_queue ...; a listening
            // socket's receive queue counts connections, not bytes.
            const QStringList fields = QString::fromLatin1(line).simplified().split(QLatin1Char(' '));
            if (fields.size() < 5 || fields.at(3) == kListening)
                continue;
            // The port is the hexadecimal part after the last colon: "0100007F:2A94" gives 10900.
            const auto port = [&](int column) { return quint16(fields.at(column).section(QLatin1Char(':'), -1).toUInt(nullptr, 16)); };
            const QStringList queues = fields.at(4).split(QLatin1Char(':'));
            // The heading row has no colon in this column and drops out here.
            if (queues.size() != 2)
                continue;
            // A loopback connection has a row for each end. The connecting end has the port as its
            // remote one and adds its send queue, the accepting end has it as its local one and
            // adds its receive queue: 00000010 and 00000020 make 16 + 32 = 48 bytes.
            if (ports.contains(port(2)))
                queued += queues.at(0).toLongLong(nullptr, 16);
            if (ports.contains(port(1)))
                queued += queues.at(1).toLongLong(nullptr, 16);
        }
    }
    return queued;
}
