#pragma once
#include "StandInCatalog.h"

#include <QString>
#include <QVariantList>

// The files of one account in a storage root, laid out so a person can read
// them:
//   <account>/home/<path>                 current copies
//   <account>/versions/<path>_TRVER007    older versions
//   <account>/trash/<path>[_TRVERnnn]      deleted items and their versions
//   <account>/.partial/                   transfers in progress
//   <account>/catalog.db                  what the service knows of them
// Stored files are never written in place: a new copy is finished aside and
// renamed over, so links to earlier content stay intact.
class StandInAccountStore
{
public:
    // Opens the account folder and its catalog and enters the configured
    // devices ({"id", "nickName", "serverRoot", and optionally "uid", "os",
    // "location", "bucketType"}).
    bool open(const QString &accountFolder, const QVariantList &devices, QString *error);

    StandInCatalog &catalog() { return mCatalog; }
    QString folder() const { return mFolder; }

    QString currentPath(const QString &accountPath, bool inTrash) const;
    QString versionPath(const QString &accountPath, bool inTrash, qint64 version) const;
    // Where the bytes of a stored item (current copy or version) lie.
    QString contentPath(const StandInEntry &entry, bool isCurrent) const;
    // A fresh name for a transfer in progress.
    QString newPartialPath() const;

    // Puts a finished transfer in place as the new current copy of
    // entry.path; the copy it replaces becomes a version, or is dropped
    // without keepVersions. Sets entry.version and records both.
    bool install(const QString &partialFile, StandInEntry &entry, bool keepVersions, QString *error);
    // Moves an item with its versions into the trash, replacing what the
    // trash held under that path.
    bool moveToTrash(const StandInEntry &entry, QString *error);

    // Moves a current item with its versions to another path; false when
    // the new path is taken. The caller records the change in the index.
    bool rename(const StandInEntry &entry, const QString &newPath, QString *error);

    // "_TRVER007": the version with at least three digits.
    static QString versionSuffix(qint64 version);
    // "name_TRVER007" gives "name" and 7; false for a name without the mark.
    static bool splitVersionedName(const QString &path, QString *base, qint64 *version);

private:
    QString under(const QString &area, const QString &accountPath) const;
    bool moveFile(const QString &from, const QString &to, QString *error) const;

    QString mFolder;
    StandInCatalog mCatalog;
};
