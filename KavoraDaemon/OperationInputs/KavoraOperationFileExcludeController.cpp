/*
 * Turns the account's exclusion settings into rule maps, compiled name patterns and folder rules,
 * then judges paths against them. The user and profile names must be set before
 * initializeExcludeDictionary(), and that call must come before the questions, which read what it
 * built. isPathExcluded() and getBackupSetAfterFiltration() both judge through
 * shouldConsiderForBackup(), while isWalkedEntryExcluded() applies the rules itself with what the
 * walk already knows. The folder rules remember their disk lookups between questions, so even
 * const questions write shared state.
 */
#include "KavoraDaemon/OperationInputs/KavoraOperationFileExcludeController.h"

#include "Platform/KVProfileAccess.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "KavoraDaemon/Foundations/KVSupportFileManager.h"
#include "CommonSources/Utility/MountTable.h"
#include "CommonSources/Utility/TRUtility.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "Platform/UserDatabase.h"

#include <QDir>
#include <QSet>

#include <sys/stat.h>
#include <sys/xattr.h>

namespace {

const QString kDefaultExclusion = QStringLiteral("Default Exclusion");
const QString kUserExclusion = QStringLiteral("User specified Exclusion");
const QString kProfileDefaultExclusion = QStringLiteral("User Profile Default Exclusion");
const QString kPartialExclusion = QStringLiteral("Partial File Exclusion");
const QString kHiddenFilesKey = QStringLiteral("enableExcludeHiddenFilesKey");
const QStringList kBuiltInPartialNames = {QStringLiteral(".previous"), QStringLiteral("Zozor-Overi")};
const QStringList kRootStarKeys = {QStringLiteral("/"), QStringLiteral("*"), QStringLiteral("*.*")};
// Among the user's folder rules "*.*" does not stand for everything; it does so among the partial
// names and the profile rules.
const QStringList kUserRootStarKeys = {QStringLiteral("/"), QStringLiteral("*")};
// Online-only placeholder files of a file-sync client count as links.
const char kPlaceholderAttribute[] = "user.com.dropbox.placeholder";
// The interactive backup folder of the account (manager table id).
constexpr int kInteractiveBackupFolderId = 43;

// A flag as a property list gives it: numbers and booleans by value, texts
// true when they start (after blanks, a sign and zeros) with Y, T or 1-9.
bool flagValue(const QVariant &value)
{
    if (value.typeId() != QMetaType::QString)
        return value.toBool();
    // The first character that is not skipped decides: " +01" reaches the 1 and is true, "no"
    // stops at the n and is false, "00" runs out and is false.
    for (const QChar c : value.toString()) {
        if (c.isSpace() || c == u'+' || c == u'-' || c == u'0')
            continue;
        return QStringLiteral("YyTt123456789").contains(c);
    }
    return false;
}

QVariantMap switchedOn(const QVariantMap &rules)
{
    QVariantMap on;
    for (auto it = rules.cbegin(); it != rules.cend(); ++it) {
        if (flagValue(it.value()))
            on.insert(it.key(), it.value());
    }
    return on;
}

// Folder keys without a trailing "/", so that "/a/Doc/" and "/a/Doc" are one rule.
QVariantMap withPlainFolderKeys(const QVariantMap &rules)
{
    QVariantMap plain;
    for (auto it = rules.cbegin(); it != rules.cend(); ++it) {
        QString key = it.key();
        // The length test keeps a rule for "/" from shrinking to an empty key.
        while (key.size() > 1 && key.endsWith(QLatin1Char('/')))
            key.chop(1);
        // When both spellings are present, the map's order brings "/a/Doc/" after "/a/Doc", so the
        // flag of the one with the slash wins.
        plain.insert(key, it.value());
    }
    return plain;
}

bool hasAnyKey(const QVariantMap &rules, const QStringList &keys)
{
    return std::any_of(keys.cbegin(), keys.cend(), [&](const QString &key) { return rules.contains(key); });
}

// path is folder or lies below it, at a component boundary.
bool isAtOrBelow(QStringView path, QStringView folder)
{
    // Every absolute path counts as at or below "/", and so does "/" itself.
    if (folder == u"/")
        return path.startsWith(QLatin1Char('/'));
    return KVStringExtensions::isSubFolderOfFolder(path, folder);
}

// path lies below folder.
bool isInside(QStringView path, QStringView folder)
{
    return path != folder && isAtOrBelow(path, folder);
}

QStringView parentFolder(QStringView path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // "/a/b" gives "/a"; "/a" gives "/", and so does a name without any slash.
    return slash <= 0 ? QStringView(u"/") : path.left(slash);
}

bool isFolder(const QString &path)
{
    struct stat info;
    // stat follows links, so a link to a folder counts as a folder. A path that is missing or
    // cannot be looked up counts as none.
    return ::stat(path.toUtf8().constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

// ---- loading

void KavoraOperationFileExcludeController::initializeExcludeDictionary()
{
    // An empty map when the settings cannot be read; the built-in names, the profile folders and
    // the hidden-file default then still apply.
    const QVariantMap user = getExcludeUserInfo();
    mDefaultDict = withPlainFolderKeys(user.value(kDefaultExclusion).toMap());
    mUserDict = withPlainFolderKeys(user.value(kUserExclusion).toMap());
    // Must run while mUserDict still holds its switched-off entries: a false flag there is what
    // turns a built-in profile folder off.
    checkForUserProfileDefaultExclude(user);
    mUserPartialFilenameDict = user.value(kPartialExclusion).toMap();
    for (const QString &name : kBuiltInPartialNames) {
        // A built-in name already in the settings keeps its flag, so a false one survives until
        // switchedOn() drops it and the name is not applied.
        if (!mUserPartialFilenameDict.contains(name))
            mUserPartialFilenameDict.insert(name, 1);
    }
    mUserPartialFilenameDict = switchedOn(mUserPartialFilenameDict);
    // Compiled after the switched-off names are gone, since the patterns carry no flag of their
    // own.
    patternReformation();
    // Hidden items are left out unless the settings say otherwise.
    mShouldExcludeHiddenFile = flagValue(user.value(kHiddenFilesKey, true));
    mUserDict = switchedOn(mUserDict);
    mprofileUserDefaultDict = switchedOn(mprofileUserDefaultDict);
    createInteractiveBackupFolder();
    // Tested on the filtered maps, so a "*" that is switched off does not exclude everything.
    mIsRootStarInExcludeList = hasAnyKey(mUserPartialFilenameDict, kRootStarKeys)
                               || hasAnyKey(mprofileUserDefaultDict, kRootStarKeys)
                               || hasAnyKey(mUserDict, kUserRootStarKeys);
    mAllExcludeCount = mDefaultDict.isEmpty() && mUserDict.isEmpty() && mUserPartialFilenameDict.isEmpty();
    mVolumeRoots = MountTable::volumePaths();
    // Built last, because parentIsRule must reflect the final rules: a switched-off parent must
    // not count as one.
    mUserFolderRules = folderRulesOf(mUserDict);
    mProfileFolderRules = folderRulesOf(mprofileUserDefaultDict);
}

// For the rules "/a" and "/a/b", the second gets parent "/a" with parentIsRule true, the first
// gets parent "/" with parentIsRule false. The disk lookup is left open, so each loading starts
// with fresh ones.
std::vector<KavoraOperationFileExcludeController::FolderRule>
KavoraOperationFileExcludeController::folderRulesOf(const QVariantMap &rules)
{
    std::vector<FolderRule> folderRules;
    for (auto it = rules.cbegin(); it != rules.cend(); ++it) {
        const QString parent = parentFolder(it.key()).toString();
        folderRules.push_back({it.key(), parent, rules.contains(parent), std::nullopt});
    }
    return folderRules;
}

void KavoraOperationFileExcludeController::checkForUserProfileDefaultExclude(const QVariantMap &user)
{
    mprofileUserDefaultDict.clear();
    // A profile list in the settings replaces the built-in folders altogether, even when it is
    // empty. User rules naming the same folders then stay in mUserDict.
    if (user.contains(kProfileDefaultExclusion)) {
        mprofileUserDefaultDict = withPlainFolderKeys(user.value(kProfileDefaultExclusion).toMap());
        return;
    }
    for (const QString &folder : getProfileSpecificDefaultExclude())
        mprofileUserDefaultDict.insert(folder, true);
    removeProfileUserDefaultExcludeFromUserExcludeList();
}

// A user rule that names a built-in profile folder decides that folder (a
// false flag switches it off) and leaves the user rules.
void KavoraOperationFileExcludeController::removeProfileUserDefaultExcludeFromUserExcludeList()
{
    // The keys are copied first because the loop writes to the map they come from.
    const QStringList folders = mprofileUserDefaultDict.keys();
    for (const QString &folder : folders) {
        // take() removes the user rule and hands over its flag, so the folder is decided in one
        // map only.
        if (mUserDict.contains(folder))
            mprofileUserDefaultDict.insert(folder, mUserDict.take(folder));
    }
}

void KavoraOperationFileExcludeController::patternReformation()
{
    mUserPartialFilenameDictEscaped.clear();
    mPartialPatterns.clear();
    for (auto it = mUserPartialFilenameDict.cbegin(); it != mUserPartialFilenameDict.cend(); ++it) {
        // A blank name would become "*" and leave out everything.
        if (it.key().trimmed().isEmpty())
            continue;
        // The escaped texts and the compiled patterns are filled side by side and keep the same
        // order.
        const QString pattern = KVStringExtensions::escapedPattern(it.key());
        mUserPartialFilenameDictEscaped.append(pattern);
        mPartialPatterns.emplace_back(pattern);
    }
}

void KavoraOperationFileExcludeController::createInteractiveBackupFolder() const
{
    if (mUserName.isEmpty())
        return;
    KVSupportFileManager files;
    files.setKavoraUserName(mUserName);
    const QString folder = files.pathForApplicationFile(kInteractiveBackupFolderId);
    if (!folder.isEmpty())
        QDir().mkpath(folder);
}

QString KavoraOperationFileExcludeController::homeFolder() const
{
    return UserDatabase::homeDirectoryForUser(mProfileName);
}

// Empty when the profile has no home folder; getExcludeInfo() then answers with an empty map
// before asking for any rights.
QString KavoraOperationFileExcludeController::settingsFilePath() const
{
    const QString home = homeFolder();
    return home.isEmpty() ? QString() : TRLocalizedPath(QStringLiteral("ApplicationUserDefault"), {home});
}

QVariantMap KavoraOperationFileExcludeController::getExcludeInfo() const
{
    const QString path = settingsFilePath();
    if (path.isEmpty())
        return {};
    // The file lies in the profile's home folder: read it with that user's rights.
    const KVProfileAccess access = KVProfileAccess::forUser(mProfileName);
    // The scope must stay alive through the read. If the rights cannot be taken, the file is not
    // read at all, rather than being read with the daemon's own rights.
    const KVProfileAccess::Scope scope(access);
    return scope.isActive() ? PropertyList::readFile(path).toMap() : QVariantMap();
}

QVariantMap KavoraOperationFileExcludeController::getExcludeUserInfo() const
{
    // The file holds one dictionary for each account user, keyed by name; an unknown name gives an
    // empty map.
    return getExcludeInfo().value(mUserName).toMap();
}

QStringList KavoraOperationFileExcludeController::getProfileSpecificDefaultExclude() const
{
    return TRUtility::getUserProfileSpecificDefaultExclude(homeFolder());
}

// ---- questions

bool KavoraOperationFileExcludeController::isPathExcluded(const QString &path)
{
    if (mAllExcludeCount)
        return false;
    // A rule for everything settles the answer without judging the path or touching the disk.
    const bool excluded = mIsRootStarInExcludeList || !shouldConsiderForBackup(path);
    // This question counts in mTotalFilesExcluded, whereas the set filter and the walk count in
    // mExcludedFilesCount.
    if (excluded)
        ++mTotalFilesExcluded;
    return excluded;
}

bool KavoraOperationFileExcludeController::shouldConsiderForBackup(const QString &path) const
{
    if (shouldExcludeUserFile(path) || shouldExcludeHiddenFile(path) || shouldExcludeDefaultFile(path)
        || shouldExcludeProfileUserDefaultFile(path))
        return false;
    // The link test looks the path up on disk each time, so it comes after the rules, which mostly
    // compare text.
    return !shouldExcludeSymbolicLink(path) && !path.contains(QLatin1Char('\r'));
}

QStringList KavoraOperationFileExcludeController::getBackupSetAfterFiltration(const QStringList &set)
{
    if (mAllExcludeCount)
        return set;
    if (mIsRootStarInExcludeList) {
        // Every entry is counted here, duplicates included.
        mExcludedFilesCount += quint64(set.size());
        return {};
    }
    QStringList remaining;
    QSet<QString> seen;
    for (const QString &entry : set) {
        // A repeated entry counts as put aside: "/a", "/a", "/b" with no matching rule returns
        // "/a", "/b" and adds 1 to the count. Only entries that remain are remembered, so an
        // excluded duplicate is judged and counted again.
        if (seen.contains(entry) || !shouldConsiderForBackup(entry)) {
            ++mExcludedFilesCount;
            continue;
        }
        seen.insert(entry);
        remaining.append(entry);
    }
    return remaining;
}

// Repeats the rules of shouldConsiderForBackup() instead of calling it. A rule added to one must
// be added to the other, or the walk and the single questions will disagree on the same path.
bool KavoraOperationFileExcludeController::isWalkedEntryExcluded(const QString &path, bool linkLike)
{
    if (mAllExcludeCount)
        return false;
    // The partial names belong to both the user's and the profile's rules:
    // asked once here, they cost half as much.
    const bool excluded = mIsRootStarInExcludeList || matchesPartialName(path)
                          || isCoveredByRules(mUserDict, mUserFolderRules, path) || shouldExcludeHiddenFile(path)
                          || shouldExcludeDefaultFile(path)
                          || isCoveredByRules(mprofileUserDefaultDict, mProfileFolderRules, path)
                          || (linkLike && !path.contains(QLatin1String("Backups.backupdb")))
                          || path.contains(QLatin1Char('\r'));
    if (excluded)
        ++mExcludedFilesCount;
    return excluded;
}

const char *KavoraOperationFileExcludeController::placeholderAttribute()
{
    return kPlaceholderAttribute;
}

bool KavoraOperationFileExcludeController::shouldExcludeUserFile(const QString &path) const
{
    // An empty path is answered before any pattern gets a chance to match it.
    return !path.isEmpty() && isCoveredBy(mUserDict, mUserFolderRules, path);
}

bool KavoraOperationFileExcludeController::shouldExcludeHiddenFile(const QString &path) const
{
    // Looks for the dot after any slash, so everything below a hidden folder is hidden too:
    // "/home/u/.cache/x" matches, "/home/u/a.txt" does not.
    return mShouldExcludeHiddenFile && path.contains(QLatin1String("/."));
}

bool KavoraOperationFileExcludeController::shouldExcludeDefaultFile(const QString &path) const
{
    for (auto it = mDefaultDict.cbegin(); it != mDefaultDict.cend(); ++it) {
        // Unlike the other rule maps, mDefaultDict keeps its switched-off entries, so the flag is
        // checked here.
        if (!flagValue(it.value()))
            continue;
        const QString &folder = it.key();
        // A mount area counts as being on a volume, so the next test would spare it; this one
        // excludes the area itself. With "/media" as both rule and mount area, "/media" is left
        // out, but "/media/disk/x" is not left out by this rule.
        if (MountTable::userMountAreas().contains(folder) && (path == folder || path == folder + QLatin1Char('/')))
            return true;
        if (isAtOrBelow(path, folder) && !isOnVolume(path))
            return true;
    }
    return false;
}

bool KavoraOperationFileExcludeController::shouldExcludeProfileUserDefaultFile(const QString &path) const
{
    return isCoveredBy(mprofileUserDefaultDict, mProfileFolderRules, path);
}

bool KavoraOperationFileExcludeController::shouldExcludeSymbolicLink(const QString &path) const
{
    const QByteArray native = path.toUtf8();
    struct stat info;
    // lstat looks at the link itself, not at its target. A path that cannot be looked up is not
    // treated as a link, so this rule does not exclude it.
    if (::lstat(native.constData(), &info) != 0)
        return false;
    // With no buffer, lgetxattr only reports the size of the value; 0 or more means the attribute
    // exists, even when empty.
    const bool linkLike = S_ISLNK(info.st_mode) || S_ISSOCK(info.st_mode)
                          || ::lgetxattr(native.constData(), kPlaceholderAttribute, nullptr, 0) >= 0;
    return linkLike && !path.contains(QLatin1String("Backups.backupdb"));
}

// The partial names, an exact rule, or a folder rule that holds the path. A
// rule names a folder when that folder exists, else it stands for its parent
// folder when that parent is itself a rule.
bool KavoraOperationFileExcludeController::isCoveredBy(const QVariantMap &rules,
                                                       const std::vector<FolderRule> &folderRules,
                                                       const QString &path) const
{
    return matchesPartialName(path) || isCoveredByRules(rules, folderRules, path);
}

// The path is folded once for all the partial names (there are two built
// in): the folding was most of what the walk spent on the rules.
bool KavoraOperationFileExcludeController::matchesPartialName(const QString &path) const
{
    // Without patterns the path need not be folded at all.
    if (mPartialPatterns.empty())
        return false;
    const std::u32string folded = ShellPattern::foldedText(path);
    return std::any_of(mPartialPatterns.cbegin(), mPartialPatterns.cend(),
                       [&](const ShellPattern &pattern) { return pattern.matchesFolded(folded); });
}

bool KavoraOperationFileExcludeController::isCoveredByRules(const QVariantMap &rules,
                                                            const std::vector<FolderRule> &folderRules,
                                                            const QString &path)
{
    // An exact match needs no folder, so a rule naming a single file is settled here.
    if (rules.contains(path))
        return true;
    for (const FolderRule &rule : folderRules) {
        // Both candidate folders lie at or below the parent: a path outside
        // it needs no look on disk.
        if (!isInside(path, rule.parent))
            continue;
        // Looked up once and kept until the rules are loaded again; a folder created or removed
        // later does not change the answer.
        if (!rule.isFolder)
            rule.isFolder = isFolder(rule.key);
        // Take the rule "/a/b". If it is a folder, it covers "/a/b/c" but not "/a/x". If it is
        // not, it covers "/a/x" only when "/a" is a rule too; otherwise it matches nothing beyond
        // its own exact path.
        if (*rule.isFolder ? isInside(path, rule.key) : rule.parentIsRule && isInside(path, rule.parent))
            return true;
    }
    return false;
}

bool KavoraOperationFileExcludeController::isOnVolume(const QString &path) const
{
    auto below = [&](const QString &root) { return isAtOrBelow(path, root); };
    // The mount areas are asked for anew on each call, while mVolumeRoots dates from the loading.
    // A volume mounted since then is recognised only when it lies below one of the areas.
    const QStringList areas = MountTable::userMountAreas();
    return std::any_of(areas.cbegin(), areas.cend(), below)
           || std::any_of(mVolumeRoots.cbegin(), mVolumeRoots.cend(), below);
}
