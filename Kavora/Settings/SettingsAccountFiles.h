#pragma once
#include "CommonSources/AppModels/ScriptController.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>

class SettingsAccountView;

// One file of the signed-in account on its storage server, through the
// account web-service client: a file of this computer sent there (upload;
// where the client's upload puts it), the file at the path shown
// fetched into a folder she picks (download) or given a new name there
// (rename). The server is the one the account section was told; each
// action asks with the account's name and password in its posted form and
// shows what came of it. One action at a time.
class SettingsAccountFiles : public QObject, private kavora::app::ScriptControllerDelegate
{
    Q_OBJECT
public:
    SettingsAccountFiles(SettingsAccountView *view, QObject *parent = nullptr);
    ~SettingsAccountFiles() override;

    void setUserDetails(const QVariantMap &userDetails) { mUserDetails = userDetails; }
    // The account's key as its validation told it. Only a default-key
    // account's files are sent or fetched here: the application does not
    // hold a private key, and a file sent or fetched without it would be
    // stored or read wrongly; while the kind is unknown it may be either.
    enum class KeyKind { Unknown, Default, Private };
    // The storage server, once the service named it; empty until then. A
    // new server's account is validated anew, so its key kind is unknown.
    void setServer(const QString &server)
    {
        mServer = server;
        mKeyKind = KeyKind::Unknown;
    }
    void setKeyKind(KeyKind kind) { mKeyKind = kind; }

    void sendFile();
    void downloadFile();
    void renameFile();

    // The choices she makes; a test may make them instead.
    std::function<QString()> chooseFileToSend;
    std::function<QString()> chooseFolder;
    std::function<QString(const QString &current)> chooseNewName;

    // The account path of a rename to the new name: the old path's folder
    // and the name; empty for a name that is no single name.
    static QString renamedPath(const QString &oldPath, const QString &newName);

signals:
    // An action ended; the view's message tells how.
    void finished();

private:
    enum class Action { None, Send, Download, Rename };

    void didScriptControllerFinishedSuccessfully(const QVariant &reply, kavora::app::ScriptController *client) override;
    void connectionError(const QString &message, kavora::app::ScriptController *client) override;
    void parsingFailedWithError(const QString &description, kavora::app::ScriptController *client) override;
    // A client for the action with the login and server, or none (and the
    // message says why).
    kavora::app::ScriptController *begin(Action action);
    void end(const QString &message);
    void drop();

    QPointer<SettingsAccountView> mView;
    QVariantMap mUserDetails;
    QString mServer;
    KeyKind mKeyKind = KeyKind::Unknown;
    QPointer<kavora::app::ScriptController> mClient;
    Action mAction = Action::None;
    QString mSentPath;
    QString mSentName;
    QString mNewPath;
};
