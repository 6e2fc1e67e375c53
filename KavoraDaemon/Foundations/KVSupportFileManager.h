#pragma once
#include <QString>
#include <QVariant>

class KVPathTable;

// The path table of one account and one profile (Mac login user), ids 0 to
// 121, numbered differently from the controller's table. Its owner sets the
// account, the profile and the destination drive before asking for paths;
// paths follow the fields at each call. Used by the object that owns it.
class KVSupportFileManager
{
public:
    static constexpr int kLastFileId = 121;

    KVSupportFileManager() = default;

    // The path of the file id; the empty text for an id above 121, for ids
    // 92 and 93, and for an id that needs the home folder or the drive while
    // that field is empty.
    QString pathForApplicationFile(int fileId) const;

    // Sets the profile and its home folder; a name without a home folder
    // writes "Could not fetch home directory for profile <name>" to the
    // daemon trace and takes the name itself as the home folder.
    void setProfileName(const QString &name);
    // Sets the drive when the path is not null; the flag is never written.
    void setDestinationDrive(const QString &drivePath, bool *isChanged = nullptr);
    // Sets both account user names when the name is not null.
    void setKavoraUserName(const QString &name);
    // Sets the second account user name only (paths never use it).
    void setUserName(const QString &name);

    QString kavoraUserName() const { return gKavoraUserName; }
    QString userName() const { return guserName; }
    QString destinationDrive() const { return gDestinationDrive; }
    QString profile() const { return mProfile; }
    QString homeDirectory() const { return mHomeDirectory; }

    // The value of ApplicationFullName.
    static QString applicationName();
    static bool isKavoraApplication() { return true; }

    // The entry of the last-login details (id 52); the empty text when the
    // file or the entry is missing.
    QVariant loginDetailForKey(const QString &key) const;

    // The table itself, for the code that walks it.
    static const KVPathTable &table();

private:
    QString gKavoraUserName;
    QString guserName;
    QString gDestinationDrive;
    QString mProfile;
    QString mHomeDirectory;
};
