#pragma once
#include <QHash>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>

// The files of a restore's input lists that no engine has reported yet. A
// list's names are kept only from the start of its engine to the engine's
// end; what that engine left unreported is then kept by account path alone,
// so that a long restore holds the names of the lists in flight and not of
// every file it has restored. Safe to call from several threads.
class KavoraRestoreListedFiles
{
public:
    struct File
    {
        QString name;  // comparable name (KavoraRestorePaths::comparableName)
        QString path;  // account path, as a failure report names it
    };

    // List index is in flight (a list recorded before stays as it is); a name already waiting in another list is
    // left out, so that one report settles it once. inputPath is the list's
    // file, by which its engine's end is told.
    void addList(qint64 index, const QString &inputPath, const QList<File> &files);
    bool hasList(qint64 index) const;
    // A report of name: the first list in flight that waits for it is
    // settled.
    void markReported(const QString &name);
    // The engine of the list read from inputPath has ended.
    void finishList(const QString &inputPath);
    // Account paths of every recorded file not reported, in list order.
    QStringList notReported() const;
    // Names held for lists in flight (the memory this class costs).
    qsizetype namesInFlight() const;

private:
    struct InFlight
    {
        QString inputPath;
        QHash<QString, QString> pathOfName;
        QStringList order;
    };
    static QStringList unreportedPaths(const InFlight &list);

    mutable QMutex mLock;
    QMap<qint64, InFlight> mInFlight;
    // Lists whose engine has ended -> their files left unreported.
    QMap<qint64, QStringList> mFinished;
};
