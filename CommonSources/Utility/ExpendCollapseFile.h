#pragma once
#include <QString>
#include <QVariantMap>

#include <optional>

// The backup tab's layout record of an account ("ExpendCollapse"): a
// property-list dictionary of two texts, "YES" or "NO".
// "IsMappedDriveSelectedForBackup": the network-drive set holds paths, so
// the tab shows the network-drive box below the online page.
// "IsExpanded": the online area is large and the network-drive box is
// reduced to its header strip.
// The application's trees and buttons and the daemon's account clean-up
// each change one key and keep every other entry.
class ExpendCollapseFile
{
public:
    static const QString kMappedDriveSelected;
    static const QString kExpanded;

    explicit ExpendCollapseFile(QString path) : mPath(std::move(path)) {}

    const QString &path() const { return mPath; }
    bool exists() const;
    // What the file holds; empty when it is missing or cannot be read.
    QVariantMap read() const;
    // The key's flag; none when the file or the key is absent.
    std::optional<bool> flag(const QString &key) const;
    // Sets the keys ("YES" or "NO") over what the file holds and writes it
    // back atomically. A file that is there but cannot be read is first
    // moved aside (name + ".unreadable"), so that nothing in it is lost.
    // False when the file could not be written.
    bool write(const QVariantMap &flags) const;

    static QString yesNo(bool value) { return value ? QStringLiteral("YES") : QStringLiteral("NO"); }
    // A stored text as a flag: "YES", "Y", "T" or a digit 1 to 9 at its
    // start is true, anything else false.
    static bool boolValue(const QString &text);

private:
    QString mPath;
};
