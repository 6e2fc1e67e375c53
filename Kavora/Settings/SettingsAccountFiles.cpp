#include "Kavora/Settings/SettingsAccountFiles.h"

#include "CommonSources/AppModels/LoginValidator.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "Kavora/Settings/SettingsAccountView.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using kavora::app::ScriptController;

SettingsAccountFiles::SettingsAccountFiles(SettingsAccountView *view, QObject *parent) : QObject(parent), mView(view)
{
    chooseFileToSend = [this] {
        return QFileDialog::getOpenFileName(mView, TRLocalizedString(QStringLiteral("Send a File…")), QDir::homePath());
    };
    chooseFolder = [this] {
        return QFileDialog::getExistingDirectory(mView, TRLocalizedString(QStringLiteral("Download…")), QDir::homePath());
    };
    chooseNewName = [this](const QString &current) {
        return QInputDialog::getText(mView, TRLocalizedString(QStringLiteral("Rename…")),
                                     TRLocalizedString(QStringLiteral("New name:")), QLineEdit::Normal, current);
    };
    connect(view->mSendFileButton, &QPushButton::clicked, this, &SettingsAccountFiles::sendFile);
    connect(view->mDownloadFileButton, &QPushButton::clicked, this, &SettingsAccountFiles::downloadFile);
    connect(view->mRenameFileButton, &QPushButton::clicked, this, &SettingsAccountFiles::renameFile);
    connect(view, &QObject::destroyed, this, &SettingsAccountFiles::drop);
}

SettingsAccountFiles::~SettingsAccountFiles()
{
    drop();
}

ScriptController *SettingsAccountFiles::begin(Action action)
{
    drop();
    if (!mView)
        return nullptr;
    const auto [user, password] = LoginValidator::accountLogin(mUserDetails);
    if (user.isEmpty() || password.isEmpty()) {
        end(TRLocalizedString(QStringLiteral("No account is signed in.")));
        return nullptr;
    }
    if (mKeyKind == KeyKind::Private) {
        end(TRLocalizedString(QStringLiteral("The files of an account with a private key are sent and fetched by its backups and restores.")));
        return nullptr;
    }
    if (mServer.isEmpty()) {
        end(TRLocalizedString(QStringLiteral("The storage server is not known yet: press Refresh.")));
        return nullptr;
    }
    if (mKeyKind != KeyKind::Default) {
        end(TRLocalizedString(QStringLiteral("The account's encryption is not known yet: press Refresh.")));
        return nullptr;
    }
    mClient = new ScriptController(this);
    mClient->setDelegate(this);
    mAction = action;
    for (QPushButton *button : {mView->mSendFileButton, mView->mDownloadFileButton, mView->mRenameFileButton})
        button->setEnabled(false);
    mView->mAccountFileMessage->setText(TRLocalizedString(QStringLiteral("Asking the storage server…")));
    return mClient;
}

void SettingsAccountFiles::sendFile()
{
    const QString local = chooseFileToSend ? chooseFileToSend() : QString();
    if (local.isEmpty())
        return;
    const QString path = QFileInfo(local).absoluteFilePath();
    ScriptController *client = begin(Action::Send);
    if (!client)
        return;
    const auto [user, password] = LoginValidator::accountLogin(mUserDetails);
    mSentPath = ScriptController::uploadedPath(user, password, client->privateKey(), path);
    mSentName = QFileInfo(path).fileName();
    client->upload(mServer, user, password, path);
}

void SettingsAccountFiles::downloadFile()
{
    const QString path = mView ? mView->mAccountFilePath->text().trimmed() : QString();
    if (path.isEmpty() || ScriptController::accountFileName(path).isEmpty()) {
        end(TRLocalizedString(QStringLiteral("Enter the path of a file in your account.")));
        return;
    }
    const QString folder = chooseFolder ? chooseFolder() : QString();
    if (folder.isEmpty())
        return;
    ScriptController *client = begin(Action::Download);
    if (!client)
        return;
    const auto [user, password] = LoginValidator::accountLogin(mUserDetails);
    client->setDownloadFolder(folder);
    client->download(mServer, user, password, path);
}

