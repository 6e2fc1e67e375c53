#pragma once
#include <QString>

// The rendezvous of the command channel: a property list {"port": n} in the
// daemon's run folder (/run/kavora), which every user's programs read to
// find the daemon. The folder is the daemon's own: made root's and 0755 when
// missing, and refused when it is a link, belongs to anyone else or others
// may write it, so that nobody but root can put a port there. The file is
// root's and 0644. It is removed when the daemon stops, so that no port of a
// stopped daemon stays named for whoever listens on it next.
class KVChannelPortFile
{
public:
    explicit KVChannelPortFile(const QString &path) : mPath(path) {}
    ~KVChannelPortFile() { withdraw(); }
    KVChannelPortFile(const KVChannelPortFile &) = delete;
    KVChannelPortFile &operator=(const KVChannelPortFile &) = delete;

    // Writes the port; false with the reason when the folder is refused or
    // the file cannot be written (then no port is published).
    bool publish(quint16 port, QString *error);
    // Removes the file this daemon wrote, unless it names another port by
    // now; nothing when it wrote none.
    void withdraw();
    QString path() const { return mPath; }

private:
    QString mPath;
    // The port published; 0 when none.
    quint16 mPublished = 0;
};
