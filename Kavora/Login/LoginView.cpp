/*
 * Builds the sign-in pages once, in the constructor, and afterwards switches between them. The
 * five pages are made alike: controls get their object names, go into a column layout that
 * centredColumn centres, and the finished pages join the stack. Clicks and keys are not handled
 * here; LoginViewController connects to the public control pointers, sets the texts and decides
 * when a page is shown. The show methods leave fields, errors and focus alone, so their callers
 * prepare those. The password form's layout stays a member because the account row is shown and
 * hidden through it later.
 */
#include "Kavora/Login/LoginView.h"

#include "Kavora/Controls/NSButtonHover.h"
#include "Kavora/Login/ProductMark.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "Kavora/Login/WidgetParts.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {

using WidgetParts::busyIndicator;
using WidgetParts::named;

// The label type is a template parameter so that the two-step form can have a
// KVVerificationCodeAnimatedTextfield with the same look as the plain QLabel of the other pages.
template <typename Label = QLabel>
Label *errorLabel(const char *name)
{
    auto *label = named(new Label, name);
    label->setWordWrap(true);
    // The controller hands over ready HTML with links in it. Plain text set here must therefore be
    // escaped first, or a less-than sign in a server's message would be read as markup.
    label->setTextFormat(Qt::RichText);
    label->setOpenExternalLinks(true);
    label->setStyleSheet(QStringLiteral("color: #c0392b;"));
    label->setAlignment(Qt::AlignCenter);
    // Starts hidden and empty; the controller shows it together with a text.
    label->hide();
    return label;
}

// The title scales with the label's own font rather than having a fixed size: a 10 point font
// gives a bold 14 point heading.
QLabel *heading(const QString &text)
{
    auto *label = new QLabel(text);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 1.4);
    font.setBold(true);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// A form of a readable width in the middle of a window of any size.
void centredColumn(QWidget *page, QLayout *content)
{
    // The page itself fills the stack, and an inner widget carries the form, because a width limit
    // set on the page would limit the whole stack. With kFormWidth at 420 the column stays between
    // 315 and 420 pixels.
    auto *column = new QWidget;
    column->setMaximumWidth(LoginView::kFormWidth);
    column->setMinimumWidth(LoginView::kFormWidth * 3 / 4);
    // Gives the layout to the column, which becomes the parent of the widgets already in it. The
    // layout may be filled before this call, as the login page does, or after it, as the other
    // pages do.
    column->setLayout(content);
    auto *row = new QHBoxLayout(page);
    // Stretches of 1, 4 and 1 give the column four sixths of the row until it reaches its maximum.
    // Leaving margins aside, a 630 pixel page gives it 420; in anything wider the extra goes to
    // the two sides.
    row->addStretch(1);
    row->addWidget(column, 4);
    row->addStretch(1);
}

// Flat buttons and the default button show where the keyboard is: the
// platform style draws no focus frame for them.
const char *const kFocusStyle = "QPushButton { padding: 5px 14px; border: 1px solid #9aa7b4; border-radius: 4px;"
                                " background: palette(button); }"
                                "QPushButton:default { background: #246bb3; color: white; border-color: #1d5690; }"
                                "QPushButton:flat { background: transparent; border-color: transparent; color: #246bb3; }"
                                "QPushButton:disabled { color: palette(mid); }"
                                "QPushButton:focus { border: 2px solid #f0a030; }";

} // namespace

