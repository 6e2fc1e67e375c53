#include "Kavora/Settings/SettingsAccountSection.h"

#include "CommonSources/AppModels/LoginValidator.h"
#include "CommonSources/StovaLib/TRXMLParserController.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "Kavora/Login/WidgetParts.h"
#include "Kavora/Settings/SettingsView.h"

#include <QDesktopServices>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using kavora::app::ScriptController;

namespace {

bool succeeded(const QVariantMap &reply)
{
    return reply.value(QStringLiteral("message")).toString().compare(QLatin1String("SUCCESS"), Qt::CaseInsensitive) == 0;
}

QString notKnown()
{
    return TRLocalizedString(QStringLiteral("Not known"));
}

QLabel *valueLabel(const char *name)
{
    auto *label = WidgetParts::named(new QLabel(notKnown()), name);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QPushButton *button(const QString &title, const char *name)
{
    auto *b = WidgetParts::named(new QPushButton(title), name);
    b->setAutoDefault(false);
    return b;
}

} // namespace

SettingsAccountSection::SettingsAccountSection(QObject *parent)
    : QObject(parent), mView(new QWidget), mServerValue(valueLabel("mServerValue")), mStateValue(valueLabel("mStateValue")),
      mEncryptionValue(valueLabel("mEncryptionValue")), mStorageUseValue(valueLabel("mStorageUseValue")),
      mMessageLabel(WidgetParts::named(new QLabel, "mAccountMessageLabel")),
      mRefreshButton(button(TRLocalizedString(QStringLiteral("Refresh")), "mAccountRefreshButton")),
      mWebAccountButton(button(TRLocalizedString(QStringLiteral("Open Web Account")), "mWebAccountButton")),
      mSharedItemsButton(button(TRLocalizedString(QStringLiteral("Open Shared Items")), "mSharedItemsButton")),
      mOpenURL([](const QUrl &page) { QDesktopServices::openUrl(page); })
{
    mView->setObjectName(QStringLiteral("accountSettingsView"));
    mMessageLabel->setWordWrap(true);
    auto *form = new QFormLayout;
    form->addRow(TRLocalizedString(QStringLiteral("Storage server:")), mServerValue);
    form->addRow(TRLocalizedString(QStringLiteral("Account state:")), mStateValue);
    form->addRow(TRLocalizedString(QStringLiteral("Encryption:")), mEncryptionValue);
    form->addRow(TRLocalizedString(QStringLiteral("Storage used:")), mStorageUseValue);
    auto *pages = new QHBoxLayout;
    pages->addWidget(mWebAccountButton);
    pages->addWidget(mSharedItemsButton);
    pages->addStretch();
    pages->addWidget(mRefreshButton);
    auto *layout = new QVBoxLayout(mView);
    layout->addWidget(SettingsView::heading(TRLocalizedString(QStringLiteral("Your account")), 13));
    layout->addLayout(form);
    layout->addSpacing(8);
    layout->addWidget(mMessageLabel);
    layout->addLayout(pages);
    layout->addStretch();
    connect(mRefreshButton, &QPushButton::clicked, this, &SettingsAccountSection::refresh);
    connect(mWebAccountButton, &QPushButton::clicked, this, &SettingsAccountSection::openWebAccount);
    connect(mSharedItemsButton, &QPushButton::clicked, this, &SettingsAccountSection::openSharedItems);
}

SettingsAccountSection::~SettingsAccountSection()
{
    dropAll();
    drop(mPagesClient);
    drop(mShareClient);
    if (mView && !mView->parent())
        delete mView;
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
    std::tie(mUser, mPassword) = LoginValidator::accountLogin(mUserDetails);
    if (mUser.isEmpty() || mPassword.isEmpty()) {
        showFailure(TRLocalizedString(QStringLiteral("No account is signed in.")));
        emit refreshed();
        return;
    }
    mMessageLabel->setText(TRLocalizedString(QStringLiteral("Asking the account service…")));
    mRefreshButton->setEnabled(false);
    mAddressClient = newClient();
    mAddressClient->setServerAddress(mUser, mPassword);
}

// Every reply is read whole here, once: the word reading of a "root" reply
// cuts a failure's text at its first space, and a reply that is no JSON
// object would otherwise leave a page's button without an answer.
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
        mServerValue->setText(server);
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
        mStateValue->setText(state.isEmpty() ? notKnown() : state);
        mEncryptionValue->setText(encryption.isEmpty() ? notKnown() : encryption);
        if (!failure.isEmpty())
            showFailure(failure);
    } else if (client == mQuotaClient) {
        drop(mQuotaClient);
        const QString use = storageUseOf(element);
        mStorageUseValue->setText(use.isEmpty() ? notKnown() : use);
        if (!failure.isEmpty())
            showFailure(failure);
    }
    endIfDone();
}

void SettingsAccountSection::showFailure(const QString &text)
{
    mMessageLabel->setText(text);
}

void SettingsAccountSection::endIfDone()
{
    if (isAsking())
        return;
    if (mMessageLabel->text() == TRLocalizedString(QStringLiteral("Asking the account service…")))
        mMessageLabel->clear();
    mRefreshButton->setEnabled(true);
    emit refreshed();
}

void SettingsAccountSection::openWebAccount()
{
    drop(mPagesClient);
    const auto [user, password] = LoginValidator::accountLogin(mUserDetails);
    if (user.isEmpty() || password.isEmpty()) {
        openPage(QUrl(), TRLocalizedString(QStringLiteral("No account is signed in.")));
        return;
    }
    mPagesClient = newClient();
    mPagesClient->getAllURLs(user, password, QStringLiteral("Y"));
}

void SettingsAccountSection::openSharedItems()
{
    drop(mShareClient);
    const auto [user, password] = LoginValidator::accountLogin(mUserDetails);
    if (user.isEmpty() || password.isEmpty()) {
        openPage(QUrl(), TRLocalizedString(QStringLiteral("No account is signed in.")));
        return;
    }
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
        mMessageLabel->setText(reason);
        emit webPageRefused(reason);
        return;
    }
    mMessageLabel->clear();
    mOpenURL(page);
    emit webPageOpened(page);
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
    if (!succeeded(element))
        return {};
    const QString state = element.value(QStringLiteral("accstat")).toString().trimmed().toUpper();
    if (state == QLatin1String("Y") || state == QLatin1String("A"))
        return TRLocalizedString(QStringLiteral("Active"));
    if (state == QLatin1String("C"))
        return TRLocalizedString(QStringLiteral("Cancelled"));
    if (state == QLatin1String("E"))
        return TRLocalizedString(QStringLiteral("Expired"));
    if (state == QLatin1String("M"))
        return TRLocalizedString(QStringLiteral("Under maintenance"));
    return {};
}

QString SettingsAccountSection::encryptionOf(const QVariantMap &element)
{
    if (!succeeded(element))
        return {};
    const QString type = element.value(QStringLiteral("enctype")).toString().trimmed().toUpper();
    if (type == QLatin1String("DEFAULT"))
        return TRLocalizedString(QStringLiteral("Default key"));
    if (type == QLatin1String("PRIVATE"))
        return TRLocalizedString(QStringLiteral("Private key"));
    return {};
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
