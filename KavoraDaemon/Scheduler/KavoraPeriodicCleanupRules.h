#pragma once
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QSet>

#include <functional>
#include <optional>

// The decisions of periodic cleanup, apart from the files and the tool:
// which backed-up files are marked missing, which are old enough to be
// deleted, whether the share allows it, how the delete lists are cut, and
// what the storage tool's answer says was deleted.
//
// A file found missing is first only marked with the time; it is chosen
// for deletion by a later run, once the mark is at least the configured
// number of whole days old. A mark that cannot be read counts as no mark,
// so the grace period starts again rather than being skipped.
class KavoraPeriodicCleanupRules
{
public:
    KavoraPeriodicCleanupRules() = delete;

    // "yyyy-MM-dd HH:mm:ss +hhmm" in local time, and back.
    static QString timeStamp(const QDateTime &time);
    static std::optional<QDateTime> parseTimeStamp(const QString &text);

    // Only "not found" counts as missing; any other failure of the look-up
    // (no right to look, an I/O error) counts as present.
    static bool isMissing(const QString &path);

    struct Judgement
    {
        QVariantList marks;   // {"syncStatus", "fileName"} to store
        QStringList chosen;   // local paths to delete
        QSet<QString> seen;   // distinct paths looked at
    };
    // Judges the cleanup-table rows {"FILEPATH", "SYNC_DATE"}.
    static Judgement judge(const QVariantList &rows, const std::function<bool(const QString &)> &missing, int days,
                           const QDateTime &now);

    // Share of the chosen files in percent, and whether it is within the
    // limit (a limit of 0 allows nothing).
    static double share(qint64 chosen, qint64 total);
    static bool isWithinLimit(qint64 chosen, qint64 total, int limitPercent);

    // The entries of the backup-set size dictionary (local path ->
    // {"IsFile"}): folders end in "/". An entry on a removable disk (below
    // /media, /run/media or /mnt) is left out when none of the mounted
    // disks holds it: its files are away with the disk, not deleted. An
    // empty list of mounted disks leaves every entry in.
    static QStringList backupSetEntries(const QVariantMap &sizes, const QStringList &mountedDisks = {});
    // Drops paths the deletion refuses: those holding ";", "=", ".." or "./".
    static QStringList filterUndeletableFiles(const QStringList &paths);
    // The paths followed by the "_THINT" and "_THSML" companions of images.
    static QStringList withThumbnails(const QStringList &paths);
    // Lists of at most 5000 paths: while more than 5000 are left, lists of
    // 4999; always at least one (possibly empty) list.
    static QList<QStringList> deleteLists(const QStringList &paths);

    // The names the tool's delete output reports as deleted, in order, up to
    // the first line that is no deletion (the summary line among them).
    static QStringList deletedNames(const QString &output);
    // The names the error text reports as already gone ("No such file or
    // directory").
    static QStringList alreadyGoneNames(const QString &errorText);
    // True when every line of the error text names an entry already gone:
    // what was to be deleted is not on the account, so the run did its work.
    static bool reportsOnlyAlreadyGone(const QString &errorText);
    // The local path of a reported name: its first folder (the computer
    // folder or the device's server root) dropped.
    static QString localPathOfReportedName(const QString &name);

private:
    static std::optional<QString> alreadyGoneName(const QString &line);
};