LoginView::LoginView(QWidget *parent) : QStackedWidget(parent)
{
    setObjectName(QStringLiteral("mLoginContainerView"));
    // Set on the container, the sheet reaches the buttons of all the pages, so a button added to a
    // page later follows it too.
    setStyleSheet(QLatin1String(kFocusStyle));

    mNewLoginView = named(new QWidget, "mNewLoginView");
    mUsernameField = named(new QLineEdit, "mUsernameField");
    mUsernameField->setPlaceholderText(TRLocalizedString(QStringLiteral("Enter username / email")));
    mPasswordField = named(new QLineEdit, "mPasswordField");
    mPasswordField->setEchoMode(QLineEdit::Password);
    mPasswordField->setPlaceholderText(TRLocalizedString(QStringLiteral("Password")));
    mEmailListBox = named(new QComboBox, "mEmailListBox");
    mRememberMeBtn = named(new QCheckBox(TRLocalizedString(QStringLiteral("Remember me"))), "mRememberMeBtn");
    // Remembering is the starting choice. The controller unticks the box at an automatic start
    // when the last sign-in was not remembered.
    mRememberMeBtn->setChecked(true);
    mLoginButton = named(new QPushButton(TRLocalizedString(QStringLiteral("Sign in"))), "mLoginButton");
    // Being the default button also selects the filled blue rule of kFocusStyle. Return in the
    // text fields does not depend on it, as the controller connects returnPressed itself.
    mLoginButton->setDefault(true);
    ssoLoginBtn = named(new QPushButton(TRLocalizedString(QStringLiteral("Single Sign-On (SSO)"))), "ssoLoginBtn");
    googleSignInButton = named(new QPushButton(TRLocalizedString(QStringLiteral("Sign in with Google"))), "googleSignInButton");
    socialSignInButton =
        named(new QPushButton(TRLocalizedString(QStringLiteral("Sign in with a linked social account"))), "socialSignInButton");
    mDiffUserLoginButton = named(new QPushButton, "mDiffUserLoginButton");
    NSButtonHover::setHyperlinkWithTextField(mDiffUserLoginButton, TRLocalizedString(QStringLiteral("Sign in as a different user")));
    QSizePolicy keepsRoom = mDiffUserLoginButton->sizePolicy();
    keepsRoom.setRetainSizeWhenHidden(true); // the form stays put when it appears
    mDiffUserLoginButton->setSizePolicy(keepsRoom);
    // Hidden until there is a remembered account to leave. Its visibility is also read as state:
    // enableUIForLogin keeps a filled name field fixed while this button is visible.
    mDiffUserLoginButton->hide();
    mProxySettingsButton = named(new QPushButton, "mProxySettingsButton");
    NSButtonHover::setHyperlinkWithTextField(mProxySettingsButton, TRLocalizedString(QStringLiteral("Proxy Settings")));
    mErrorLabel = errorLabel("mErrorLabel");
    mStatusText = named(new QLabel, "mStatusText");
    mStatusText->setAlignment(Qt::AlignCenter);
    mProgressIndicator = busyIndicator("mProgressIndicator");
    mBrowserRoadCancelButton = named(new QPushButton, "mBrowserRoadCancelButton");
    NSButtonHover::setHyperlinkWithTextField(mBrowserRoadCancelButton, TRLocalizedString(QStringLiteral("Cancel")));
    mBrowserRoadCancelButton->hide();

    auto *form = new QFormLayout;
    // Kept for setAccountListVisible, since a row is shown or hidden through its form layout.
    mLoginForm = form;
    // The default growth policy depends on the platform style, and the Mac style leaves fields at
    // their size hint. Setting it makes the fields fill the column everywhere.
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->addRow(TRLocalizedString(QStringLiteral("Username / email")), mUsernameField);
    form->addRow(TRLocalizedString(QStringLiteral("Account")), mEmailListBox);
    form->addRow(TRLocalizedString(QStringLiteral("Password")), mPasswordField);
    // Hiding the row takes its "Account" label and its spacing away too; hiding the combo box
    // alone would leave the label standing there.
    form->setRowVisible(mEmailListBox, false);
    // Messages under the button take room kept for them, so that the form
    // does not move when one appears.
    auto *messages = new QWidget;
    messages->setObjectName(QStringLiteral("mLoginMessages"));
    auto *messageLayout = new QVBoxLayout(messages);
    messageLayout->setContentsMargins(0, 0, 0, 0);
    messageLayout->addWidget(mProgressIndicator);
    messageLayout->addWidget(mStatusText);
    messageLayout->addWidget(mBrowserRoadCancelButton, 0, Qt::AlignHCenter);
    messageLayout->addWidget(mErrorLabel);
    // Takes up the unused height, so that a single message sits directly under the buttons instead
    // of in the middle of the reserved space.
    messageLayout->addStretch(1);
    // Reserves five lines of the view's font, for example 80 pixels at a line spacing of 16. It is
    // a minimum: longer content still makes the area grow.
    messages->setMinimumHeight(QFontMetrics(font()).lineSpacing() * 5);
    auto *loginLayout = new QVBoxLayout;
    loginLayout->addStretch(1);
    loginLayout->addWidget(ProductMark::make());
    loginLayout->addSpacing(12);
    loginLayout->addWidget(heading(TRLocalizedString(QStringLiteral("Sign in to your account"))));
    loginLayout->addLayout(form);
    loginLayout->addWidget(mRememberMeBtn);
    loginLayout->addWidget(mLoginButton);
    // Two roads a row: their names stay whole at the form's width.
    auto *otherRoads = new QGridLayout;
    otherRoads->addWidget(ssoLoginBtn, 0, 0);
    otherRoads->addWidget(googleSignInButton, 0, 1);
    otherRoads->addWidget(socialSignInButton, 1, 0, 1, 2);
    loginLayout->addLayout(otherRoads);
    loginLayout->addWidget(messages);
    loginLayout->addWidget(mDiffUserLoginButton);
    loginLayout->addWidget(mProxySettingsButton);
    // The side actions' row (LoginSideActions fills it).
    mLoginBottomView = named(new QWidget, "mLoginBottomView");
    loginLayout->addWidget(mLoginBottomView);
    loginLayout->addStretch(1);
    centredColumn(mNewLoginView, loginLayout);

    mTwoFactorAuthView = named(new QWidget, "mTwoFactorAuthView");
    mTwoFactorTitle = named(heading(TRLocalizedString(QStringLiteral("Two-step verification"))), "mTwoFactorTitle");
    // The controller puts whole sentences here, such as the request for the authenticator app's
    // code, which can be wider than the column in the heading font.
    mTwoFactorTitle->setWordWrap(true);
    mTwoFactorSubTitle = named(new QLabel, "mTwoFactorSubTitle");
    mTwoFactorSubTitle->setAlignment(Qt::AlignCenter);
    mVerificationCodeField = named(new QLineEdit, "mVerificationCodeField");
    mVerificationCodeField->setPlaceholderText(TRLocalizedString(QStringLiteral("Verification code")));
    // Codes are at most six digits.
    mVerificationCodeField->setMaxLength(6);
    // Zero digits must stay acceptable: QLineEdit sends returnPressed only for input its validator
    // accepts, and verifyCode answers an empty field with a message. The field does not take
    // ownership of a validator, so it is also made its parent.
    mVerificationCodeField->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), mVerificationCodeField));
    timerTextLabel = named(new QLabel, "timerTextLabel");
    timerTextLabel->setAlignment(Qt::AlignCenter);
    trustThisDeivceCheckbox = named(new QCheckBox(TRLocalizedString(QStringLiteral("Trust this computer"))), "trustThisDeivceCheckbox");
    receiveCodeByEmail = named(new QPushButton, "receiveCodeByEmail");
    NSButtonHover::setHyperlinkWithTextField(receiveCodeByEmail, TRLocalizedString(QStringLiteral("Receive verification code via email address")));
    // Whether a code can go by e-mail instead depends on how this one was sent, so
    // showTwoFactorAuthView decides it each time the form opens.
    receiveCodeByEmail->hide();
    trustThisDeivceCheckbox->setToolTip(TRLocalizedString(QStringLiteral("Sign in on this computer without a verification code from now on")));
    mVerifyButton = named(new QPushButton(TRLocalizedString(QStringLiteral("Verify"))), "mVerifyButton");
    mResendCodeButton = named(new QPushButton, "mResendCodeButton");
    NSButtonHover::setHyperlinkWithTextField(mResendCodeButton, TRLocalizedString(QStringLiteral("Resend code")));
    mTwoFactorCancelButton = named(new QPushButton(TRLocalizedString(QStringLiteral("Cancel"))), "mTwoFactorCancelButton");
    mTwoFactorErrorLabel = errorLabel<KVVerificationCodeAnimatedTextfield>("mTwoFactorErrorLabel");
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(mTwoFactorCancelButton);
    buttons->addStretch(1);
    buttons->addWidget(mResendCodeButton);
    buttons->addWidget(mVerifyButton);
    auto *codeLayout = new QVBoxLayout;
    centredColumn(mTwoFactorAuthView, codeLayout);
    codeLayout->addStretch(1);
    codeLayout->addWidget(mTwoFactorTitle);
    codeLayout->addWidget(mTwoFactorSubTitle);
    codeLayout->addWidget(mVerificationCodeField);
    codeLayout->addWidget(timerTextLabel);
    codeLayout->addWidget(trustThisDeivceCheckbox);
    codeLayout->addWidget(receiveCodeByEmail, 0, Qt::AlignLeft);
    codeLayout->addLayout(buttons);
    codeLayout->addWidget(mTwoFactorErrorLabel);
    // One part of stretch above and two below put the form a little over the middle: of 300 spare
    // pixels, 100 go above it and 200 below.
    codeLayout->addStretch(2);

    mNewEncryptionKeyView = named(new QWidget, "mNewEncryptionKeyView");
    mPrivateKeyAcceptanceText = named(new QLineEdit, "mPrivateKeyAcceptanceText");
    // The key is masked like a password, here and in the two key fields of the encryption
    // settings.
    mPrivateKeyAcceptanceText->setEchoMode(QLineEdit::Password);
    mPrivateKeyAcceptanceText->setPlaceholderText(TRLocalizedString(QStringLiteral("Private encryption key")));
    mEncryptionKeyContinueBtn = named(new QPushButton(TRLocalizedString(QStringLiteral("Continue"))), "mEncryptionKeyContinueBtn");
    mEncryptionKeyContinueBtn->setDefault(true);
    mEncryptionKeyCancelBtn = named(new QPushButton(TRLocalizedString(QStringLiteral("Cancel"))), "mEncryptionKeyCancelBtn");
    mEncryptionKeyProgressIndicator = busyIndicator("mEncryptionKeyProgressIndicator");
    mEncryptionAcceptanceErrorText = errorLabel("mEncryptionAcceptanceErrorText");
    auto *keyHint = new QLabel(TRLocalizedString(QStringLiteral("This account's data is encrypted with your private key. Enter it to continue.")));
    keyHint->setWordWrap(true);
    keyHint->setAlignment(Qt::AlignCenter);
    QHBoxLayout *keyButtons = WidgetParts::buttonRow(mEncryptionKeyCancelBtn, mEncryptionKeyContinueBtn);
    auto *keyLayout = new QVBoxLayout;
    centredColumn(mNewEncryptionKeyView, keyLayout);
    keyLayout->addStretch(1);
    keyLayout->addWidget(heading(TRLocalizedString(QStringLiteral("Private encryption key"))));
    keyLayout->addWidget(keyHint);
    keyLayout->addWidget(mPrivateKeyAcceptanceText);
    keyLayout->addLayout(keyButtons);
    keyLayout->addWidget(mEncryptionKeyProgressIndicator);
    keyLayout->addWidget(mEncryptionAcceptanceErrorText);
    keyLayout->addStretch(2);

    mNewConfigurationView = named(new QWidget, "mNewConfigurationView");
    // The group makes the two radio buttons exclusive and gives the choice a number. It is not a
    // widget, so it needs the page as its parent to be freed with it.
    mKeyButton = new QButtonGroup(mNewConfigurationView);
    auto *defaultKey = named(new QRadioButton(TRLocalizedString(QStringLiteral("Default encryption key"))), "mDefaultKeyCell");
    auto *privateKey = named(new QRadioButton(TRLocalizedString(QStringLiteral("Private encryption key"))), "mPrivateKeyCell");
    // The controller works with these ids: checkedId() == 2 means a private key, and button(1) and
    // button(2) fetch the two choices. Changing them here alone would turn the choice round or
    // leave those lookups without a button.
    mKeyButton->addButton(defaultKey, 1);
    mKeyButton->addButton(privateKey, 2);
    // A choice made in code sends no idClicked, so the key fields do not follow it by themselves.
    // showConfigurationView sets their state before the page is seen.
    defaultKey->setChecked(true);
    mPrivateKey = named(new QLineEdit, "mPrivateKey");
    mPrivateKey->setEchoMode(QLineEdit::Password);
    mPrivateKey->setPlaceholderText(TRLocalizedString(QStringLiteral("Private encryption key")));
    mConfirmationPrivateKey = named(new QLineEdit, "mConfirmationPrivateKey");
    mConfirmationPrivateKey->setEchoMode(QLineEdit::Password);
    mConfirmationPrivateKey->setPlaceholderText(TRLocalizedString(QStringLiteral("Confirm private encryption key")));
    mConfigButton = named(new QPushButton(TRLocalizedString(QStringLiteral("Continue"))), "mConfigButton");
    mConfigButton->setDefault(true);
    mConfigPrivateKeyCancelBtn = named(new QPushButton(TRLocalizedString(QStringLiteral("Cancel"))), "mConfigPrivateKeyCancelBtn");
    mConfigurationProgressIndicator = busyIndicator("mConfigurationProgressIndicator");
    mEncryptionConfigurationErrorText = errorLabel("mEncryptionConfigurationErrorText");
    auto *configHint = new QLabel(TRLocalizedString(QStringLiteral("Choose how this account's data is encrypted. A private key cannot be recovered if it is lost.")));
    configHint->setWordWrap(true);
    configHint->setAlignment(Qt::AlignCenter);
    QHBoxLayout *configButtons = WidgetParts::buttonRow(mConfigPrivateKeyCancelBtn, mConfigButton);
    auto *configLayout = new QVBoxLayout;
    centredColumn(mNewConfigurationView, configLayout);
    configLayout->addStretch(1);
    configLayout->addWidget(heading(TRLocalizedString(QStringLiteral("Encryption settings"))));
    configLayout->addWidget(configHint);
    configLayout->addWidget(defaultKey);
    configLayout->addWidget(privateKey);
    configLayout->addWidget(mPrivateKey);
    configLayout->addWidget(mConfirmationPrivateKey);
    configLayout->addLayout(configButtons);
    configLayout->addWidget(mConfigurationProgressIndicator);
    configLayout->addWidget(mEncryptionConfigurationErrorText);
    configLayout->addStretch(2);

    mNewSSOLoginView = named(new QWidget, "mNewSSOLoginView");
    ssoUserNameTextField = named(new QLineEdit, "ssoUserNameTextField");
    ssoUserNameTextField->setPlaceholderText(TRLocalizedString(QStringLiteral("Enter username / email")));
    // A box of its own for this page. performSSOLogin copies its state to mRememberMeBtn, which is
    // the one read when the account's details are filled in.
    ssoRememberMe = named(new QCheckBox(TRLocalizedString(QStringLiteral("Remember me"))), "ssoRememberMe");
    ssoRememberMe->setChecked(true);
    ssoLogin = named(new QPushButton(TRLocalizedString(QStringLiteral("Sign in"))), "ssoLogin");
    ssoLogin->setDefault(true);
    loginWIthKavoraAccount = named(new QPushButton, "loginWIthKavoraAccount");
    NSButtonHover::setHyperlinkWithTextField(loginWIthKavoraAccount, TRLocalizedString(QStringLiteral("Sign in to non-SSO account")));
    ssoLoginAnimation = busyIndicator("ssoLoginAnimation");
    ssoStatusText = named(new QLabel, "ssoStatusText");
    ssoStatusText->setWordWrap(true);
    ssoStatusText->setAlignment(Qt::AlignCenter);
    ssoErrorLabel = errorLabel("ssoErrorLabel");
    auto *ssoHint = new QLabel(TRLocalizedString(QStringLiteral("Your organisation's sign-in page opens in your web browser. Finish signing in there; "
                                              "this window continues by itself.")));
    ssoHint->setWordWrap(true);
    ssoHint->setAlignment(Qt::AlignCenter);
    auto *ssoLayout = new QVBoxLayout;
    centredColumn(mNewSSOLoginView, ssoLayout);
    ssoLayout->addStretch(1);
    QWidget *ssoMark = ProductMark::make();
    // Renamed so that a search by object name can tell this page's mark from the login page's.
    ssoMark->setObjectName(QStringLiteral("mSSOProductMark"));
    ssoLayout->addWidget(ssoMark);
    ssoLayout->addSpacing(12);
    ssoLayout->addWidget(heading(TRLocalizedString(QStringLiteral("Single Sign-On (SSO)"))));
    ssoLayout->addWidget(ssoHint);
    ssoLayout->addWidget(ssoUserNameTextField);
    ssoLayout->addWidget(ssoRememberMe);
    ssoLayout->addWidget(ssoLogin);
    ssoLayout->addWidget(ssoLoginAnimation);
    ssoLayout->addWidget(ssoStatusText);
    ssoLayout->addWidget(ssoErrorLabel);
    ssoLayout->addWidget(loginWIthKavoraAccount);
    ssoHelpButton = named(new QPushButton, "ssoHelpButton");
    NSButtonHover::setHyperlinkWithTextField(ssoHelpButton, TRLocalizedString(QStringLiteral("Online Help")));
    ssoHelpButton->setToolTip(TRLocalizedString(QStringLiteral("Online help")));
    ssoLayout->addWidget(ssoHelpButton, 0, Qt::AlignHCenter);
    ssoLayout->addStretch(1);

    // The first page added becomes the current one, so the password form shows until a show method
    // is called. The order of the others has no effect, as pages are chosen by pointer and not by
    // index. The stack becomes the parent of the pages.
    addWidget(mNewLoginView);
    addWidget(mNewSSOLoginView);
    addWidget(mTwoFactorAuthView);
    addWidget(mNewEncryptionKeyView);
    addWidget(mNewConfigurationView);
}

