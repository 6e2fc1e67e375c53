#include "Kavora/Settings/SettingsAccountView.h"

#include "CommonSources/Utility/TRLocalizedString.h"
#include "Kavora/Login/WidgetParts.h"
#include "Kavora/Settings/SettingsView.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLabel *valueLabel(const char *name)
{
    auto *label = WidgetParts::named(new QLabel(SettingsAccountView::notKnown()), name);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QPushButton *button(const char *title, const char *name)
{
    auto *b = WidgetParts::named(new QPushButton(TRLocalizedString(QString::fromUtf8(title))), name);
    b->setAutoDefault(false);
    return b;
}

} // namespace

QString SettingsAccountView::notKnown()
{
    return TRLocalizedString(QStringLiteral("Not known"));
}

SettingsAccountView::SettingsAccountView(QWidget *parent)
    : QWidget(parent), mServerValue(valueLabel("mServerValue")), mStateValue(valueLabel("mStateValue")),
      mEncryptionValue(valueLabel("mEncryptionValue")), mStorageUseValue(valueLabel("mStorageUseValue")),
      mAccountMessageLabel(WidgetParts::named(new QLabel, "mAccountMessageLabel")),
      mWebAccountButton(button("Open Web Account", "mWebAccountButton")),
      mSharedItemsButton(button("Open Shared Items", "mSharedItemsButton")),
      mAccountRefreshButton(button("Refresh", "mAccountRefreshButton")),
      mSocialLinkButton(button("Link Social Account", "mSocialLinkButton")),
      mAccountFilePath(WidgetParts::named(new QLineEdit, "mAccountFilePath")),
      mSendFileButton(button("Send a File…", "mSendFileButton")),
      mDownloadFileButton(button("Download…", "mDownloadFileButton")),
      mRenameFileButton(button("Rename…", "mRenameFileButton")),
      mAccountFileMessage(WidgetParts::named(new QLabel, "mAccountFileMessage"))
{
    setObjectName(QStringLiteral("accountSettingsView"));
    // It shows the service's own refusal texts: as written, never drawn
    // as markup.
    mAccountMessageLabel->setTextFormat(Qt::PlainText);
    mAccountMessageLabel->setWordWrap(true);
    auto *form = new QFormLayout;
    form->addRow(TRLocalizedString(QStringLiteral("Storage server:")), mServerValue);
    form->addRow(TRLocalizedString(QStringLiteral("Account state:")), mStateValue);
    form->addRow(TRLocalizedString(QStringLiteral("Encryption:")), mEncryptionValue);
    form->addRow(TRLocalizedString(QStringLiteral("Storage used:")), mStorageUseValue);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(mWebAccountButton);
    buttons->addWidget(mSharedItemsButton);
    buttons->addStretch();
    buttons->addWidget(mAccountRefreshButton);
    // A row of its own: with four buttons in one row the longer languages'
    // names no longer fit the settings column.
    auto *linkRow = new QHBoxLayout;
    linkRow->addWidget(mSocialLinkButton);
    linkRow->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(SettingsView::heading(TRLocalizedString(QStringLiteral("Your account")), 13));
    layout->addLayout(form);
    layout->addSpacing(8);
    layout->addWidget(mAccountMessageLabel);
    layout->addLayout(buttons);
    layout->addLayout(linkRow);
    layout->addSpacing(12);
    layout->addWidget(SettingsView::heading(TRLocalizedString(QStringLiteral("A file on your storage server")), 13));
    mAccountFilePath->setPlaceholderText(TRLocalizedString(QStringLiteral("Path of the file in your account")));
    auto *fileForm = new QFormLayout;
    fileForm->addRow(TRLocalizedString(QStringLiteral("Path:")), mAccountFilePath);
    layout->addLayout(fileForm);
    auto *fileButtons = new QHBoxLayout;
    fileButtons->addWidget(mSendFileButton);
    fileButtons->addWidget(mDownloadFileButton);
    fileButtons->addWidget(mRenameFileButton);
    fileButtons->addStretch();
    layout->addLayout(fileButtons);
    mAccountFileMessage->setWordWrap(true);
    mAccountFileMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(mAccountFileMessage);
    layout->addStretch();
}
