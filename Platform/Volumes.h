#pragma once
#include <QObject>
#include <QStringList>

#include <functional>

class QSocketNotifier;

// Mounts and unmounts of volumes. The kernel marks /proc/self/mountinfo
// whenever the mount table changes (an exceptional condition on poll); the
// watcher then asks the lister for the volumes mounted now and reports
// those that came and went. Reports arrive on the thread that started the
// watcher, which must run its event loop.
class Volumes : public QObject
{
    Q_OBJECT
public:
    using Lister = std::function<QStringList()>;

    explicit Volumes(Lister lister, QObject *parent = nullptr);
    ~Volumes() override;

    // False when the mount table cannot be watched.
    bool start();
    QStringList mountedVolumes() const { return mKnown; }

signals:
    void volumeMounted(const QString &path);
    void volumeUnmounted(const QString &path);

private:
    void refresh();

    Lister mLister;
    QStringList mKnown;
    int mFd = -1;
    QSocketNotifier *mNotifier = nullptr;
};
