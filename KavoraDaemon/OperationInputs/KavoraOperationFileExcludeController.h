#pragma once
#include "CommonSources/Utility/ShellPattern.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>
#include <vector>

// Which files and folders a backup of one account user and one profile
// (Linux login user) leaves out. The rules are read once from the account's
// settings (path key ApplicationUserDefault in the profile's home folder,
// read with the profile's file rights), the built-in defaults are added, and
// then each path is answered on its own.
//
// The rules, in the order a path meets them: no rule at all excludes
// nothing; a rule naming "/", "*" or "*.*" excludes everything; the user's
// partial names (case-insensitive shell wildcard patterns over the whole
// path, ShellPattern), exact paths and folders; hidden items when that setting is on; the
// default folders of the settings; the built-in cache, trash and log
// folders of the profile and the computer; symbolic links and sockets; any
// path holding a carriage return. Folder rules cover a path only at a path
// component boundary: "/a/Doc" covers "/a/Doc/x" but never "/a/Documents2".
//
// Used by its owner on one thread; no lock.
class KavoraOperationFileExcludeController
{
public:
    KavoraOperationFileExcludeController() = default;

    void setUserName(const QString &name) { mUserName = name; }
    QString userName() const { return mUserName; }
    void setProfileName(const QString &name) { mProfileName = name; }
    QString profileName() const { return mProfileName; }

    // Loads every rule; again to reload (each rule set is replaced).
    void initializeExcludeDictionary();

    // The main question; each YES is counted in totalFilesExcluded.
    bool isPathExcluded(const QString &path);
    // YES when no user, hidden, default, profile, link or carriage-return
    // rule excludes the path.
    bool shouldConsiderForBackup(const QString &path) const;
    // The entries of a set that remain, in order, duplicates once; what is
    // put aside is counted in excludedFilesCount.
    QStringList getBackupSetAfterFiltration(const QStringList &set);
    // The same question for one entry of a walk that already knows whether
    // it is link-like (a link, a socket or a cloud placeholder), so the file
    // is not looked up again; an excluded entry is counted as above.
    bool isWalkedEntryExcluded(const QString &path, bool linkLike);
    // The extended attribute that marks a cloud placeholder.
    static const char *placeholderAttribute();

    bool shouldExcludeUserFile(const QString &path) const;
    bool shouldExcludeHiddenFile(const QString &path) const;
    bool shouldExcludeDefaultFile(const QString &path) const;
    bool shouldExcludeProfileUserDefaultFile(const QString &path) const;
    bool shouldExcludeSymbolicLink(const QString &path) const;

    // The account user's dictionary of the settings file, and the whole file.
    QVariantMap getExcludeUserInfo() const;
    QVariantMap getExcludeInfo() const;
    // The built-in profile folders, for the profile's home folder.
    QStringList getProfileSpecificDefaultExclude() const;
    // The settings file of the profile.
    QString settingsFilePath() const;

    bool EnableExcludeHiddenFiles() const { return mShouldExcludeHiddenFile; }
    bool hasRootStarInExcludeList() const { return mIsRootStarInExcludeList; }
    bool allExcludeCount() const { return mAllExcludeCount; }
    QVariantMap userPartialFilenameDict() const { return mUserPartialFilenameDict; }
    QStringList userPartialFilenameDictEscaped() const { return mUserPartialFilenameDictEscaped; }
    QVariantMap userDict() const { return mUserDict; }
    QVariantMap defaultDict() const { return mDefaultDict; }
    QVariantMap profileUserDefaultDict() const { return mprofileUserDefaultDict; }
    quint64 excludedFilesCount() const { return mExcludedFilesCount; }
    quint64 totalFilesExcluded() const { return mTotalFilesExcluded; }
    // Both counts back to 0, for a new walk that reports its own.
    void resetExcludedCounts()
    {
        mExcludedFilesCount = 0;
        mTotalFilesExcluded = 0;
    }

private:
    // A folder rule with what the questions need of it, worked out once per
    // loading of the rules instead of once for every path judged.
    struct FolderRule
    {
        QString key;
        QString parent;
        bool parentIsRule = false;
        // Whether the rule names a folder, looked up on disk at its first use.
        mutable std::optional<bool> isFolder;
    };
    static std::vector<FolderRule> folderRulesOf(const QVariantMap &rules);

    void checkForUserProfileDefaultExclude(const QVariantMap &user);
    void removeProfileUserDefaultExcludeFromUserExcludeList();
    void patternReformation();
    void createInteractiveBackupFolder() const;
    bool isCoveredBy(const QVariantMap &rules, const std::vector<FolderRule> &folderRules,
                     const QString &path) const;
    bool matchesPartialName(const QString &path) const;
    // An exact rule, or a folder rule that holds the path.
    static bool isCoveredByRules(const QVariantMap &rules, const std::vector<FolderRule> &folderRules,
                                 const QString &path);
    bool isOnVolume(const QString &path) const;
    QString homeFolder() const;

    QString mUserName;
    QString mProfileName;
    QVariantMap mUserPartialFilenameDict;
    QStringList mUserPartialFilenameDictEscaped;
    std::vector<ShellPattern> mPartialPatterns; // read from the escaped names
    QVariantMap mUserDict;
    QVariantMap mDefaultDict;
    quint64 mExcludedFilesCount = 0;
    bool mShouldExcludeHiddenFile = true;
    bool mIsRootStarInExcludeList = false;
    bool mAllExcludeCount = false;
    QVariantMap mprofileUserDefaultDict;
    quint64 mTotalFilesExcluded = 0;
    QStringList mVolumeRoots; // mounted volumes when the rules were loaded
    std::vector<FolderRule> mUserFolderRules;    // of mUserDict
    std::vector<FolderRule> mProfileFolderRules; // of mprofileUserDefaultDict
};
