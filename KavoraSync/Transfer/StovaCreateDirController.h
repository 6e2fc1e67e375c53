#pragma once
#include "KavoraSync/Transfer/User.h"

#include <QString>

// Creates one empty folder on the server: the folder's path is split into
// parent and name and the storage tool's create-folder run is read for a
// "create directory" success line. A run without that line is a failure.
class StovaCreateDirController
{
public:
    void setExecutorPath(const QString &path) { mExecutorPath = path; }
    kavora::sync::User &userInfo() { return mUser; }

    // relativePath begins with "/". True when the server confirmed it.
    bool startCraeteDir(const QString &relativePath, QString *error = nullptr);

    // True when the lines hold a success line for the folder; error gets the
    // "@ERROR:" and "kvstova error:" lines.
    static bool parseCreateDirLines(const QStringList &lines, const QString &name, QString *error);

private:
    QString mExecutorPath;
    kavora::sync::User mUser;
};
