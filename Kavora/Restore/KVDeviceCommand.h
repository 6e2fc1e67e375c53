#pragma once
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>

class KVCommandExcecuter;

// The storage tool's requests of the account: list devices (0), the kind of
// database the account's server keeps (2), the quota
// as the server computes it (4) or from its file records (5), create (11)
// and link (12) a device, list one folder of a device (7) or of the account
// (10) or of a device as it stood at a moment (9), move items of the trash back to their place (6), move items of the
// account or a device into its trash (21), remove items of the trash for
// good (22), rename
// items (23), search the account in one run (14; 15 inside one version of a
// folder, 16 in its trash), search one page of the account (17; 18 in its trash) after a row,
// list the versions of a file of a device (24; 25 in its trash) or of
// the account (26; 27 in its trash), the size of a folder (19; 20 as it
// stood at a moment) and the properties of an item. The arguments are built from the account's user details;
// the password and the private key go to 0600 files in a private folder
// that is removed when the run ends, never onto the command line. Runs off
// the window's thread; the result comes back on the thread of the context
// object.
class KVDeviceCommand
{
public:
    enum Operation {
        ListDevices = 0,
        DatabaseType = 2,
        GetQuota = 4,
        QuotaFromFile = 5,
        MoveToOriginal = 6,
        ListFolder = 7,
        ListTrashFolder = 8,
        SnapshotListing = 9,
        ListFolderNoDevice = 10,
        CreateDevice = 11,
        LinkDevice = 12,
        UploadRate = 13,
        Search = 14,
        FolderVersionSearch = 15,
        TrashSearch = 16,
        PagedSearch = 17,
        DeleteItems = 21,
        DeleteFromTrash = 22,
        RenameItems = 23,
        PagedTrashSearch = 18,
        VersionsOfDevice = 24,
        VersionsOfDeviceTrash = 25,
        Versions = 26,
        VersionsInTrash = 27,
        VersionsOfLocalBackup = 28,
        FolderSize = 19,
        FolderSizeSnapshot = 20,
        // Not one of the tool's numbered forms: the properties request
        // builds its own list; the download-rate test builds its own too.
        ItemProperties = 90,
        DownloadRate = 92
    };

    struct Result
    {
        QString output;
        QString error;
        // What prepare made of the answer off the window's thread.
        QVariant prepared = {};
    };

    // The tool's options for an operation from the proxy option on; run()
    // puts "--encode", the password file, "--xml-output" and the key file
    // ahead of them. object: "proxyargument", and for
    // create and link "nickname", "version", "location", for link
    // "deviceid" (wrapped); listings and versions "filepath" (the item path,
    // no leading "/") and for 7, 9, 24 and 25 "deviceid", for 9 also
    // "enddate" (microseconds since 1970); searches "filepath"
    // (the root and the key), paged ones "rowid", and with "deviceid" also
    // "flrowid", the folder-version one "folderVersion";
    // deletion "fileslist" (item paths, one a line of the list run() writes
    // beside the secrets) and "deviceid" on deduplicated accounts, the same
    // for 6 and 22 (and for 22 "newdb" on an account on the newer database); renames
    // "fileslist" ("--O=" and "--N=" lines) and "deviceid"; sizes and
    // properties "filepath", "deviceid" on deduplicated accounts and for 20
    // "enddate"; versions of a file of a drive's or a Wi-Fi device's backup
    // (28) "poratbleDest" (the backup's folder on it, "/" first) and
    // "filepath", and "keysagree" true while the account's key check files
    // still match (the daemon keeps them: without its word the tool gets
    // no "--def-local="). A request other than the three whole searches
    // (which hand the tool its output files) may name "argumentfile": the
    // tool then reads its arguments from that
    // file ("--utf8-cmd="), the password and key arguments aside, and the
    // caller removes the file after the run.
    static QStringList argumentsForOperationType(int type, const QVariantMap &object, const QVariantMap &userDetails);

    // A run that can be given up from any thread: a tool not yet started
    // never starts, a running one is ended (the runner's own child, by its
    // pid), and the run answers with kCancelledText.
    class Canceller
    {
    public:
        void cancel();
        bool isCanceled() const;

    private:
        friend class KVDeviceCommand;
        mutable QMutex mLock;
        KVCommandExcecuter *mRunner = nullptr;
        bool mCancelled = false;
    };
    static const QString kCancelledText;

    // Runs the tool named by the key "ExecuterPathStova"; prepare, when
    // given, reads the answer on the tool's thread (a large listing is no
    // work for the window's thread). done may move what it keeps out of
    // the result, which then frees nothing of it. The handle cancels the run.
    static std::shared_ptr<Canceller> run(int type, const QVariantMap &object, const QVariantMap &userDetails, QObject *context,
                                          std::function<void(Result &)> done,
                                          std::function<QVariant(const Result &)> prepare = {});
    // The same, on the calling thread.
    static Result runNow(int type, const QVariantMap &object, const QVariantMap &userDetails,
                         const std::shared_ptr<Canceller> &canceller = {});
    // The storage tool's own encoded form of a secret (the password that
    // deduplicated runs present), or empty when the tool gave none. The
    // secret reaches the tool only in a 0600 command file of a private
    // folder, removed when the run ends. Runs the tool on the calling thread.
    static QString executeEncodeCmd(const QString &secret);

    // The system's name that starts systemVersion(): a device whose "os"
    // holds it was backed up by a computer of this kind.
    static const QString kSystemName;
    // "Linux " and the kernel release, the tool's "--os=" value.
    static QString systemVersion();
};