// Changes the page only. The controller's showConfigurationView empties the fields and sets the
// choice before it calls this, and so keeps an earlier account's entries out of sight.
void LoginView::showConfigurationForm()
{
    setCurrentWidget(mNewConfigurationView);
}

void LoginView::showEncryptionKeyForm()
{
    setCurrentWidget(mNewEncryptionKeyView);
}

void LoginView::showLoginForm()
{
    setCurrentWidget(mNewLoginView);
}

void LoginView::showSSOLoginForm()
{
    setCurrentWidget(mNewSSOLoginView);
}

// Showing the page starts no countdown: the controller's showTwoFactorAuthView resets the form and
// starts the timer before it, and moves the keyboard to the code field after it.
void LoginView::showTwoFactorForm()
{
    setCurrentWidget(mTwoFactorAuthView);
}

// Works on the row, label included. The controller changes mIsDropDownShown along with it, since
// that flag decides where performLogin takes the name from.
void LoginView::setAccountListVisible(bool visible)
{
    mLoginForm->setRowVisible(mEmailListBox, visible);
}

bool LoginView::isAccountListVisible() const
{
    // isHidden() tells whether the row was hidden on purpose. isVisible() would also be false
    // while another page is current or the window is closed, although the list is in use.
    return !mEmailListBox->isHidden();
}
