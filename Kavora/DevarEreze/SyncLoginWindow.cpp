/*
 * Builds the dialog that asks for the account's password again, and nothing more: no signal is
 * connected here, so the buttons act only once the dialog's owner connects them.
 */
#include "Kavora/DevarEreze/SyncLoginWindow.h"

#include "CommonSources/Utility/TRLocalizedString.h"
#include "Kavora/Login/WidgetParts.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using WidgetParts::named;

SyncLoginWindow::SyncLoginWindow(const QString &account, QWidget *parent)
    : QDialog(parent),
      syncUserName(named(new QLineEdit(account), "syncUserName")),
      syncPassword(named(new QLineEdit, "syncPassword")),
      errorMessage(named(new QLabel, "errorMessage")),
      mOkButton(named(new QPushButton(TRLocalizedString(QStringLiteral("OK"))), "mOkButton")),
      mCancelButton(named(new QPushButton(TRLocalizedString(QStringLiteral("Cancel"))), "mCancelButton"))
{
    setObjectName(QStringLiteral("syncLoginWindow"));
    setWindowTitle(TRLocalizedString(QStringLiteral("ApplicationFullName")));
    // Read-only rather than disabled, so the name can still be selected and copied.
    syncUserName->setReadOnly(true);
    syncPassword->setEchoMode(QLineEdit::Password);
    errorMessage->setStyleSheet(QStringLiteral("color: #b00020;"));
    auto *heading = new QLabel(TRLocalizedString(
        QStringLiteral("Sync was unlinked on this computer. Enter your account's password to turn it on again.")));
    heading->setWordWrap(true);
    auto *form = new QFormLayout;
    form->addRow(TRLocalizedString(QStringLiteral("User name:")), syncUserName);
    form->addRow(TRLocalizedString(QStringLiteral("Password:")), syncPassword);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addLayout(form);
    // The error label starts empty but already has its place between the form and the buttons.
    layout->addWidget(errorMessage);
    layout->addLayout(WidgetParts::buttonRow(mCancelButton, mOkButton));
    // Enter in the password field presses OK.
    mOkButton->setDefault(true);
    setFixedWidth(420);
    syncPassword->setFocus();
}
