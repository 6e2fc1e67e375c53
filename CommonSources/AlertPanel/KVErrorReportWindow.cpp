#include "CommonSources/AlertPanel/KVErrorReportWindow.h"

#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

template <typename T>
T *named(T *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QString productName()
{
    return TRLocalizedString(QStringLiteral("ApplicationFullName"));
}

} // namespace

KVErrorReportWindow::KVErrorReportWindow(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("sendErrorReportWindow"));
    setWindowTitle(TRLocalizedString(QStringLiteral("Report a Problem")));
    sendErrorUserName = named(new QLabel(TRLocalizedString(QStringLiteral("%1 username:")).arg(productName())), "sendErrorUserName");
    travineUserNameField = named(new QLineEdit, "travineUserNameField");
    travineUserNameField->setReadOnly(true);
    userEmailIdField = named(new QLineEdit, "userEmailIdField");
    userContactNumberField = named(new QLineEdit, "userContactNumberField");
    troubleTicketNumberField = named(new QLineEdit, "troubleTicketNumberField");
    troubleTicketNumberField->setPlaceholderText(TRLocalizedString(QStringLiteral("If you have one")));
    subjectField = named(new QLineEdit, "subjectField");
    messageTextArea = named(new QPlainTextEdit, "messageTextArea");
    messageTextArea->setPlaceholderText(TRLocalizedString(QStringLiteral("Tell us what happened. Recent logs are attached for you.")));
    sendErrorProgressIndicator = named(new QProgressBar, "sendErrorProgressIndicator");
    sendErrorProgressIndicator->setRange(0, 0);
    sendErrorProgressIndicator->setTextVisible(false);
    mErrorLabel = named(new QLabel, "mErrorLabel");
    mErrorLabel->setStyleSheet(QStringLiteral("color: #b00020;"));
    mErrorLabel->setWordWrap(true);

    // A complaint about the form goes once the user mends it.
    connect(userEmailIdField, &QLineEdit::textEdited, mErrorLabel, &QLabel::clear);
    connect(messageTextArea, &QPlainTextEdit::textChanged, mErrorLabel, &QLabel::clear);

    auto *form = new QFormLayout;
    form->addRow(sendErrorUserName, travineUserNameField);
    form->addRow(TRLocalizedString(QStringLiteral("Your e-mail address:")), userEmailIdField);
    form->addRow(TRLocalizedString(QStringLiteral("Contact number:")), userContactNumberField);
    form->addRow(TRLocalizedString(QStringLiteral("Trouble ticket:")), troubleTicketNumberField);
    form->addRow(TRLocalizedString(QStringLiteral("Subject:")), subjectField);
    form->addRow(TRLocalizedString(QStringLiteral("Message:")), messageTextArea);

    auto *buttons = new QDialogButtonBox;
    mSendErrorReportBtn = named(buttons->addButton(TRLocalizedString(QStringLiteral("Send")), QDialogButtonBox::AcceptRole), "mSendErrorReportBtn");
    mSendErrorReportBtn->setDefault(true);
    buttons->addButton(TRLocalizedString(QStringLiteral("Cancel")), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &KVErrorReportWindow::sendErrorReport);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(mErrorLabel);
    layout->addWidget(sendErrorProgressIndicator);
    layout->addWidget(buttons);
    resize(480, 420);
    resetForAccount(QString());
}

void KVErrorReportWindow::resetForAccount(const QString &account)
{
    travineUserNameField->setText(account);
    for (QLineEdit *field : {userEmailIdField, userContactNumberField, troubleTicketNumberField})
        field->clear();
    subjectField->setText(QStringLiteral("%1 user feedback").arg(productName()));
    messageTextArea->clear();
    mErrorLabel->clear();
    setSending(false);
    userEmailIdField->setFocus();
}

QString KVErrorReportWindow::formProblem(const QString &email, const QString &message)
{
    if (email.isEmpty())
        return QStringLiteral("Enter an email address ");
    if (!TRUtility::isEmailID(email))
        return QStringLiteral("Provide a valid email address");
    if (message.trimmed().isEmpty())
        return QStringLiteral("Enter your feedback/query.");
    return {};
}

void KVErrorReportWindow::sendErrorReport()
{
    const QString problem = formProblem(userEmailIdField->text(), messageTextArea->toPlainText());
    mErrorLabel->setText(TRLocalizedString(problem.trimmed()));
    if (!problem.isEmpty())
        return;
    setSending(true);
    emit sendRequested({{QStringLiteral("kavoraUserName"), travineUserNameField->text()},
                        {QStringLiteral("userEmailId"), userEmailIdField->text()},
                        {QStringLiteral("userContactNumber"), userContactNumberField->text()},
                        {QStringLiteral("troubleTicketNumber"), troubleTicketNumberField->text()},
                        {QStringLiteral("subject"), subjectField->text()},
                        {QStringLiteral("message"), messageTextArea->toPlainText()}});
}

void KVErrorReportWindow::sendFinished(bool sent, const QString &reason)
{
    setSending(false);
    if (sent) {
        accept();
        return;
    }
    const QString failed = TRLocalizedString(QStringLiteral("The report could not be sent. Try again."));
    mErrorLabel->setText(reason.isEmpty() ? failed : failed + QStringLiteral(" (") + reason + QLatin1Char(')'));
}

void KVErrorReportWindow::setSending(bool sending)
{
    mSendErrorReportBtn->setEnabled(!sending);
    sendErrorProgressIndicator->setVisible(sending);
}
