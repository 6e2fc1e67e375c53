#pragma once
#include "StandIns/common/StandInConfig.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QJsonObject>
#include <QString>

struct StandInReply
{
    int status = 200;
    QByteArray contentType = "text/plain; charset=utf-8";
    QByteArray body;
    // The request is taken and never answered, as a service that lost it
    // would leave it: the client's own time-out has to end it.
    bool unanswered = false;
    // The answer goes after this many milliseconds, as a slow service's
    // would (0: at once).
    int delayMsecs = 0;
    // A redirect's target ("Location"), when the reply is one.
    QByteArray location;
};

// Plain UTF-8 text as a reply.
StandInReply textReply(const QString &body, int status = 200);
// A JSON object as a 200 reply.
StandInReply jsonReply(const QJsonObject &object);

// The answers of the maker's account web services, in the forms the
// clients parse:
//   / (the ping of the proxy check): "OK";
//   /cgi-bin/v1/user-details.cgi (username, password): XML, one <item> with
//     message, accstat, acctype, the storage and web servers, quota ...;
//     message="FAILURE" with desc for a wrong password or user;
//   /cgi-bin/get_account_status (user, password): "Active", "Expired",
//     "Cancelled", or "Invalid username or password";
//   /cgi-bin/recalculate_mac.cgi (USER, PASSWD): "<total KB>:<used KB>";
//   /cgi-bin/kavoraweb_get_travine_and_kavora_new (user, pass):
//     "travine:<user>:<password>:<quota bytes>:<plan>" or "windows_user";
//   /kavora/desktop/getToken (uid, pwd, op_type): "SUCCESS:<token>";
//   /cgi-bin/get_desktop_notification.cgi (username, password): XML
//     <notification> with TITLE, desc and Button_LINK of the configuration's
//     "desktopNotice" section (title, desc, link), empty without one or for
//     wrong credentials;
//   /cgi-bin/convert.cgi (username, password, p once per video, pvtkey):
//     "SUCCESS" for the account's own login, else "FAILURE";
//   /kavora/app/getAppVersionAndSetup: JSON {"version", "setupname"} from
//     the configuration's "update" section (404 without one);
//   /downloads/<name>: the file of that name in the section's "folder";
//   the backup summary, notification e-mail, error report and local backup
//     size (/cgi-bin/update_local_backup_info.cgi) posts: "SUCCESS";
//   /cgi-bin/v1/user-list.cgi (email): "<user>:Active <user>:Cancel ..." of
//     the accounts whose "email" field is that address, or "Not found";
//   /sc/stova/configureAccount (uid, pwd, enctype "default" or "private",
//     pvtkey): "YOUR ACCOUNT IS CONFIGURED SUCCESSFULLY" for an account whose
//     "configured" field is "NOT SET" (its details then say "SET" and the
//     chosen encryption), "YOUR ACCOUNT IS ALREADY CONFIGURED" after that;
//   /kavoraweb/appjsp/kavoraLink.jsp, kavoraUnlink.jsp (username, password,
//     device_id ...): JSON {"message": "SUCCESS"} (or "FAILURE" with
//     "desc"); kavoraLinkStatus.jsp: also "device_status", "N" for a
//     computer unlinked and not linked since, "Y" otherwise;
//   /kavora/twofa/v1/sendOTP and verifyOTP (username and password as AES
//     fields, see StandInTwoStep): JSON {"error", "enabled", "status", ...}.
//   /sc/stova/browseFolder (uid, pwd, p: a folder of the account): XML, a
//     <tree> of one <item resname ver size restype lmd thumb /> per entry of
//     the folder, restype "0" for a folder; message="FAILURE" for a wrong
//     password or a folder that is not there;
//   /kavoraweb/appjsp/KVWebSyncAccountConfigure.jsp (username, password):
//     XML with res, message, desc: creates the account's sync account (its
//     "syncUser" field names it) once, "CONFIGURED SUCCESSFULLY", then
//     message="ERROR" with "ALREADY CONFIGURED"; the user details carry
//     username_sync and password_sync once it exists ("syncCreated": true
//     in the configuration says it exists from the start);
//   /kavora/login/trusted/check/ip, send/otp and verify/otp (username and
//     password as those AES fields; otp the code): JSON {"message", "desc"}:
//     the computer is trusted unless the account's "trustedDevice" is
//     false, and from a right code on;
//   /kavora/o/addNewComp (a JSON object: username and password as those AES
//     fields, devicename): JSON {"status": "SUCCESS"} for the account's
//     own credentials, else "FAILURE" with "message".
//   /sc/cgi-bin/get_kvstova_user_details_client.pl (username, password),
//     the private cloud's web server: XML, one <item> with message,
//     acctype, accstat, quota, quota_used, cnfgstat and enctype of an
//     account whose "privateCloud" is true (its user details leave these
//     four out and say datacenter="PRIVATECLOUD", stovasrvrport
//     ("serverPort", 443) and stovawebsrvrport ("webServerPort", else this
//     service's own port)); message="FAILURE" otherwise.
// Account fields read from the configuration: password, status, blocked,
// accountType, server, serverIP, webServer, webServerIP, quotaBytes, plan,
// dedup, travineUser, travinePassword, windowsUser, resetPassword (the
// user details refuse the sign-in until the password is changed), usedBytes (the used
// space when the account has no catalog), email, twoFactor
// ("email", "mobile", "onetime" or "admin"), otp (the expected code, default
// "123456"), phone, and "userDetails" (extra attributes of the user-details
// item, or other values of the ones it has).
class StandInAccountReplies
{
public:
    explicit StandInAccountReplies(const StandInConfig &config) : mConfig(config) {}

