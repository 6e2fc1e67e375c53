/*
 * Builds the proxy window and keeps its controls in step with the selected mode. Loading settings
 * and clicking a cell lead to EnableProxy, which clears or enables the fields and ends in
 * EnableProxyAuth for the user name and password. Saving has two halves: SaveSetting checks the
 * fields and emits saveRequested, and the receiver must answer with saveFinished, which closes the
 * window or shows the reason. A password the daemon keeps is known here only as a flag and the
 * user name it belongs to.
 */
#include "CommonSources/ProxyWindow/KVProxyController.h"

#include "CommonSources/AlertPanel/AlertPaneWindowController.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "CommonSources/Utility/ProxySettingRules.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/UserProxyCredentials.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Names a widget so that it can be found by object name, and returns it with its own type, so that
// creating, naming and assigning fit in one expression.
template <typename T>
T *proxyWidget(T *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// The system's proxy as the desktop session gives it to programs: the
// https proxy first, then the http one.
QUrl systemProxyUrl()
{
    // The first usable entry wins; one that is empty or has no host is passed over and the next is
    // tried. fromUserInput also takes values without a scheme: "proxy.lan:3128" gives host
    // proxy.lan and port 3128.
    for (const char *name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY"}) {
        const QString value = qEnvironmentVariable(name);
        if (value.isEmpty())
            continue;
        const QUrl url = QUrl::fromUserInput(value);
        if (url.isValid() && !url.host().isEmpty())
            return url;
    }
    return QUrl();
}

} // namespace

