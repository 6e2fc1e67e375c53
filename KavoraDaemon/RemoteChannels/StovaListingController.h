#pragma once
#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace kavora::daemon {

// The dashboard's listing of a local restore source: the folders and files
// directly inside one folder of the listing database that a local backup
// keeps on the profile's destination drive. The application has a class
// of the same name that lists the account with the storage tool; this one
// only reads the drive's database, with the profile's rights (the drive is
// the user's to write, so a link planted there reaches nothing of root's).
class StovaListingController
{
public:
    enum class Form { Xml, Json };

    StovaListingController(const QString &profileName, const QString &userName, Form form);

    // The folder to list; "root" for the top.
    void setPathRoot(const QString &path) { mRootPath = path; }
    QString rootPath() const { return mRootPath; }
    // Lists on the calling thread; the answer the channel sends: the items
    // (XML lines or a JSON array, empty ones for an empty folder), "###"
    // when the database cannot be read.
    QString startListing();
    QVariantList fileList() const { return mFileList; }

    // Every "//" becomes "/", then one leading and one trailing "/" go.
    static QString removeLeadTrailSlash(const QString &path);
    // The answer of a listing's records in the given form.
    static QString answerForRecords(const QVariantList &records, Form form);

private:
    QString destinationDrive() const;

    QString mProfileName;
    QString mUserName;
    Form mForm;
    QString mRootPath;
    QVariantList mFileList;
};

} // namespace kavora::daemon
