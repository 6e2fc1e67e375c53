#pragma once
#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QString>

#include <functional>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

class QFile;


// A folder the root daemon opened without following any link on its way,
// for reading and writing inside a tree a user can write (a home, its log
// and account folders). Every entry below it is reached with openat and
// O_NOFOLLOW from the folder's descriptor, so a link planted at any moment,
// at any component, makes the call fail instead of leading root elsewhere.
//
// The way to a folder is checked component by component from "/": each must
// be a real folder owned by root, by this process's user, or by the tree's
// owner (the first other owner met on the way; every later component must be
// root's or that owner's). Folders and files it creates get mode 0700/0600
// and the owner of the folder they are made in, set on their descriptors.
// An existing file it opens must be a regular file with one link, owned by
// the folder's owner, root or this process's user. The one link followed is
// root's own link to a folder, in a folder only root can write (a system's
// "/home" pointing elsewhere): only root can have made it.
class NoFollowFolder
{
public:
    NoFollowFolder() = default;
    ~NoFollowFolder();
    NoFollowFolder(NoFollowFolder &&other) noexcept;
    NoFollowFolder &operator=(NoFollowFolder &&other) noexcept;
    NoFollowFolder(const NoFollowFolder &) = delete;
    NoFollowFolder &operator=(const NoFollowFolder &) = delete;

    // The folder at an absolute path; with create, missing folders are made.
    static NoFollowFolder open(const QString &path, bool create = false);

    bool isValid() const { return mFd >= 0; }
    int fd() const { return mFd; }
    QString path() const { return mPath; }
    uid_t owner() const { return mOwner; }
    gid_t group() const { return mGroup; }

    // A folder below this one ("a" or "a/b"), checked the same way.
    NoFollowFolder folder(const QString &relative, bool create = false) const;

    // Opens a file of this folder (a plain name) with open flags; O_NOFOLLOW
    // and O_CLOEXEC are added, and a file made gets the mode given. -1 with
    // errno set when it is refused. A file that was there has its status
    // as opened put in opened, when given.
    int openFile(const QString &name, int flags, mode_t mode = 0600, struct stat *opened = nullptr) const;
    bool exists(const QString &name) const;
    // The names of the folder's entries ("." and ".." left out) in the order
    // it lists them, at most most of them: a folder someone fills costs no
    // more than the count. *cut tells whether entries were left unlisted.
    QList<QByteArray> entryNames(qsizetype most, bool *cut = nullptr) const;
    // Reads a whole file; with a limit, a file of more bytes is refused
    // (errno EFBIG) before more than the limit is read.
    bool readFile(const QString &name, QByteArray *data, qint64 limit = -1) const;
    // What kept a file out, for a caller that acts on it: ForItsOwners is a
    // second other owner on its way, a file of another owner or one with a
    // second link (refusals of this class; the system's own EPERM and an
    // entry that is no plain file are Other).
    enum class KeptOut { No, NotThere, ForItsOwners, Other };
    // The same, with what kept the file out in words for a trace line
    // (empty when the file is simply not there) and its cause when asked.
    bool readFile(const QString &name, QByteArray *data, qint64 limit, QString *refusal, KeptOut *cause = nullptr) const;
    // The folder at an absolute path as open opens it; when it does not
    // open, what kept it out in *cause (and errno as open left it).
    static NoFollowFolder openSayingWhy(const QString &path, KeptOut *cause);
    // Replaces the file atomically (a new file renamed over the name; a link
    // at the name is replaced, never followed). Synced unless told not to;
    // unsynced, what stands at the name is exchanged for the new file and
    // then removed (a folder is put back), which waits for no write-out of
    // the new bytes.
    // The new file gets the mode, and the owner given (by root) or else the
    // folder's owner. *made, when asked for, is the new file's status as
    // written, before the rename (which changes its change time only).
    bool replaceFile(const QString &name, const QByteArray &data, bool synced = true, mode_t mode = 0600,
                     uid_t owner = uid_t(-1), gid_t group = gid_t(-1), struct stat *made = nullptr) const;
    // Adds to the file's end (making it when missing); synced, the data is
    // on disk before it returns.
    bool appendFile(const QString &name, const QByteArray &data, bool synced = false) const;
    bool removeFile(const QString &name) const;
    // Removes an empty folder of this folder (a link there is not removed).
    bool removeFolder(const QString &name) const;
    // Moves a file of this folder to a name in another checked folder; a
    // link at the new name is replaced, never followed.
    bool moveFile(const QString &name, const NoFollowFolder &to, const QString &newName) const;
    // Gives everything below this folder, deepest first, and then the
    // folder itself to the user, on descriptors: a root-made folder handed
    // to a user is never the user's before all that is in it. A link or a
    // file of several names inside refuses the hand-over.
    bool giveTreeTo(uid_t uid, gid_t gid) const;
    // Takes the group's and others' rights from every file below this one
    // that this process's user owns, and their rights to list and change
    // its folders (a passage through them stays), on descriptors, and gives
    // the folder itself folderMode: no link is followed or changed, a file of
    // several names is left as it is (a hard link planted there would hand
    // the change to a file elsewhere), and another owner's folder is not
    // entered. Files every user's programs read (SharedReadable) get 0644
    // and their folder a passage (0711). Folders deeper than depth levels
    // are closed without being entered (what they hold is then out of
    // others' reach); a negative depth enters all. False when an entry
    // stays open.
    bool closeToOthers(mode_t folderMode, int depth = -1) const;
    // Removes everything below this folder, deepest first, on descriptors:
    // a link inside is removed itself, never followed, and a folder swapped
    // for a link meanwhile is not entered. False when something stays.
    bool removeContents() const;
    // Removes every entry below this folder, at any depth, whose name ends
    // with the suffix (a folder of that name with all it holds), on
    // descriptors: a link of that name is removed itself, and no link is
    // ever entered. False when a match stays or a folder cannot be listed.
    bool removeEntriesEndingWith(const QByteArray &suffix) const;

