#pragma once
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <sys/types.h>

// Which accounts each Linux user may act for on the command channel: the
// daemon's own record ("ChannelAccounts.plist" in its folder, root's, mode
// 0600, {"<uid>": [account, ...]}). An account goes in only when the daemon
// itself saw its sign-in succeed for that user: the account service
// accepted the credentials the user's application stored for it. Nothing a
// user can write decides it; a record that is not root's own, or that
// others may write, counts as empty.
//
// Account names compare without regard to case, as the account service
// keeps them apart.
class KVChannelAccounts
{
public:
    // Asks the account service whether the credentials the profile's user
    // stored for the account are accepted; *reason says why not. Blocking:
    // runs off the channel's thread.
    using SignInCheck = std::function<bool(const QString &profile, const QString &account, QString *reason)>;

    static QString recordPath();
    static bool holds(uid_t uid, const QString &account);
    // The same for the Linux user of a profile; a profile of no known user
    // holds nothing.
    static bool profileHolds(const QString &profile, const QString &account);
    static QStringList accountsOf(uid_t uid);
    // The users who hold the account, sorted.
    static QList<uid_t> usersOf(const QString &account);
    // Each user's accounts, as the record holds them: one reading of it.
    static QHash<uid_t, QStringList> holdings();
    // Every account some user holds.
    static QStringList accounts();
    // Adds the account to the user's; why not, or empty. The account's
    // folder of details is then readable by its users and closed to every
    // other (shareDetails). takenOffSeen: the user's count of take-offs
    // from the account (takenOffCount) when her sign-in check began; one
    // since (her sign-out while the service was asked) records nothing.
    static QString record(uid_t uid, const QString &account, std::optional<quint64> takenOffSeen = std::nullopt);
    // How often the user was taken off the account (forget), any spelling,
    // since the daemon started.
    static quint64 takenOffCount(uid_t uid, const QString &account);
    // Gives the account's folder (made if missing) and its shared records
    // to the users who hold it alone (ReaderAcl); an account nobody holds
    // is left as it is. False where the file system refused it.
    static bool shareDetails(const QString &account);
    // Takes the account off the user's, at her sign-out from it or when
    // this computer is taken off the account for her profile: the account's
    // folders are then read by its other holders alone (by nobody but root
    // when she was the last). Her next accepted sign-in records her again.
    // Why not, or empty; an account she does not hold is no failure.
    static QString forget(uid_t uid, const QString &account);
    // The same for the Linux user of a profile (a profile is its user's
    // name); a profile of no known user holds nothing.
    static QString forgetProfile(const QString &profile, const QString &account);

    // The check the channel runs before recording (the account service's by
    // default; tests put their own).
    static SignInCheck signInCheck();
    static void setSignInCheck(SignInCheck check);
    // The account service's answer for the stored credentials.
    static bool serviceAcceptsStoredSignIn(const QString &profile, const QString &account, QString *reason);
    // The reason a check gives when the service did not answer (no network,
    // no service): no refusal of the credentials, so worth asking again.
    static QString unansweredReason(const QString &error);
    // Whether a failed form's HTTP status (0: no answer came) leaves the
    // credentials unjudged: no response, a server error, 408 or 429.
    static bool serviceDidNotAnswer(int status);
    static bool isUnanswered(const QString &reason);

private:
    // Gives the account's folders (one for each spelling of its name) to its
    // holders; the caller holds the share lock. leaving: a user was taken
    // off, so the folders go to the holders that stay, also to none.
    static bool shareFolders(const QString &account, bool leaving);
};
