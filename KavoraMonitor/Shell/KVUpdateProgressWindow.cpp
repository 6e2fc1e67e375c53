#include "KavoraMonitor/Shell/KVUpdateProgressWindow.h"

#include "KavoraMonitor/StatusItem/KVMonitorIcons.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

KVUpdateProgressWindow::KVUpdateProgressWindow(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("mProgressWindow"));
    setWindowTitle(TRLocalizedString(QStringLiteral("ApplicationFullName")));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(16);
    mProgressImageicon = new QLabel(this);
    mProgressImageicon->setObjectName(QStringLiteral("mProgressImageicon"));
    mProgressImageicon->setPixmap(KVMonitorIcons::icon(KVMonitorIcons::Glyph::Normal, false, false).pixmap(48, 48));
    mProgressImageicon->setAlignment(Qt::AlignTop);
    layout->addWidget(mProgressImageicon);
    auto *column = new QVBoxLayout;
    mDownloading = new QLabel(TRLocalizedString(QStringLiteral("Downloading...")), this);
    mDownloading->setObjectName(QStringLiteral("mDownloading"));
    QFont bold = mDownloading->font();
    bold.setBold(true);
    mDownloading->setFont(bold);
    column->addWidget(mDownloading);
    mProgressIndicator = new QProgressBar(this);
    mProgressIndicator->setObjectName(QStringLiteral("mProgressIndicator"));
    mProgressIndicator->setTextVisible(false);
    mProgressIndicator->setMinimumWidth(320);
    column->addWidget(mProgressIndicator);
    mDownloadingprogress = new QLabel(this);
    mDownloadingprogress->setObjectName(QStringLiteral("mDownloadingprogress"));
    column->addWidget(mDownloadingprogress);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    mCancelButton = new QPushButton(TRLocalizedString(QStringLiteral("Cancel")), this);
    mCancelButton->setObjectName(QStringLiteral("mCancelButton"));
    buttons->addWidget(mCancelButton);
    column->addLayout(buttons);
    layout->addLayout(column, 1);
    connect(mCancelButton, &QPushButton::clicked, this, &KVUpdateProgressWindow::cancelClicked);
    start();
}

QString KVUpdateProgressWindow::progressText(double received, double total)
{
    const QString megabytes = QString::number(total / 1000000, 'f', 1);
    if (received < 1000)
        return TRLocalizedString(QStringLiteral("%1 B of %2 MB")).arg(QString::number(received, 'f', 0), megabytes);
    if (received < 1000000)
        return TRLocalizedString(QStringLiteral("%1 KB of %2 MB")).arg(QString::number(received / 1000, 'f', 0), megabytes);
    if (received < 1000000000)
        return TRLocalizedString(QStringLiteral("%1 MB of %2 MB")).arg(QString::number(received / 1000000, 'f', 1), megabytes);
    return QString();
}

void KVUpdateProgressWindow::start()
{
    mProgressIndicator->setRange(0, 100);
    mProgressIndicator->setValue(0);
    mDownloadingprogress->clear();
}

void KVUpdateProgressWindow::showProgress(qint64 received, qint64 total)
{
    if (total < 1) {
        mProgressIndicator->setRange(0, 0);
    } else {
        // The bar counts in thousandths: byte counts overflow its int.
        mProgressIndicator->setRange(0, 1000);
        mProgressIndicator->setValue(int(qMin<qint64>(received, total) * 1000 / total));
    }
    const QString text = progressText(double(received), double(qMax<qint64>(total, 0)));
    if (!text.isEmpty())
        mDownloadingprogress->setText(text);
}
