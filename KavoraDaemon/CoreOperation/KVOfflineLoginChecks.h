#pragma once
#include <QString>

// The check files of an account's last online sign-in, which tell a local
// backup or restore (that reaches no account service) whether the key list
// and the account are still those the service accepted. Each file holds the
// MD5 digest of the account's key list ("<EncKeyPath>ENCL") or of the
// account name, as 32 lower-case hex digits (an account without a key list
// has the empty text in its key file):
// - the reference pair, "<EncKeyPath>ENCL.chk" and "<RootUserFolder>/<user>.chk",
//   written when a sign-in to the account is announced;
// - the current pair, "<EncKeyPath>ENCLTEMP.chk" and
//   "<RootUserFolder>/<user>temp.chk", written when a local run starts.
// They lie in the daemon's own folder of the account (root's), never in a
// tree the user can write: the daemon decides on them.
class KVOfflineLoginChecks
{
public:
    // False for an unsafe account name or a failed write.
    static bool createCheckSums(const QString &user);
    static bool createTempCheckSums(const QString &user);
    // True only when both pairs exist and match.
    static bool validateCheckSums(const QString &user);
    // True when a sign-in left its reference pair and the current pair
    // differs from it: the key list or the account changed since the last
    // online sign-in. Without a reference there is nothing to contradict.
    static bool contradictsLastSignIn(const QString &user);

    static QString md5HashOfString(const QString &text);

private:
    static bool writePair(const QString &user, const QString &keySuffix, const QString &nameSuffix);
    static QString keyListPath(const QString &user);
    static QString accountFolder(const QString &user);
};