    // The same by path: the file's folder is opened (made with create) and
    // checked, then the file is reached from it.
    static bool writeFileAt(const QString &path, const QByteArray &data, bool synced = true);
    static bool appendFileAt(const QString &path, const QByteArray &data, bool synced = false);
    static bool readFileAt(const QString &path, QByteArray *data, qint64 limit = -1);
    // The same, with what kept the file out (its folder or the file) in
    // words and as a cause, as readFile gives them.
    static bool readFileAt(const QString &path, QByteArray *data, qint64 limit, QString *refusal,
                           KeptOut *cause = nullptr);
    static bool removeFileAt(const QString &path);
    // Opens a plain file by path for reading into file (with the extra open
    // modes given), reached as readFileAt reaches it and without waiting on
    // a pipe. False with what kept it out in refusal, as readFileAt words it.
    static bool openFileAt(const QString &path, QFile *file, QString *refusal,
                           QIODevice::OpenMode mode = QIODevice::ReadOnly);

private:
    NoFollowFolder(int fd, const QString &path);
    // Opens one child folder, made first with create.
    NoFollowFolder child(const QString &name, bool create, uid_t *treeOwner) const;
    NoFollowFolder throughLinkOfRoot(const QByteArray &name, uid_t *treeOwner) const;
    // Calls visit with each entry's name ("." and ".." left out); false when
    // the folder cannot be listed or a visit fails.
    bool forEachEntry(const std::function<bool(const QByteArray &)> &visit) const;
    // Gives a shared record made here (named name, open as fd) the
    // folder's readers; false when that failed.
    bool giveReadersIfShared(const QString &name, int fd) const;
    // Null when the folder cannot be listed; the caller closes it.
    DIR *openListing() const;

    int mFd = -1;
    QString mPath;
    uid_t mOwner = 0;
    gid_t mGroup = 0;
};
