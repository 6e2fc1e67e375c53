#pragma once
#include <optional>
#include <utility>
#include "CommonSources/AppModels/ScriptController.h"
#include "Kavora/Settings/SettingsAccountFiles.h"
#include "Kavora/Settings/SettingsAccountView.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>

// The account section of the settings tab: what the account service says
// of the signed-in account each time the section is shown (or on Refresh):
// the storage server its files are kept on, the account's state, its
// encryption and its storage use; and two buttons that open the account's
// pages of the web application (the web account and the shared items) in
// the browser; the link of a social sign-in to the account (KVSocialSignIn's
// link, linkFBAccount); and one file of the account on its storage server
// (SettingsAccountFiles), once the server is known.
//
// The server comes from the account web-service client's setServerAddress;
// the state and encryption (validateAccount) and the storage use
// (DisplayQuota) are then asked of that server, each with a client of its
// own. The web addresses come from getAllURLs and shareFile. Every client
// answers on the window's thread; a refresh drops the answers of the one
// before. Only an https address with a host is opened: the reply names it,
// and nothing of it is traced.
class KVSocialSignIn;


class SettingsAccountSection : public QObject, private kavora::app::ScriptControllerDelegate
{
    Q_OBJECT
public:
    explicit SettingsAccountSection(QObject *parent = nullptr);
    ~SettingsAccountSection() override;

    SettingsAccountView *view() const { return mView; }
    // The signed-in account's details ("KavoraUsername" and the scrambled
    // password); empty after a sign-out.
    void setUserDetails(const QVariantMap &userDetails);
    // Asks the service again; what it showed stays until the answers come.
    void refresh();
    bool isAsking() const { return mAddressClient || mStateClient || mQuotaClient; }
    void openWebAccount();
    void openSharedItems();
    // Links the social sign-in she finishes in the browser to this account.
    void linkSocialAccount();
    KVSocialSignIn *socialLink() const { return mSocialLink; }
    SettingsAccountFiles *files() const { return mFiles; }
    // Opens a page in the browser; a test may watch instead.
    void setOpenURL(std::function<void(const QUrl &)> open) { mOpenURL = std::move(open); }

    // The readings of the replies, each empty when the reply does not give
    // what it names.
    // The first element's attributes of an XML reply.
    static QVariantMap replyElement(const QByteArray &reply);
    // The storage server of a successful address reply: a host name, with
    // a port at most (no path, user or second host hidden in it).
    static QString serverOf(const QVariantMap &element);
    static QString stateOf(const QVariantMap &element);
    static QString encryptionOf(const QVariantMap &element);
    static SettingsAccountFiles::KeyKind keyKindOf(const QVariantMap &element);
    // "<used> of <total> used" of a successful quota reply with two
    // non-negative whole numbers of bytes; a total of 0 is an account
    // without a storage limit.
    static QString storageUseOf(const QVariantMap &element);
    // The service's failure text of a reply that is not a success.
    static QString refusalOf(const QVariantMap &element);
    // An https address with a host under the key of a successful reply.
    static QUrl webAddressOf(const QVariantMap &reply, const QString &key);

signals:
    // Every question of a refresh has its answer (or its failure).
    void refreshed();
    // A page could not be opened, and why.
    void webPageRefused(const QString &reason);

private:
    // The replies are read as they came (didReceiveReply).
    void didScriptControllerFinishedSuccessfully(const QVariant &reply, kavora::app::ScriptController *client) override;
    void connectionError(const QString &message, kavora::app::ScriptController *client) override;
    void didReceiveReply(const QByteArray &reply, kavora::app::ScriptController *client) override;
    kavora::app::ScriptController *newClient();
    // Lets a client go: it reports nothing more.
    void drop(QPointer<kavora::app::ScriptController> &client);
    // The signed-in account's name and password for a page's request, after
    // the client's earlier request is dropped; none (and the page says so)
    // when no account is signed in or the section has no view.
    std::optional<std::pair<QString, QString>> loginForPage(QPointer<kavora::app::ScriptController> &client);
    void dropAll();
    void answered(kavora::app::ScriptController *client, const QVariantMap &element, const QString &failure);
    void showFailure(const QString &text);
    void endIfDone();
    void openPage(const QUrl &page, const QString &refusal);

    // The settings tab holds the view once it is placed there.
    QPointer<SettingsAccountView> mView;
    QVariantMap mUserDetails;
    QString mUser;
    QString mPassword;
    QPointer<kavora::app::ScriptController> mAddressClient;
    QPointer<kavora::app::ScriptController> mStateClient;
    QPointer<kavora::app::ScriptController> mQuotaClient;
    QPointer<kavora::app::ScriptController> mPagesClient;
    QPointer<kavora::app::ScriptController> mShareClient;
    quint64 mShareRequest = 0;
    std::function<void(const QUrl &)> mOpenURL;
    KVSocialSignIn *mSocialLink;
    SettingsAccountFiles *mFiles;
};
