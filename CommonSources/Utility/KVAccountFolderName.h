#pragma once
#include <QString>
#include <QStringList>

// An account's records live in root's state folder under the account's
// name as the account service spells it ("/var/lib/kavora/<account>"), and
// so do the daemon's own folders and files ("LDB", "DedupDB", "Settings",
// the records of the whole computer, ...); the local-database folders hold
// an account's folder beside their own files the same way. An account
// called like one of these would have its records written into the
// daemon's folder and its holders named as that folder's readers, so such
// a name never names an account's folder.
//
// The daemon's own names are read from the path table the programs ship
// (every fixed name beside an account's place in a path), with the few the
// daemon builds in code listed here; names compare without regard to case,
// as the account service keeps accounts apart.
class KVAccountFolderName
{
public:
    // The names the daemon builds in code beside the accounts' folders.
    static const QString kChannelAccountsRecord;
    static const QString kKeptAsideFolder;
    static const QString kContinuousBackupStatusRecord;

    // Why the name cannot name an account's folder; empty when it can. A
    // name that is not one plain path segment is refused too.
    static QString refusal(const QString &account);

    // The daemon's own names beside the accounts' folders.
    static QStringList ownNames();

    // Which argument of a path template fills the account's place in root's
    // state folder: the first placeholder below that folder that is a whole
    // segment ("<state>/%@/Plan.txt", "<state>/LDB_NEW%@/%@" fills it with
    // its second). -1 for a template of no account's place there.
    static qsizetype accountSlot(const QString &pattern);

    // Why the argument cannot fill that place; empty when it can. Some of
    // root's records are kept per home folder in the same place
    // ("<state>/<home>/BackupsetSizeFlag.plist"): an absolute path there
    // is taken when no component is "." or "..", it holds no NUL and its
    // first folder passes refusal (it stands where an account's folder
    // does); it is filled cleaned (filledSlot). Any other text is an
    // account's name (refusal).
    static QString slotRefusal(const QString &argument);
    // The text that fills the place for an argument slotRefusal takes: an
    // absolute path without its doubled or trailing separators.
    static QString filledSlot(const QString &argument);

    // Every path whose account is refused lies below this device file: no
    // folder can exist or be made below it, so a caller that joins its own
    // names onto the path, or makes its folders, acts on nothing.
    static const QString kRefusedPathRoot;
    // The account's place (and every other argument's) in such a path.
    static const QString kRefusedAccount;
};
