#pragma once
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

namespace kavora::stova {

class StovaExclusionRules;
class StovaTransferSide;

// The exclusion filter of an upload's set: what the user's lists leave out
// of the paths the manager is given, with the paths left out, their count
// over the operation and the folders a walk could not read. The rules it
// asks are the program's (StovaExclusionRules); the results are this
// filter's own. Used on one thread at a time (the manager's caller).
class StovaBackupSetFilter
{
public:
    StovaBackupSetFilter(StovaExclusionRules &rules, const StovaTransferSide &side) : mRules(&rules), mSide(side) {}

    void setRules(StovaExclusionRules &rules) { mRules = &rules; }
    StovaExclusionRules &rules() const { return *mRules; }

    // Loads the rules for a run and starts its list of paths left out.
    void initializeExcludeDictionary();
    // The paths that pass, in order, each once. A path is judged as
    // base + path (base: the folder the paths are relative to, empty for
    // full paths). While a table has entries, a rule naming the root ("/",
    // "*") leaves out all but what lies below "/Volumes", an entry of the
    // path itself leaves it out and a second copy is left out; every other
    // path is asked of shouldConsiderForBackup, also with no table at all,
    // so that the hidden-file switch and a program's own rules still hold.
    // A path holding a line break never passes (the tool's lists are lines). What
    // is left out is written to the session log, counted and kept
    // (excludedFiles, in the form given).
    QStringList getBackupSetAfterFiltration(const QStringList &paths, const QString &base = QString());
    // The same for a caller that has looked at each path itself without
    // following links: isLink answers from that look, a link is left out as
    // the rules would leave it, and the rules look no more.
    QStringList getBackupSetAfterFiltration(const QStringList &paths, const QString &base,
                                            const std::function<bool(const QString &path)> &isLink);
    // A path (full) that no carriage return, user, hidden-file or default
    // rule leaves out.
    bool shouldConsiderForBackup(const QString &path) const;

    // A folder the walk of the set could not read.
    void setPermissionDeniedFolder(const QString &path);
    const QStringList &permissionDeniedFolders() const { return mPermissionDeniedFoldersArr; }
    // The paths the last run left out.
    const QStringList &excludedFiles() const { return mSkippedFiles; }
    // Paths left out since the operation began.
    quint64 excludedFilesCount() const { return mExcludedFilesCount; }
    bool isExcludedFromBackupSet() const { return mIsExcludedFromBackupSet; }
    // A new operation: nothing counted or kept yet.
    void reset();

private:
    // isLink empty: the rules make their own look.
    QStringList filtered(const QStringList &paths, const QString &base, const std::function<bool(const QString &)> &isLink);
    bool considered(const QString &path, bool linkLooked) const;

    StovaExclusionRules *mRules;
    const StovaTransferSide &mSide;
    QStringList mSkippedFiles;
    QStringList mPermissionDeniedFoldersArr;
    quint64 mExcludedFilesCount = 0;
    bool mIsExcludedFromBackupSet = false;
};

} // namespace kavora::stova
