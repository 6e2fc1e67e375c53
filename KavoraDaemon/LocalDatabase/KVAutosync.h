#pragma once
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

// Autosync of an account of the older server type: after a scheduled backup
// it removes from the account what the user deleted on the computer more
// than the chosen number of days ago. It reads the account's listing
// database (what the server holds), takes the rows inside the backup set's
// folders that the last scheduled backup did not write, and marks in each
// row since when its file has been missing ("SYNC_DATE"; "NA" while it is
// there). Files missing for at least the settings' "mNumberOfDays" are
// deleted from the account through the web host's delete script, and then
// from the listing by a journal merged at once, unless they are more than
// the settings' "mPercentageOfFiles" of all rows: then nothing is deleted
// and the session file names them for the user to sync by hand. Either
// way the run ends in the profile's log index and the account's logs
// (KVAutosyncSessionLog). A computer
// that backs up beside others ("MultiplePCStateFilePath") has its files
// below a folder of its own on the server and in the listing.
//
// The settings, the backup set and the session file lie in the profile's
// home and the files looked up are the profile's: all of that is read and
// written with the profile's rights. The listing and the details list are
// root's own.
class KVAutosync
{
public:
    KVAutosync() = delete;

    static constexpr int kPathsPerRequest = 25;
    static constexpr int kRequestLength = 8000;

    // What the profile's settings and backup set say.
    struct ProfileInputs
    {
        int days = 0;
        double percentage = 0;
        QStringList folders; // the backup set's folders
    };

    struct Result
    {
        int dueCount = 0;
        qint64 rowCount = 0;
        QStringList deleted;  // computer paths the server removed
        bool refused = false; // more than the percentage was due
    };

    // The run for the account of the profile.
    static Result performAutosync(const QString &user, const QString &profile);

    // The delete script's form fields for the paths: at most 25 paths and
    // 8000 characters a request, "+" and "&" in paths written as
    // "plus_encode_mac" and "and_encode_mac", paths that could name
    // something else (";", "=", "", ".", "..", "./") left out without
    // taking a number.
    static QList<QList<QPair<QString, QString>>> deleteRequests(const QString &user, const QString &password,
                                                               const QStringList &paths);
    static bool canDeleteFile(const QString &path);
    // The computer paths of the "unlink" lines of a delete reply.
    static QStringList deletedPaths(const QString &reply);
    // Whether a delete reply refuses a path ("Invalid path."): the run then
    // did not do all it set out to.
    static bool refusesAPath(const QString &reply);
    // The computer path of a listing path (the listing form undone).
    static QString ldbMacPathForString(const QString &stored);

private:
    // Writes the session file and, when no more than the percentage is
    // due, deletes the chosen server paths (folders among them) from the
    // account and from the listing.
    static void reportAndDelete(const QString &user, const QString &profile, const ProfileInputs &inputs,
                                QStringList chosen, const QSet<QString> &folders, Result *result);
};
