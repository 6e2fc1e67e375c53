#include "Kavora/Settings/SettingsAccountSection.h"

#include "CommonSources/AppModels/KVSocialSignIn.h"
#include "CommonSources/AppModels/LoginValidator.h"
#include "Kavora/Settings/SettingsAccountFiles.h"
#include "CommonSources/StovaLib/TRXMLParserController.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>

#include <initializer_list>
#include <utility>

using kavora::app::ScriptController;

namespace {

bool succeeded(const QVariantMap &reply)
{
    return reply.value(QStringLiteral("message")).toString().compare(QLatin1String("SUCCESS"), Qt::CaseInsensitive) == 0;
}

// The text of the code a successful reply gives under the key (in any
// case); empty for a code the table does not hold.
QString codeText(const QVariantMap &element, const char *key, std::initializer_list<std::pair<const char *, const char *>> texts)
{
    if (!succeeded(element))
        return {};
    const QString code = element.value(QLatin1String(key)).toString().trimmed().toUpper();
    for (const auto &[known, text] : texts)
        if (code == QLatin1String(known))
            return TRLocalizedString(QString::fromUtf8(text));
    return {};
}

} // namespace

SettingsAccountSection::SettingsAccountSection(QObject *parent)
    : QObject(parent), mView(new SettingsAccountView), mOpenURL([](const QUrl &page) { QDesktopServices::openUrl(page); }),
      mSocialLink(new KVSocialSignIn(this)), mFiles(new SettingsAccountFiles(mView, this))
{
    connect(mView->mSocialLinkButton, &QPushButton::clicked, this, &SettingsAccountSection::linkSocialAccount);
    connect(mSocialLink, &KVSocialSignIn::linked, this, [this](const QString &user) {
        if (!mView)
            return;
        mView->mSocialLinkButton->setEnabled(true);
        mView->mAccountMessageLabel->setText(
            TRLocalizedString(QStringLiteral("Your social account is linked: it now signs you in to %1.")).arg(user));
    });
    connect(mSocialLink, &KVSocialSignIn::failed, this, [this](const QString &text) {
        if (!mView)
            return;
        mView->mSocialLinkButton->setEnabled(true);
        mView->mAccountMessageLabel->setText(TRLocalizedString(QStringLiteral("The social account was not linked: %1")).arg(text));
    });
    connect(mView->mAccountRefreshButton, &QPushButton::clicked, this, &SettingsAccountSection::refresh);
    connect(mView->mWebAccountButton, &QPushButton::clicked, this, &SettingsAccountSection::openWebAccount);
    connect(mView->mSharedItemsButton, &QPushButton::clicked, this, &SettingsAccountSection::openSharedItems);
    // A view gone with its tab takes no answer: every question is dropped.
    connect(mView, &QObject::destroyed, this, [this] {
        mSocialLink->cancel();
        dropAll();
        drop(mPagesClient);
        drop(mShareClient);
        ++mShareRequest;
    });
}

SettingsAccountSection::~SettingsAccountSection()
{
    dropAll();
    drop(mPagesClient);
    drop(mShareClient);
    if (mView && !mView->parent())
        delete mView;
}

void SettingsAccountSection::setUserDetails(const QVariantMap &userDetails)
{
    mUserDetails = userDetails;
    mFiles->setUserDetails(userDetails);
    if (userDetails.isEmpty()) {
        mSocialLink->cancel();
        mFiles->setServer(QString());
    }
}

void SettingsAccountSection::linkSocialAccount()
{
    if (!mView)
        return;
    const auto [user, password] = LoginValidator::accountLogin(mUserDetails);
    if (user.isEmpty() || password.isEmpty()) {
        mView->mAccountMessageLabel->setText(TRLocalizedString(QStringLiteral("No account is signed in.")));
        return;
    }
    mView->mSocialLinkButton->setEnabled(false);
    mView->mAccountMessageLabel->setText(TRLocalizedString(QStringLiteral("Continue in your web browser to link your social account.")));
    mSocialLink->link(user, password);
}

ScriptController *SettingsAccountSection::newClient()
{
    auto *client = new ScriptController(this);
    client->setDelegate(this);
    return client;
}

void SettingsAccountSection::drop(QPointer<ScriptController> &client)
{
    if (!client)
        return;
    client->setDelegate(nullptr);
    client->deleteLater();
    client = nullptr;
}

void SettingsAccountSection::dropAll()
{
    drop(mAddressClient);
    drop(mStateClient);
    drop(mQuotaClient);
}

