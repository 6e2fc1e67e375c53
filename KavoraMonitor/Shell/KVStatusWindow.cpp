#include "KVStatusWindow.h"

#include "TRLocalizedString.h"

#include <QFormLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLabel *valueLabel(QWidget *parent, const QString &name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

KVStatusWindow::KVStatusWindow(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("statusWindow"));
    setWindowTitle(TRLocalizedString(QStringLiteral("%1 Status")).arg(TRLocalizedString(QStringLiteral("ApplicationFullName"))));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    auto *title = new QLabel(TRLocalizedString(QStringLiteral("ApplicationFullName")), this);
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.4);
    font.setBold(true);
    title->setFont(font);
    layout->addWidget(title);
    auto *form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight);
    mUsername = valueLabel(this, QStringLiteral("mUsernameField"));
    mAccountType = valueLabel(this, QStringLiteral("mAccountTypeField"));
    mQuota = valueLabel(this, QStringLiteral("mQuotaField"));
    mQuotaBar = new QProgressBar(this);
    mQuotaBar->setObjectName(QStringLiteral("mQuotaLevel"));
    mQuotaBar->setRange(0, 100);
    mNextJob = valueLabel(this, QStringLiteral("mNextScheduleField"));
    mStatusMessage = valueLabel(this, QStringLiteral("mStatusMessageField"));
    mSyncStatus = valueLabel(this, QStringLiteral("mSyncStatusField"));
    mErrorMessage = valueLabel(this, QStringLiteral("mErrorMessageField"));
    form->addRow(TRLocalizedString(QStringLiteral("Account:")), mUsername);
    form->addRow(TRLocalizedString(QStringLiteral("Plan:")), mAccountType);
    form->addRow(TRLocalizedString(QStringLiteral("Storage used:")), mQuota);
    form->addRow(QString(), mQuotaBar);
    form->addRow(TRLocalizedString(QStringLiteral("Next scheduled job:")), mNextJob);
    form->addRow(TRLocalizedString(QStringLiteral("Now:")), mStatusMessage);
    form->addRow(TRLocalizedString(QStringLiteral("Devar Ereze:")), mSyncStatus);
    layout->addLayout(form);
    layout->addWidget(mErrorMessage);
    auto *close = new QPushButton(TRLocalizedString(QStringLiteral("Close")), this);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    layout->addWidget(close, 0, Qt::AlignRight);
    setFixedWidth(420);
}

void KVStatusWindow::showDetails(const QVariantMap &details)
{
    const auto text = [&](const char *key, const QString &otherwise) {
        const QString value = details.value(QLatin1String(key)).toString();
        return value.isEmpty() ? otherwise : value;
    };
    mUsername->setText(text("Username", QString()));
    mAccountType->setText(text("AccountType", TRLocalizedString(QStringLiteral("Standard"))));
    mQuota->setText(TRLocalizedString(QStringLiteral("%1 of %2 (%3 %)"))
                        .arg(text("UsedQuota", QStringLiteral("0 B")), text("TotalQuota", QStringLiteral("0 B")),
                             text("PercentageQuota", QStringLiteral("0"))));
    mQuotaBar->setValue(details.value(QStringLiteral("PercentageQuota")).toInt());
    mNextJob->setText(text("NextScheduledItem", TRLocalizedString(QStringLiteral("No scheduled job"))));
    mStatusMessage->setText(text("StatusMessage", TRLocalizedString(QStringLiteral("No job is running"))));
    mSyncStatus->setText(text("SyncStatus", TRLocalizedString(QStringLiteral("Sync is off"))));
    const QString error = details.value(QStringLiteral("ErrorMessage")).toString();
    mErrorMessage->setText(error);
    mErrorMessage->setVisible(!error.isEmpty());
    mErrorMessage->setStyleSheet(QStringLiteral("color: #b00020;"));
    adjustSize();
    show();
    raise();
}
