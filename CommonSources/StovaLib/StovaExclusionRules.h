#pragma once
#include "CommonSources/StovaLib/FolderPath.h"
#include "CommonSources/Utility/ShellPattern.h"

#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <vector>

namespace kavora::stova {

class StovaTransferSide;

// A user's exclusion lists and the questions a path is asked against them,
// as both the two-engine manager (filtering the set of an upload) and the
// sync engine (its walks, its events) ask them. The three tables of a
// user's entry, each path (or pattern) -> flag:
//   "Default Exclusion"         path prefixes; only a true flag excludes;
//   "User specified Exclusion"  paths and folders; only a true flag excludes;
//   "Partial File Exclusion"    name patterns, matched anywhere in the path.
// A program adds its own rules by overriding the two questions (the sync
// engine adds its built-in names, links and file types). The tables are
// replaced as a whole under one lock, which every question holds while it
// reads them; any thread.
class StovaExclusionRules
{
public:
    StovaExclusionRules() = default;
    virtual ~StovaExclusionRules() = default;
    StovaExclusionRules(const StovaExclusionRules &) = delete;
    StovaExclusionRules &operator=(const StovaExclusionRules &) = delete;

    static const QString kDefaultExclusionKey;
    static const QString kUserExclusionKey;
    static const QString kPartialExclusionKey;

    // The tables as they are given (a pattern with a false flag still
    // excludes); the patterns are made again.
    void setExclusionTables(const QVariantMap &defaultDict, const QVariantMap &userDict, const QVariantMap &partialDict);
    // Loads the tables for a filtering run of the manager: the default table
    // as it is, the user and partial tables without their unselected
    // (false-flagged) entries, and the hidden-file switch, all from what the
    // program's side gives (its settings' entry for the account's user).
    // A program whose lists are kept current otherwise overrides it.
    virtual void initializeExcludeDictionary(const StovaTransferSide &side);

    // A partial name's pattern (KVStringExtensions::escapedPattern) matches
    // the whole path as a shell wildcard pattern (ShellPattern: without
    // regard to case, "*" also across "/", "[...]" sets); or the user table
    // holds the path with a true flag; or the path lies inside a folder the
    // user table holds with a true flag (an entry that is not a folder counts
    // as its parent folder).
    virtual bool shouldExcludeUserFile(const QString &path) const;
    // "/Volumes" with a true flag excludes "/Volumes" and "/Volumes/"; any
    // other entry with a true flag excludes the paths it is a text prefix
    // of (FolderPath), never a path below "/Volumes".
    virtual bool shouldExcludeDefaultFile(const QString &path) const;
    // The same for an entry its caller has just looked at without following
    // links and found to be no link: a program whose own rules look for
    // links takes that look instead of making it again.
    virtual bool shouldExcludeDefaultLookedFile(const QString &path) const { return shouldExcludeDefaultFile(path); }
    // The hidden-file switch is on and the path holds "/.".
    bool shouldExcludeHiddenFile(const QString &path) const;
    // The default table names "/", "*" or "*.*" (whatever its flag), or the
    // user table names "/" or "*".
    bool hasRootStarInExcludeList() const;
    // Every default and user entry with a true flag and every pattern.
    QSet<QString> excludedKeys() const;
    QStringList partialNames() const;
    // None of the three tables has an entry.
    bool hasNoEntries() const;
    void setExcludeHiddenFiles(bool exclude);
    bool EnableExcludeHiddenFiles() const;

    QVariantMap mDefaultDict() const;
    QVariantMap mUserDict() const;
    QVariantMap mUserPartialFilenameDict() const;

private:
    void patternReformation(); // under mListLock

    mutable QMutex mListLock;
    QVariantMap mDefaults;
    QVariantMap mUsers;
    QVariantMap mPartials;
    std::vector<ShellPattern> mUserPartialFilenameDictEscaped;
    // The default table's entries with a true flag; its search moves on
    // with each question, under mListLock.
    mutable FolderPath mDefaultFolders;
    bool mVolumesExcluded = false;
    bool mShouldExcludeHiddenFile = false;
};

} // namespace kavora::stova
