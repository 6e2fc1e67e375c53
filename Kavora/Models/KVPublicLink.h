#pragma once
#include "CommonSources/AppModels/ScriptController.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>

namespace kavora::app {

// Asks the account web service for a public link to an item of the
// account ("/share/getPublicLink", through the account web-service
// client): an address anyone can open the item at. Only an https address
// counts as a link. One request at a time: a new one drops the one under
// way. Window's thread; nothing here waits on the network.
class KVPublicLink : public QObject
{
    Q_OBJECT
public:
    explicit KVPublicLink(QObject *parent = nullptr) : QObject(parent) {}

    // userDetails: the signed-in account's details ("KavoraUsername" and
    // the scrambled password); itemPath: the item's path in the account,
    // without its leading "/".
    void requestLink(const QVariantMap &userDetails, const QString &itemPath, bool isFile);
    bool isRequesting() const { return !mClient.isNull(); }
    // The link of an answer; invalid unless the answer says "SUCCESS" with
    // an https address.
    static QUrl linkOf(const QVariantMap &answer);

signals:
    void linkReady(const QString &itemPath, const QUrl &link);
    void linkRefused(const QString &itemPath, const QString &reason);

private:
    QPointer<ScriptController> mClient;
    quint64 mRequest = 0;
};

} // namespace kavora::app
