#pragma once
#include <QString>
#include <QStringList>

// The numbered list files the two engines of a classic run work through:
// UTF-8, one absolute path a line, joined by line feeds with no final one.
// Numbers are shared by both engines, so an engine that finishes a list
// takes the next number whoever wrote it.
class KVClassicListFiles
{
public:
    // folder is the daemon's own work folder of the run (root, 0700);
    // nameFormat names list number %1 in it.
    explicit KVClassicListFiles(QString folder, int pathsPerList = 500,
                                QString nameFormat = QStringLiteral("BackupSet_%1.txt"));

    // Writes the paths into lists of at most pathsPerList paths, numbered
    // on from the last one written. False with the reason when a list
    // cannot be written (nothing half-written is left to hand out).
    bool write(const QStringList &paths, QString *error);
    QString pathOf(qint64 number) const;
    qint64 written() const { return mWritten; }
    // The next list for an engine, empty when every written list is taken.
    QString take();

private:
    QString mFolder;
    int mPathsPerList;
    QString mNameFormat;
    qint64 mWritten = 0;
    qint64 mTaken = 0;
};
