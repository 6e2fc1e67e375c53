#pragma once
#include <QMutex>
#include <QString>

namespace kavora::app {

// The application's registry of its files: an application file id (0 to
// 128) names the path of a file or folder of the signed-in account (sets
// and their sizes, login details, traces, the local backups' database
// folders on the destination and on the drive restored from, key files).
// Every path is looked up afresh from the key resource and filled with the
// account user name and the drives held here, so one id names the same file
// for whichever account is signed in. A template whose first placeholder
// stands first ("%@/.local/...") takes the desktop user's home folder there.
//
// One instance for the program (idFileManager), used from the window's
// thread and from worker threads: the stored names are guarded.
class KVSupportFileManager
{
public:
    static constexpr int kLastFileId = 128;

    // The program's instance, made on the first call.
    static KVSupportFileManager &idFileManager();

    KVSupportFileManager() = default;

    // A null name changes nothing; otherwise both user names take it.
    void setKavoraUserName(const QString &name);
    // The second user name (paths of this program never use it).
    void setUserName(const QString &name);
    QString kavoraUserName() const;

    // Stores the drive local backups write to; *isChanged tells whether it
    // differs from the one held (exact text). A null path changes nothing
    // and reports no change.
    void setDestinationDrive(const QString &drive, bool *isChanged = nullptr);
    QString destinationDrive() const;
    // The same for the drive local restores read from.
    void setLocalRestoreDestinationDrive(const QString &drive, bool *isChanged = nullptr);
    QString restoreDestinationDrive() const;

    // The value of "ApplicationFullName".
    static QString applicationName();
    static bool isKavoraApplication() { return true; }

    // The entry under the key of the last-user login details (id 52), read
    // afresh; empty when the file or the entry is missing.
    QString loginDetailForKey(const QString &key) const;

    // The path of the application file; empty for an id without one (96,
    // 97, above 128, negative).
    QString pathForApplicationFile(int fileId) const;

private:
    void storeDrive(QString &held, const QString &drive, bool *isChanged);

    mutable QMutex mLock;
    QString gKavoraUserName;
    QString guserName;
    QString gDestinationDrive;
    QString gLocalRestoreDestinationDrive;
};

} // namespace kavora::app
