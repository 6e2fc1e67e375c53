#pragma once
#include <QString>

// The backup-set size calculator. The daemon makes three at start-up (one in
// the foreground, one in the background for each of the online and the local
// backup set). So far it only keeps its settings; the calculation comes with
// the enumeration subsystem.
class KVSizeCalculator
{
public:
    KVSizeCalculator() = default;

    void setIsBackground(bool background) { mIsBackground = background; }
    bool isBackground() const { return mIsBackground; }
    void setMIsLocalBackup(bool local) { mIsLocalBackup = local; }
    bool mIsLocalBackupSet() const { return mIsLocalBackup; }
    // The size helper program.
    void setLaunchPath(const QString &path) { mLaunchPath = path; }
    QString launchPath() const { return mLaunchPath; }

private:
    bool mIsBackground = false;
    bool mIsLocalBackup = false;
    QString mLaunchPath;
};
