#pragma once
#include "CommonSources/Utility/ShellPattern.h"

#include <optional>
#include <QString>

// Text helpers shared by every program: version comparison, path relations,
// wildcard patterns, percent escaping, small trims and the reversible
// scrambler that every stored password, key and proxy password goes through.
// The first argument is always the text being asked about (the receiver);
// lengths and positions count UTF-16 code units unless a comment says
// otherwise. All functions are pure except those that touch files
// (saveToFile, loadStringFromFile, isDir, isAnyNonExistentDirectoryInPath,
// and isOSFile, which asks the mount table for volume roots).
class KVStringExtensions
{
public:
    KVStringExtensions() = delete;

    // ---- versions ("1.2.10"; components compared as integers)
    // -1, 0 or 1: receiver older than, equal to, newer than other.
    static int compareToVersion(const QString &receiver, const QString &other);
    // The same, ignoring the last component (the build number) of each.
    static int compareToKavoraVersion(const QString &receiver, const QString &other);
    static bool isOlderThanKavoraVersion(const QString &receiver, const QString &other);
    static bool isOlderThanVersion(const QString &receiver, const QString &other);
    static bool isNewerThanVersion(const QString &receiver, const QString &other);
    static bool isEqualToVersion(const QString &receiver, const QString &other);
    static bool isEqualOrOlderThanVersion(const QString &receiver, const QString &other);
    static bool isEqualOrNewerThanVersion(const QString &receiver, const QString &other);

    // ---- paths
    // A leading "~" expanded, "." and doubled separators removed, ".." resolved
    // in absolute paths, a trailing separator removed.
    static QString stringByStandardizingPath(const QString &path);
    static bool isChildOfHiddenFolder(const QString &path);
    // Whether path lies below folder (folder + "/" is a prefix of path).
    static bool isChildOfFolder(const QString &folder, const QString &path);
    // Whether receiver is folder or lies below it.
    static bool isSubFolderOfFolder(QStringView receiver, QStringView folder);
    // Whether other (standardized) is receiver or one of its enclosing folders.
    static bool isSuperStringOf(const QString &receiver, const QString &other);
    // Walks up from receiver towards stopFolder; true when a level is missing,
    // with the highest missing level in *missing.
    static bool isAnyNonExistentDirectoryInPath(const QString &receiver, const QString &stopFolder,
                                                QString *missing);
    static bool fileVisible(const QString &path);
    static bool isDir(const QString &path);
    // System folders that a backup set never takes, at the root or as the
    // first folder of a mounted volume.
    static bool isOSFile(const QString &path);
    static QString posixPathForString(const QString &text);

    // ---- matching and escaping
    static QString escapedPattern(const QString &text);
    // Case-insensitive wildcard match of a name against a user's search
    // expression ("*" any run, "?" one character).
    static bool isStringMatchesExpression(const QString &receiver, const QString &expression);
    // That expression as a pattern, to match many names against one build
    // of it; none for an empty expression, which matches nothing.
    static std::optional<ShellPattern> searchExpression(const QString &expression);
    static QString escapeDoubleQuotes(const QString &text);
    // Percent escapes (UTF-8 bytes) for characters not allowed in a URL plus ";?:@&=$+{}<>,".
    static QString stringByAddingRFC3875PercentEscapesUsingEncoding(const QString &text);
    // The same with "_" escaped as well.
    static QString stringByAddingRFC3875PercentEscapesUsingEncodingForShare(const QString &text);
    // For form values: also every character of ~,!'"();:@&=+$,/?%#[]{}<>^ and the blank.
    static QString stringByAddingRFC3875PercentEscapesUsingEncodingForKey(const QString &text);
    static QString stringByReplacingRFC3875PercentEscapesUsingEncoding(const QString &text);

    // ---- trims, pieces, conversions
    static QString trimCharactersAtFirstandLast(const QString &text);
    static QString trimFirstLastCharacters(const QString &text);
    static QString removeTrailingCharacter(const QString &text);
    static QString removeLeadingCharacter(const QString &text);
    // Text between the first start marker and the first end marker after it
    // (isBackward: between the last start marker and the last end marker).
    static QString subStringFromString(const QString &text, const QString &startMarker,
                                       const QString &endMarker, bool isBackward = false);
    // UTF-16 code units reversed.
    static QString reverseString(const QString &text);
    // Characters (code points) reversed; surrogate pairs stay whole.
    static QString ReverseString(const QString &text);
    // "0" for a value of 0 or less, else the value in the current locale's currency style.
    static QString numberFormat(const QString &text);
    // Writes text as UTF-8, atomically.
    static bool saveToFile(const QString &text, const QString &path, QString *error = nullptr);
    // The file as UTF-8 text; a null string when it cannot be read.
    static QString loadStringFromFile(const QString &path, QString *error = nullptr);

    // ---- the scrambler for stored secrets (keyless, same length as the clear text)
    static QString encryptedString(const QString &text);
    static QString decryptedString(const QString &text);

    // ---- comparisons
    // -1 when either is shorter than count or their first count units differ, else 0.
    static int CompareString(const QString &receiver, const QString &other, int count);
    static bool RPathCompare(const QString &receiver, const QString &other);
    static bool CompareInEnd(const QString &receiver, const QString &other);
    static int FolderCompare(const QString &receiver, const QString &other);
    // Negated ordinary comparison, for descending sorts.
    static int compareSort(const QString &receiver, const QString &other);
};