void SettingsAccountSection::refresh()
{
    dropAll();
    if (!mView)
        return;
    std::tie(mUser, mPassword) = LoginValidator::accountLogin(mUserDetails);
    if (mUser.isEmpty() || mPassword.isEmpty()) {
        showFailure(TRLocalizedString(QStringLiteral("No account is signed in.")));
        emit refreshed();
        return;
    }
    mView->mAccountMessageLabel->setText(TRLocalizedString(QStringLiteral("Asking the account service…")));
    mView->mAccountRefreshButton->setEnabled(false);
    mFiles->setServer(QString());
    mAddressClient = newClient();
    mAddressClient->setServerAddress(mUser, mPassword);
}

// Every reply is read whole here, once: the client reports a "root" reply
// twice (its words, then its element), and this reads the attributes of the
// first element whatever its name.
void SettingsAccountSection::didReceiveReply(const QByteArray &reply, ScriptController *client)
{
    const QString unreadable = TRLocalizedString(QStringLiteral("The account service's answer could not be read."));
    if (client == mPagesClient) {
        drop(mPagesClient);
        const QVariantMap answer = QJsonDocument::fromJson(reply).object().toVariantMap();
        openPage(webAddressOf(answer, QStringLiteral("web_url")), answer.isEmpty() ? unreadable : refusalOf(answer));
    } else if (client == mAddressClient || client == mStateClient || client == mQuotaClient) {
        const QVariantMap element = replyElement(reply);
        answered(client, element, element.isEmpty() ? unreadable : refusalOf(element));
    }
}

void SettingsAccountSection::didScriptControllerFinishedSuccessfully(const QVariant &, ScriptController *)
{
}

void SettingsAccountSection::connectionError(const QString &message, ScriptController *client)
{
    if (client == mPagesClient) {
        drop(mPagesClient);
        openPage(QUrl(), message);
        return;
    }
    if (client == mAddressClient || client == mStateClient || client == mQuotaClient)
        answered(client, {}, message);
}

void SettingsAccountSection::answered(ScriptController *client, const QVariantMap &element, const QString &failure)
{
    if (client == mAddressClient) {
        drop(mAddressClient);
        const QString server = failure.isEmpty() ? serverOf(element) : QString();
        if (server.isEmpty()) {
            showFailure(failure.isEmpty() ? TRLocalizedString(QStringLiteral("The account service named no storage server.")) : failure);
            endIfDone();
            return;
        }
        mView->mServerValue->setText(server);
        mFiles->setServer(server);
        mStateClient = newClient();
        mStateClient->validateAccount(server, mUser, mPassword);
        mQuotaClient = newClient();
        mQuotaClient->DisplayQuota(server, mUser, mPassword);
        return;
    }
    if (client == mStateClient) {
        drop(mStateClient);
        const QString state = stateOf(element);
        const QString encryption = encryptionOf(element);
        mFiles->setKeyKind(keyKindOf(element));
        mView->mStateValue->setText(state.isEmpty() ? SettingsAccountView::notKnown() : state);
        mView->mEncryptionValue->setText(encryption.isEmpty() ? SettingsAccountView::notKnown() : encryption);
        if (!failure.isEmpty())
            showFailure(failure);
    } else if (client == mQuotaClient) {
        drop(mQuotaClient);
        const QString use = storageUseOf(element);
        mView->mStorageUseValue->setText(use.isEmpty() ? SettingsAccountView::notKnown() : use);
        if (!failure.isEmpty())
            showFailure(failure);
    }
    endIfDone();
}

void SettingsAccountSection::showFailure(const QString &text)
{
    mView->mAccountMessageLabel->setText(text);
}

void SettingsAccountSection::endIfDone()
{
    if (isAsking())
        return;
    // The password is kept only while the questions are under way.
    mUser.clear();
    mPassword.clear();
    if (mView->mAccountMessageLabel->text() == TRLocalizedString(QStringLiteral("Asking the account service…")))
        mView->mAccountMessageLabel->clear();
    mView->mAccountRefreshButton->setEnabled(true);
    emit refreshed();
}

std::optional<std::pair<QString, QString>> SettingsAccountSection::loginForPage(QPointer<ScriptController> &client)
{
    drop(client);
    if (!mView)
        return std::nullopt;
    auto login = LoginValidator::accountLogin(mUserDetails);
    if (login.first.isEmpty() || login.second.isEmpty()) {
        openPage(QUrl(), TRLocalizedString(QStringLiteral("No account is signed in.")));
        return std::nullopt;
    }
    return std::pair<QString, QString>(login.first, login.second);
}

void SettingsAccountSection::openWebAccount()
{
    const auto login = loginForPage(mPagesClient);
    if (!login)
        return;
    const auto &[user, password] = *login;
    mPagesClient = newClient();
    mPagesClient->getAllURLs(user, password, QStringLiteral("Y"));
}