void SettingsAccountFiles::renameFile()
{
    const QString path = mView ? mView->mAccountFilePath->text().trimmed() : QString();
    if (path.isEmpty() || ScriptController::accountFileName(path).isEmpty()) {
        end(TRLocalizedString(QStringLiteral("Enter the path of a file in your account.")));
        return;
    }
    const QString name = chooseNewName ? chooseNewName(QFileInfo(path).fileName()) : QString();
    if (name.isEmpty() || name == QFileInfo(path).fileName())
        return;
    const QString renamed = renamedPath(path, name);
    if (renamed.isEmpty()) {
        end(TRLocalizedString(QStringLiteral("A new name is one name, without \"/\".")));
        return;
    }
    ScriptController *client = begin(Action::Rename);
    if (!client)
        return;
    mNewPath = renamed;
    const auto [user, password] = LoginValidator::accountLogin(mUserDetails);
    client->rename(mServer, user, password, path, renamed);
}

QString SettingsAccountFiles::renamedPath(const QString &oldPath, const QString &newName)
{
    const QString name = newName.trimmed();
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String(".."))
        return {};
    const QString folder = QFileInfo(QDir::cleanPath(QStringLiteral("/") + oldPath)).path();
    return folder == QLatin1String("/") ? QLatin1Char('/') + name : folder + QLatin1Char('/') + name;
}

// The first report ends the action: a "root" reply's words carry its
// message and its whole failure text.
void SettingsAccountFiles::didScriptControllerFinishedSuccessfully(const QVariant &reply, ScriptController *client)
{
    if (client != mClient)
        return;
    const QVariantMap answer = reply.toMap();
    if (answer.value(QStringLiteral("message")).toString().compare(QLatin1String("SUCCESS"), Qt::CaseInsensitive) != 0) {
        const QString desc = answer.value(QStringLiteral("desc")).toString().trimmed();
        end(TRLocalizedString(QStringLiteral("The storage server refused: %1"))
                .arg(desc.isEmpty() ? TRLocalizedString(QStringLiteral("The account service refused the request.")) : desc));
        return;
    }
    switch (mAction) {
    case Action::Send:
        mView->mAccountFilePath->setText(mSentPath);
        end(TRLocalizedString(QStringLiteral("%1 was sent to your account as %2.")).arg(mSentName, mSentPath));
        break;
    case Action::Download:
        end(TRLocalizedString(QStringLiteral("Saved as %1 (%2).")).arg(answer.value(QStringLiteral("file")).toString(),
                                                                      TRUtility::formatedFileSizeAsString(answer.value(QStringLiteral("size")).toULongLong())));
        break;
    case Action::Rename:
        mView->mAccountFilePath->setText(mNewPath);
        end(TRLocalizedString(QStringLiteral("Renamed to %1.")).arg(mNewPath));
        break;
    case Action::None:
        break;
    }
}

void SettingsAccountFiles::connectionError(const QString &message, ScriptController *client)
{
    if (client == mClient)
        end(message);
}

void SettingsAccountFiles::parsingFailedWithError(const QString &description, ScriptController *client)
{
    if (client == mClient)
        end(description);
}

void SettingsAccountFiles::end(const QString &message)
{
    drop();
    if (!mView)
        return;
    mView->mAccountFileMessage->setText(message);
    for (QPushButton *button : {mView->mSendFileButton, mView->mDownloadFileButton, mView->mRenameFileButton})
        button->setEnabled(true);
    emit finished();
}

void SettingsAccountFiles::drop()
{
    mAction = Action::None;
    if (!mClient)
        return;
    mClient->setDelegate(nullptr);
    mClient->deleteLater();
    mClient = nullptr;
}
