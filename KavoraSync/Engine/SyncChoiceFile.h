#pragma once
#include <QDateTime>
#include <QFileInfo>
#include <QString>

// A file of the user's choices that another program writes (the folders
// left out, the out-of-box folders, the exclusions): the cycle reads it
// again when its modification time moved since the last read. The cycle's
// thread alone uses it.
class SyncChoiceFile
{
public:
    // The file, taken as read as it stands now.
    void setPath(const QString &path)
    {
        mPath = path;
        mTime = QFileInfo(path).lastModified();
    }
    QString path() const { return mPath; }
    // The file was written (or made, or removed) since the last read; it is
    // taken as read from now on.
    bool changed()
    {
        const QDateTime now = QFileInfo(mPath).lastModified();
        if (now == mTime)
            return false;
        mTime = now;
        return true;
    }

private:
    QString mPath;
    QDateTime mTime;
};