void SettingsAccountSection::openSharedItems()
{
    const auto login = loginForPage(mShareClient);
    if (!login)
        return;
    const auto &[user, password] = *login;
    auto *client = new ScriptController(this);
    mShareClient = client;
    const quint64 request = ++mShareRequest;
    client->shareFile(user, password, QStringLiteral("/"), [this, client, request](const QVariantMap &answer) {
        client->deleteLater();
        if (request != mShareRequest)
            return;
        mShareClient = nullptr;
        openPage(webAddressOf(answer, QStringLiteral("share_url")),
                 answer.isEmpty() ? ScriptController::kConnectionFailureMessage : refusalOf(answer));
    });
}

void SettingsAccountSection::openPage(const QUrl &page, const QString &refusal)
{
    if (!page.isValid()) {
        const QString reason = refusal.isEmpty() ? TRLocalizedString(QStringLiteral("The account service gave no address for the page.")) : refusal;
        mView->mAccountMessageLabel->setText(reason);
        emit webPageRefused(reason);
        return;
    }
    mView->mAccountMessageLabel->clear();
    mOpenURL(page);
}

QVariantMap SettingsAccountSection::replyElement(const QByteArray &reply)
{
    TRXMLParserController parser(reply);
    if (!parser.parseXML())
        return {};
    return parser.iTemArray().value(0).toMap();
}

QString SettingsAccountSection::serverOf(const QVariantMap &element)
{
    const QString server = element.value(QStringLiteral("server")).toString().trimmed();
    if (!succeeded(element) || server.isEmpty())
        return {};
    const QUrl url(QStringLiteral("https://") + server, QUrl::StrictMode);
    const QString hostAndPort = url.port() == -1 ? url.host() : url.host() + QLatin1Char(':') + QString::number(url.port());
    // Any path, query, user or other form of the name would send the
    // account's password somewhere else than the host it reads as.
    if (!url.isValid() || url.host().isEmpty() || hostAndPort.compare(server, Qt::CaseInsensitive) != 0)
        return {};
    return server;
}

QString SettingsAccountSection::stateOf(const QVariantMap &element)
{
    return codeText(element, "accstat", {{"Y", "Active"}, {"C", "Cancelled"}, {"E", "Expired"}, {"M", "Under maintenance"}});
}

QString SettingsAccountSection::encryptionOf(const QVariantMap &element)
{
    return codeText(element, "enctype", {{"DEFAULT", "Default key"}, {"PRIVATE", "Private key"}});
}

SettingsAccountFiles::KeyKind SettingsAccountSection::keyKindOf(const QVariantMap &element)
{
    if (!succeeded(element))
        return SettingsAccountFiles::KeyKind::Unknown;
    const QString code = element.value(QStringLiteral("enctype")).toString().trimmed().toUpper();
    if (code == QLatin1String("DEFAULT"))
        return SettingsAccountFiles::KeyKind::Default;
    if (code == QLatin1String("PRIVATE"))
        return SettingsAccountFiles::KeyKind::Private;
    return SettingsAccountFiles::KeyKind::Unknown;
}

QString SettingsAccountSection::storageUseOf(const QVariantMap &element)
{
    if (!succeeded(element))
        return {};
    bool usedNumber = false;
    bool totalNumber = false;
    const qulonglong used = element.value(QStringLiteral("usedquota")).toString().trimmed().toULongLong(&usedNumber);
    const qulonglong total = element.value(QStringLiteral("totalquota")).toString().trimmed().toULongLong(&totalNumber);
    if (!usedNumber || !totalNumber)
        return {};
    // The words of the quota line, with the used share shown even at
    // nought: the row names what it shows.
    const QString usedText = TRUtility::formatedFileSizeAsString(quint64(used));
    if (total == 0)
        return TRLocalizedString(QStringLiteral("%1 used, no storage limit")).arg(usedText);
    return TRLocalizedString(QStringLiteral("%1 of %2 used")).arg(usedText, TRUtility::formatedFileSizeAsString(quint64(total)));
}

QString SettingsAccountSection::refusalOf(const QVariantMap &element)
{
    if (succeeded(element))
        return {};
    const QString desc = element.value(QStringLiteral("desc")).toString().trimmed();
    return desc.isEmpty() ? TRLocalizedString(QStringLiteral("The account service refused the request.")) : desc;
}

QUrl SettingsAccountSection::webAddressOf(const QVariantMap &reply, const QString &key)
{
    if (!succeeded(reply))
        return {};
    const QUrl page(reply.value(key).toString(), QUrl::StrictMode);
    return page.isValid() && page.scheme() == QLatin1String("https") && !page.host().isEmpty() && page.userInfo().isEmpty() ? page
                                                                                                                           : QUrl();
}
