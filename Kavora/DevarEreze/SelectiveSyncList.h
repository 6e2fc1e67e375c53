#pragma once
#include <QMap>
#include <QString>
#include <QStringList>

// The selective-sync choice of one account: a dictionary file from folder
// path (relative to the sync root, "/Documents/Work") to "1" (kept on this
// computer), "0" (left on the account only) or "-1" (kept, with some folder
// below left out), which the sync engine reads; and the working copy the
// selective-sync window edits until the user saves. Every folder the window
// has listed has an entry; entries are never removed.
class SelectiveSyncList
{
public:
    explicit SelectiveSyncList(const QString &file) : mFile(file) {}

    QString file() const { return mFile; }
    // Whether the file exists; a missing one is created empty.
    bool IsSelectiveSyncPlistPresent() const;
    // The working copy becomes the file's content.
    void ReadFromSelectiveSyncPlist();
    QMap<QString, QString> records() const { return mRecords; }
    QString state(const QString &path) const { return mRecords.value(path); }

    // A folder listed inside parent joins the working copy: a folder seen
    // before keeps its state; a new one takes the parent's "1" or "0", or
    // "1" at the top and inside a partly kept folder. Returns its state.
    QString addListedFolder(const QString &parent, const QString &folder);
    // The user checked ("1") or unchecked ("0") a folder: the folders below
    // it follow, and the folders above become "-1" unless everything below
    // them is kept. A folder whose subfolders are all left out stays "-1":
    // its own files stay.
    void toggleItemState(const QString &path, const QString &state);

    // Changes differ from the file.
    bool didStatusChanged() const;
    // Saving asks first when folders are new to the file or a kept folder
    // would leave this computer.
    bool shouldPromptSaveAlert() const;
    // Writes the working copy whole; false when it could not be written.
    bool updateSelectiveSyncPlist() const;
    // Back to the file: saved folders take their saved state, folders
    // listed since take the state of their nearest saved folder.
    void ResetChanges();

private:
    QMap<QString, QString> readFile() const;
    bool allBelowShare(const QString &path) const;

    QString mFile;
    QMap<QString, QString> mRecords;
};
