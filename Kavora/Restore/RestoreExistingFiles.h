#pragma once
#include "CommonSources/Utility/KVExistingFileChoice.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <vector>

class RestoreTreeModel;

// The restore page's part in a restore into a place that already holds
// files: before the restore goes out, the files at the places the items come
// back to are looked at as the desktop user (off the window's thread), and
// those that may differ from the backed-up copies (another size or time than
// the account lists, or one the page has not listed) are named to the user,
// who chooses to replace them, keep both (the restored copy goes beside the
// local file) or skip them. The choice travels in the request's data; a
// request without one (a schedule, the dashboard) keeps both, and files the
// same as their backed-up copies are only found already present.
//
// Items come back below the destination by their names: a file as the
// destination's file of its name, a folder's files by their paths below
// that folder (the online rule, for the storage tool's accounts).
class RestoreExistingFiles
{
public:
    using Choice = KVExistingFileChoice::Choice;

    // What the account lists of an item: its size and time (seconds), -1
    // where not known.
    struct Known
    {
        qint64 size = -1;
        qint64 modified = -1;
    };
    // Everything the look needs, taken on the window's thread so the look
    // itself touches no widget or model.
    struct Look
    {
        QVariantList records;       // {"FileName" ("/" and the item path), "FileType", "fileSize"}
        QString destination;
        QHash<QString, Known> known; // item path -> what the account lists
        QSet<QString> listedFolders; // item paths of folders listed whole
    };
    // What the tree has listed of its ticked items: each ticked item
    // whose folder is not wholly ticked, with everything listed below it,
    // each folder before what lies below it (up to end). Taken on the
    // window's thread, a copy of the nodes' facts with no look-up.
    struct Listed
    {
        QString itemPath;
        qint64 size = -1;
        qint64 modified = -1;
        bool isFile = false;
        bool fetched = false;
        // One past the last of the items below this one.
        size_t end = 0;
    };
    static std::vector<Listed> listedOf(const RestoreTreeModel *tree);
    // The look for records restored into a destination, with what the tree
    // has listed of them (none without a tree); any thread.
    static Look lookFor(const QVariantList &records, const QString &destination, const std::vector<Listed> &listed);
    // The local files that may differ from their backed-up copies, at most
    // limit of them (the question names a few; one is enough to ask).
    static QStringList differingFiles(const Look &look, int limit = 20);
    // The question for those files.
    static QString question(const QStringList &files, const QString &destination);

    // The user's answer: a choice, or none for Cancel.
    using Asker = std::function<std::optional<Choice>(const QStringList &files, const QString &destination)>;

    Choice choice() const { return mChoice; }
    void setChoice(Choice choice) { mChoice = choice; }
    // The request's data with the choice made.
    QVariantMap withChoice(QVariantMap operationData) const;

private:
    Choice mChoice = Choice::KeepBoth;
};
