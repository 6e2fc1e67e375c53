#pragma once
#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

// A web link for account items, as the restore and search pages share them:
// the account's web application gives a sign-in token for the items
// ("/kavora/desktop/getToken/json", a Base64 JSON body holding the
// password, never the address), and the product's sharing page opens with
// it in the browser. One request per share; it deletes itself once it has
// answered.
class ShareLinkRequest : public QObject
{
    Q_OBJECT
public:
    // The token request's body: "uid", "pwd", "op_type" "share",
    // "filePaths" and "folderPaths" ("/" and the item path each) and, with a
    // device (a deduplicated account), "device_id": the nickname, "_" and
    // the device id without its marks.
    static QJsonObject shareRequestBody(const QVariantMap &userDetails, const QStringList &files, const QStringList &folders,
                                        const QString &nickName, const QString &deviceId);
    // The sharing page's path and query for a token reply ("SUCCESS:" and
    // the token); empty for any other reply or an empty token.
    static QString sharingPageFor(const QByteArray &reply);

    // Starts the request; the page is opened through openPage.
    static ShareLinkRequest *start(const QVariantMap &userDetails, const QStringList &files, const QStringList &folders,
                                   const QString &nickName, const QString &deviceId, QObject *parent);

signals:
    // The sharing page's path and query, or empty when the service gave no
    // token (the trace says why).
    void answered(const QString &page);

private:
    using QObject::QObject;
};
