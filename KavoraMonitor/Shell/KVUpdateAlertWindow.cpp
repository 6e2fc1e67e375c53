#include "KavoraMonitor/Shell/KVUpdateAlertWindow.h"

#include "KavoraMonitor/StatusItem/KVMonitorIcons.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

KVUpdateAlertWindow::KVUpdateAlertWindow(const QString &text, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("mSUAlertMessageWindow"));
    setWindowTitle(TRLocalizedString(QStringLiteral("ApplicationFullName")));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(16);
    auto *icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("mUpdateAlertImageicon"));
    icon->setPixmap(KVMonitorIcons::icon(KVMonitorIcons::Glyph::Normal, false, false).pixmap(48, 48));
    icon->setAlignment(Qt::AlignTop);
    layout->addWidget(icon);
    auto *column = new QVBoxLayout;
    mUpdateAlertTextField = new QLabel(text, this);
    mUpdateAlertTextField->setObjectName(QStringLiteral("mUpdateAlertTextField"));
    mUpdateAlertTextField->setWordWrap(true);
    mUpdateAlertTextField->setMinimumWidth(340);
    column->addWidget(mUpdateAlertTextField);
    column->addSpacing(8);
    auto *later = new QHBoxLayout;
    later->addWidget(new QLabel(TRLocalizedString(QStringLiteral("Remind me again in")), this));
    mremindmelater = new QComboBox(this);
    mremindmelater->setObjectName(QStringLiteral("mremindmelater"));
    for (const QString &choice : remindMeLaterChoices())
        mremindmelater->addItem(TRLocalizedString(choice), choice);
    later->addWidget(mremindmelater);
    later->addStretch();
    column->addLayout(later);
    column->addSpacing(8);
    auto *buttons = new QHBoxLayout;
    mRemindMeLaterButton = new QPushButton(TRLocalizedString(QStringLiteral("Remind Me Later")), this);
    mRemindMeLaterButton->setObjectName(QStringLiteral("mRemindMeLaterButton"));
    mNotNowButton = new QPushButton(TRLocalizedString(QStringLiteral("Not Now")), this);
    mNotNowButton->setObjectName(QStringLiteral("mNotNowButton"));
    mDownloadButton = new QPushButton(TRLocalizedString(QStringLiteral("Download")), this);
    mDownloadButton->setObjectName(QStringLiteral("mDownloadButton"));
    mDownloadButton->setDefault(true);
    buttons->addWidget(mRemindMeLaterButton);
    buttons->addStretch();
    buttons->addWidget(mNotNowButton);
    buttons->addWidget(mDownloadButton);
    column->addLayout(buttons);
    layout->addLayout(column, 1);
    connect(mDownloadButton, &QPushButton::clicked, this, [this] {
        accept();
        emit downloadSoftware();
    });
    connect(mNotNowButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(mRemindMeLaterButton, &QPushButton::clicked, this, [this] {
        reject();
        emit postpone(mremindmelater->currentData().toString());
    });
}

QString KVUpdateAlertWindow::text() const
{
    return mUpdateAlertTextField->text();
}

QStringList KVUpdateAlertWindow::remindMeLaterChoices()
{
    return {QStringLiteral("1 day"), QStringLiteral("2 days"), QStringLiteral("3 days"), QStringLiteral("4 days"),
            QStringLiteral("5 days"), QStringLiteral("10 days"), QStringLiteral("15 days")};
}