KVProxyController::KVProxyController(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ProxyWindow"));
    setWindowTitle(TRLocalizedString(QStringLiteral("Proxy Settings")));
    mProxyMatrix = new QButtonGroup(this);
    auto *matrix = new QVBoxLayout;
    const char *titles[] = {"No proxy", "Use the proxy below", "Use the system's proxy settings"};
    // The index in titles becomes the button id, and selectedMode() hands that id on as the stored
    // mode. The order of the titles must therefore match the mode values in ProxySettingRules.
    for (int tag = 0; tag < 3; ++tag) {
        auto *cell = new QRadioButton(TRLocalizedString(QLatin1String(titles[tag])));
        cell->setObjectName(QStringLiteral("mProxyCell%1").arg(tag));
        mProxyMatrix->addButton(cell, tag);
        matrix->addWidget(cell);
    }
    mAddressField = proxyWidget(new QLineEdit, "mAddressField");
    mPortField = proxyWidget(new QLineEdit, "mPortField");
    // Five digits are enough for the highest port, 65535.
    mPortField->setMaxLength(5);
    mAuthEnableButton = proxyWidget(new QCheckBox(TRLocalizedString(QStringLiteral("The proxy needs a user name and password"))),
                                    "mAuthEnableButton");
    mUserNameField = proxyWidget(new QLineEdit, "mUserNameField");
    mPasswordField = proxyWidget(new QLineEdit, "mPasswordField");
    mPasswordField->setEchoMode(QLineEdit::Password);
    mSystemSettingsButton = proxyWidget(new QPushButton(TRLocalizedString(QStringLiteral("Get System Settings"))), "mSystemSettingsButton");
    mSaveButton = proxyWidget(new QPushButton(TRLocalizedString(QStringLiteral("Save"))), "mSaveButton");
    mSaveButton->setDefault(true);
    mCancelButton = proxyWidget(new QPushButton(TRLocalizedString(QStringLiteral("Cancel"))), "mCancelButton");
    mErrorLabel = proxyWidget(new QLabel, "mErrorLabel");
    mErrorLabel->setWordWrap(true);
    mErrorLabel->setStyleSheet(QStringLiteral("color: #b00020"));

    auto *fields = new QFormLayout;
    fields->addRow(TRLocalizedString(QStringLiteral("Address:")), mAddressField);
    fields->addRow(TRLocalizedString(QStringLiteral("Port:")), mPortField);
    fields->addRow(mAuthEnableButton);
    fields->addRow(TRLocalizedString(QStringLiteral("User name:")), mUserNameField);
    fields->addRow(TRLocalizedString(QStringLiteral("Password:")), mPasswordField);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(mSystemSettingsButton);
    buttons->addStretch(1);
    buttons->addWidget(mCancelButton);
    buttons->addWidget(mSaveButton);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(matrix);
    layout->addLayout(fields);
    layout->addWidget(mErrorLabel);
    layout->addLayout(buttons);

    // idClicked comes only from the user's clicks, not from setChecked(). Code that selects a cell
    // itself, such as loadProxySettings and selectFirstMatrixRow, has to call EnableProxy
    // afterwards.
    connect(mProxyMatrix, &QButtonGroup::idClicked, this, [this](int tag) {
        if (tag == ProxySettingRules::SystemProxy)
            GetProxySetting();
        EnableProxy();
    });
    // Unlike idClicked, toggled also fires when code changes the box, so clearing it in
    // EnableProxy runs EnableProxyAuth as well.
    connect(mAuthEnableButton, &QCheckBox::toggled, this, &KVProxyController::EnableProxyAuth);
    connect(mSystemSettingsButton, &QPushButton::clicked, this, &KVProxyController::GetProxySetting);
    connect(mSaveButton, &QPushButton::clicked, this, &KVProxyController::SaveSetting);
    connect(mCancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // An empty dictionary puts the window in its starting state: no proxy, empty fields, no stored
    // password.
    loadProxySettings({});
}

void KVProxyController::loadProxySettings(const QVariantMap &settings)
{
    int mode = settings.value(ProxySettingRules::kEnableKey).toInt();
    // A missing mode reads as 0. A number without a radio cell, such as 7, is treated as no proxy,
    // which also keeps the next line from using a null button.
    if (!mProxyMatrix->button(mode))
        mode = ProxySettingRules::NoProxy;
    mProxyMatrix->button(mode)->setChecked(true);
    mAuthEnableButton->setChecked(settings.value(ProxySettingRules::kAuthEnableKey).toInt() == 1);
    mAddressField->setText(settings.value(ProxySettingRules::kAddressKey).toString());
    mPortField->setText(settings.value(ProxySettingRules::kPortKey).toString());
    mUserNameField->setText(settings.value(ProxySettingRules::kUserNameKey).toString());
    const QString scrambled = settings.value(ProxySettingRules::kPasswordKey).toString();
    mPasswordField->setText(scrambled.isEmpty() ? QString() : KVStringExtensions::decryptedString(scrambled));
    // The flag counts only when the dictionary carries no password itself; one that is carried has
    // just been put in the field.
    mPasswordStored = scrambled.isEmpty() && settings.value(QStringLiteral("ProxyPasswordStored")).toBool();
    // Taken from the settings, not from the field, because EnableProxy below empties the field in
    // no-proxy mode. Typing the same name again later still matches the stored password.
    mStoredUserName = settings.value(ProxySettingRules::kUserNameKey).toString();
    mPasswordField->setPlaceholderText(mPasswordStored ? TRLocalizedString(QStringLiteral("Stored (type to replace)")) : QString());
    mErrorLabel->clear();
    // Has to come after the fields are filled: it sets what is enabled for the loaded mode, and
    // with no proxy it wipes the texts set above.
    EnableProxy();
}

int KVProxyController::selectedMode() const
{
    // checkedId() is -1 when no cell is checked; qMax turns that into 0, no proxy.
    return qMax(0, mProxyMatrix->checkedId());
}

void KVProxyController::EnableProxy()
{
    const bool inUse = selectedMode() != ProxySettingRules::NoProxy;
    // Choosing no proxy discards what was typed, so going back to another mode starts with empty
    // fields.
    if (!inUse) {
        mAuthEnableButton->setChecked(false);
        for (QLineEdit *field : {mAddressField, mPortField, mUserNameField, mPasswordField})
            field->clear();
    }
    mAddressField->setEnabled(inUse);
    mPortField->setEnabled(inUse);
    mAuthEnableButton->setEnabled(inUse);
    mSystemSettingsButton->setEnabled(inUse);
    // Called directly because toggled fires only when the box changes; a mode change with the box
    // left as it was would otherwise not update the two fields.
    EnableProxyAuth();
    // Comes last so that the address gets the focus even when EnableProxyAuth has just given it to
    // the user name.
    if (inUse)
        mAddressField->setFocus();
}

void KVProxyController::EnableProxyAuth()
{
    // Clearing the box only disables the two fields. Their text stays, and settingsFromFields
    // still reads it.
    const bool authenticates = mAuthEnableButton->isChecked() && selectedMode() != ProxySettingRules::NoProxy;
    mUserNameField->setEnabled(authenticates);
    mPasswordField->setEnabled(authenticates);
    if (authenticates)
        mUserNameField->setFocus();
}

void KVProxyController::GetProxySetting()
{
    const QUrl proxy = systemProxyUrl();
    // Without a system proxy the old address and port are removed, so that they cannot pass for
    // the system's.
    if (proxy.isEmpty()) {
        mAddressField->clear();
        mPortField->clear();
        auto *panel = new AlertPaneWindowController(TRLocalizedString(QStringLiteral("OK")), QString(), QString(), nullptr, this);
        panel->setAttribute(Qt::WA_DeleteOnClose);
        panel->displayMessage(TRLocalizedString(QStringLiteral("Internet proxy settings are currently disabled.")),
                              TRLocalizedString(QStringLiteral("ApplicationFullName")), false);
        // Runs once control is back in the event loop, and so after the EnableProxy call that
        // follows this method in the radio cells' click handler.
        QTimer::singleShot(0, this, &KVProxyController::selectFirstMatrixRow);
        return;
    }
    mAddressField->setText(proxy.host());
    mPortField->setText(QString::number(proxy.port(8080)));
}

void KVProxyController::selectFirstMatrixRow()
{
    mProxyMatrix->button(ProxySettingRules::NoProxy)->setChecked(true);
    EnableProxy();
}

QVariantMap KVProxyController::settingsFromFields() const
{
    // Address and port are trimmed, while user name and password are taken exactly as typed, since
    // spaces may belong to them. An empty password stays an empty string instead of being
    // scrambled, because loadProxySettings takes an empty value to mean that none was given.
    const QString password = mPasswordField->text();
    return {{ProxySettingRules::kEnableKey, selectedMode()},
            {ProxySettingRules::kAuthEnableKey, mAuthEnableButton->isChecked() ? 1 : 0},
            {ProxySettingRules::kAddressKey, mAddressField->text().trimmed()},
            {ProxySettingRules::kPortKey, mPortField->text().trimmed()},
            {ProxySettingRules::kUserNameKey, mUserNameField->text()},
            {ProxySettingRules::kPasswordKey, password.isEmpty() ? QString() : KVStringExtensions::encryptedString(password)}};
}

// Takes the password as plain text, unlike the dictionary of settingsFromFields. Address and port
// are trimmed the same way as there, so the check judges the values that will be saved.
QString KVProxyController::fieldProblem(int mode, bool authenticates, const QString &address, const QString &port,
                                        const QString &userName, const QString &password)
{
    return ProxySettingRules::problemWith({{ProxySettingRules::kEnableKey, mode},
                                           {ProxySettingRules::kAuthEnableKey, authenticates ? 1 : 0},
                                           {ProxySettingRules::kAddressKey, address.trimmed()},
                                           {ProxySettingRules::kPortKey, port.trimmed()},
                                           {ProxySettingRules::kUserNameKey, userName},
                                           {ProxySettingRules::kPasswordKey, password}});
}

bool KVProxyController::keepsStoredPassword() const
{
    // The user name must be unchanged because the stored password belongs to it; under a new name
    // an empty field counts as a missing password.
    return mPasswordStored && mPasswordField->text().isEmpty() && mUserNameField->text() == mStoredUserName;
}

void KVProxyController::SaveSetting()
{
    // A placeholder stands for the stored password in the check; the
    // request itself carries none, and the daemon keeps its own.
    const QString password = keepsStoredPassword() ? QStringLiteral("stored") : mPasswordField->text();
    const QString problem = fieldProblem(selectedMode(), mAuthEnableButton->isChecked(), mAddressField->text(),
                                         mPortField->text(), mUserNameField->text(), password);
    // The rules and the daemon answer in English; the window shows the
    // chosen language where the table has the text.
    mErrorLabel->setText(TRLocalizedString(problem));
    if (!problem.isEmpty())
        return;
    // Prevents a second request while one is open. Only saveFinished enables the button again, so
    // every saveRequested needs its answer, on failure too.
    mSaveButton->setEnabled(false);
    emit saveRequested(ProxySettingRules::storedForm(settingsFromFields()));
}

// The daemon never hands the password back, so the user's own programs
// that go through the proxy (the sync engine) find the password he typed in
// a file of his own.
void KVProxyController::keepOwnPassword() const
{
    // An empty field may mean that the stored password is kept, so the user's file is then left as
    // it is.
    if (selectedMode() == ProxySettingRules::NoProxy || !mAuthEnableButton->isChecked() || mPasswordField->text().isEmpty())
        return;
    QString error;
    // A failure here is only logged: the daemon has already stored the settings, so the save still
    // counts as done.
    if (!UserProxyCredentials::store(UserProxyCredentials::path(), mUserNameField->text(), mPasswordField->text(), &error))
        qWarning("The proxy password is not kept for the sync engine: %s", qPrintable(error));
}

void KVProxyController::saveFinished(bool stored, const QString &reason)
{
    mSaveButton->setEnabled(true);
    if (stored) {
        // Done only after the daemon has stored the settings, so a refused save leaves the user's
        // own password file untouched.
        keepOwnPassword();
        mErrorLabel->clear();
        accept();
        return;
    }
    // The reason is translated on its own before it goes into the sentence. The window stays open
    // with its entries, ready for another try.
    mErrorLabel->setText(TRLocalizedString(QStringLiteral("The proxy settings were not saved: %1")).arg(TRLocalizedString(reason)));
}
