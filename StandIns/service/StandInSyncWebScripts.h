#pragma once
#include "StandIns/service/StandInAccountReplies.h"

#include <QMap>
#include <QSet>
#include <QString>

#include <optional>

// The sync web host's scripts and the storage server's account scripts
// the application's account web-service client posts to, in the forms it
// reads (XML replies carry their attributes on a <login> element inside
// <root>; the others are JSON):
//   /stova/getServerAddress, /stova/validateAccount, /stova/getUsedQuota,
//     /stova/validatePvtKey (uid, pwd; pvtkey): XML <root><login
//     message="SUCCESS" .../></root>, message="FAILURE" with desc for wrong
//     credentials or a wrong key ("encryption verification failed"); the
//     server address names the account's server as "server" and
//     "cmdUtilityServer", its address as "serverip" and "cmdUtilityServerIP";
//   /stova/renameFileFolder (uid, pwd, oldpath, newpath), /stova/downloadFile
//     (uid, pwd, p): the same XML; the rename moves the entry of the
//     account's storage folder, the download answers with the file's bytes
//     (application/octet-stream);
//   /stova/uploadFile (multipart uid, pwd, p and the file "uploadFile"):
//     stores the file in the folder p of the account's storage folder;
//   /sc/cgi-bin/get_kvsync_stova_details_xml_ip.cgi (username, password):
//     JSON of the account's storage details (message, stovasrvr, ...);
//   /login/appLogin (username, password, access_token): JSON {"message",
//     "web_url", "share_url"};
//   /devices/link, /devices/unlink (username, password, name, type, id) and
//     /devices/getStatus (username, password, id): JSON {"message",
//     "device_status"}: "Y" for a computer linked and not unlinked since,
//     "N" otherwise;
//   /forgotpwd (email: an account's "email" field or its name): JSON
//     {"message", "desc"}; the addresses asked for are kept in order;
//   /login (username, password, access_token "Y"): JSON {"message",
//     "url"}: the page where the account's password is changed, with a
//     one-time token (the account's "changePasswordPage" instead when set);
//   /facebook/login (signed_request: an account's "signedRequest" field)
//     and /facebook/linkFBAccount (signed_request, username, password):
//     JSON {"message", "username"} (the sign-in also "password"); a link
//     makes the request sign that account in from then on;
//   GET /facebook/dialog (redirect_uri: a loopback http address, state): the
//     social network's sign-in page, a redirect back to redirect_uri with
//     state and, as signed_request, a one-time code for the social
//     identity: the sign-in or the link trades it once, and a second trade
//     of the same code is refused (the address stays in the browser's
//     history);
//   /share/getPublicLink (username, password, path, type): JSON {"message",
//     "public_link"}.
class StandInSyncWebScripts
{
public:
    StandInSyncWebScripts(const StandInAccountReplies &accounts, const StandInConfig &config, quint16 *port)
        : mAccounts(accounts), mConfig(config), mPort(port)
    {
    }

    std::optional<StandInReply> reply(const QString &path, const QMap<QString, QString> &fields) const;

private:
    StandInReply storageScript(const QString &path, const QMap<QString, QString> &fields) const;
    StandInReply storageDetails(const QMap<QString, QString> &fields) const;
    StandInReply device(const QString &path, const QMap<QString, QString> &fields) const;
    StandInReply forgotPassword(const QMap<QString, QString> &fields) const;
    StandInReply social(const QString &path, const QMap<QString, QString> &fields) const;
    StandInReply socialDialog(const QMap<QString, QString> &fields) const;
    // The account's storage folder ("<root>/<name>/home"); empty without one.
    QString homeFolder(const StandInAccount &account) const;
    // A path the request names inside that folder; empty when it would
    // lead out of it.
    static QString inside(const QString &folder, const QString &path);
    QString base() const;

    const StandInAccountReplies &mAccounts;
    const StandInConfig &mConfig;
    const quint16 *mPort;
    // "<account>/<computer id>" of the computers linked and not unlinked.
    mutable QSet<QString> mLinked;
    // Signed requests a link gave an account: request to account name.
    mutable QMap<QString, QString> mSocialLinks;
    // One-time codes the social page handed out: code to identity; a traded
    // code stays, as empty, so its second trade is told apart.
    mutable QMap<QString, QString> mSocialCodes;
};