    StandInReply reply(const QString &path, const QMap<QString, QString> &fields) const;
    // The account a request names with the password it gives, or null.
    const StandInAccount *authenticate(const QString &user, const QString &password) const;
    // The same, among the accounts of the configuration given.
    static const StandInAccount *authenticate(const StandInConfig &config, const QString &user, const QString &password);
    // The port the service listens on, which a private cloud's details name.
    void setListeningPort(quint16 port) { mListeningPort = port; }
    // The text of an encrypted request field ("" when it is none).
    QString readTwoStepField(const QString &value) const;
    // Bytes the account's stored content takes.
    qint64 usedBytes(const StandInAccount &account) const;
    // A reply document of one <item> with the attributes, in order.
    static QByteArray itemDocument(const QList<QPair<QString, QString>> &attributes);
    // The same with the attributes also on the "tree" element, where a
    // reader of the reply element's attributes finds them.
    static QByteArray treeDocument(const QList<QPair<QString, QString>> &attributes);

private:
    StandInReply userDetails(const QMap<QString, QString> &fields) const;
    StandInReply accountStatus(const QMap<QString, QString> &fields) const;
    StandInReply recalculate(const QMap<QString, QString> &fields) const;
    StandInReply linkedAccount(const QMap<QString, QString> &fields) const;
    StandInReply token(const QMap<QString, QString> &fields) const;
    StandInReply appVersion() const;
    StandInReply desktopNotice(const QMap<QString, QString> &fields) const;
    StandInReply download(const QString &name) const;
    StandInReply userList(const QMap<QString, QString> &fields) const;
    StandInReply sendCode(const QMap<QString, QString> &fields) const;
    StandInReply verifyCode(const QMap<QString, QString> &fields) const;
    StandInReply configureAccount(const QMap<QString, QString> &fields) const;
    StandInReply configureSyncAccount(const QMap<QString, QString> &fields) const;
    // The sync account of an account once it exists, or null.
    const StandInAccount *syncAccount(const StandInAccount &account) const;
    StandInReply browseFolder(const QMap<QString, QString> &fields) const;
    static bool isPrivateCloud(const StandInAccount &account);
    // The details a private cloud keeps: quota, quota_used, cnfgstat, enctype.
    QList<QPair<QString, QString>> keptByTheCloud(const StandInAccount &account) const;
    StandInReply privateCloudDetails(const QMap<QString, QString> &fields) const;
    StandInReply deviceLink(const QString &path, const QMap<QString, QString> &fields) const;
    StandInReply trustedDevice(const QString &path, const QMap<QString, QString> &fields) const;
    // The account named by the encrypted two-step fields, or null.
    const StandInAccount *twoStepAccount(const QMap<QString, QString> &fields) const;

    const StandInConfig &mConfig;
    quint16 mListeningPort = 0;
    // Wrong codes in a row per account (lower-cased name).
    mutable QMap<QString, int> mCodeFailures;
    // Accounts whose last code went to the e-mail address instead of the
    // mobile number: that code is checked as an e-mailed one.
    mutable QSet<QString> mCodeByEmail;
    // Encryption chosen at configuration per account (lower-cased name):
    // "DEFAULT" or "PRIVATE".
    mutable QMap<QString, QString> mConfiguredEncryption;
    // Accounts whose sync account was created here (lower-cased names).
    mutable QSet<QString> mSyncCreated;
    // Computers unlinked and not linked again: "<account>/<device id>".
    mutable QSet<QString> mUnlinkedDevices;
    // Accounts whose computer a right code made trusted (lower-cased names).
    mutable QSet<QString> mTrustedAccounts;
};
