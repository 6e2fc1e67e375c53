#include "KavoraMonitor/Shell/KVPromotionWindow.h"

#include "CommonSources/AppModels/KVAppSettings.h"
#include "KavoraMonitor/Shell/KVMonitorTrace.h"
#include "KavoraMonitor/Shell/KVStatusPopup.h"
#include "CommonSources/Utility/KVWebRequest.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QDesktopServices>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QSize kPictureSize(120, 182);
const QSize kButtonPictureSize(298, 70);

const char *const kPromotionStyle = R"(
#promotionWindow { background: palette(window); border: 1px solid palette(mid); }
#usernameTextField { color: palette(link); }
#upgradeButton { background: rgb(0, 113, 188); color: white; border: none; border-radius: 4px; padding: 8px 22px; }
)";

bool isSecure(const QUrl &address)
{
    return address.isValid() && address.scheme() == QLatin1String("https") && !address.host().isEmpty();
}

} // namespace

KVPromotionWindow::KVPromotionWindow(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), mNetwork(KVWebRequest::followRedirectsOnOriginOnly(new QNetworkAccessManager(this)))
{
    setObjectName(QStringLiteral("promotionWindow"));
    setWindowTitle(TRLocalizedString(QStringLiteral("ApplicationFullName")));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QLatin1String(kPromotionStyle));
    setWindowOpacity(0.98);
    usernameTextField = new QLabel(this);
    usernameTextField->setObjectName(QStringLiteral("usernameTextField"));
    quotaText = new QLabel(this);
    quotaText->setObjectName(QStringLiteral("quotaText"));
    quotaLevelIndicator = KVStatusPopup::quotaBar(this, QStringLiteral("quotaLevelIndicator"));
    titleMessage = new QLabel(this);
    titleMessage->setObjectName(QStringLiteral("titleMessage"));
    titleMessage->setWordWrap(true);
    QFont bold = titleMessage->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.3);
    titleMessage->setFont(bold);
    descMessage = new QLabel(this);
    descMessage->setObjectName(QStringLiteral("descMessage"));
    descMessage->setWordWrap(true);
    // The offer's words and the account's figures are the service's text:
    // shown as they stand, never read as markup (a picture or a link of the
    // service's choosing would otherwise be drawn in the monitor's window).
    for (QLabel *served : {usernameTextField, quotaText, titleMessage, descMessage})
        served->setTextFormat(Qt::PlainText);
    leftImageView = new QLabel(this);
    leftImageView->setObjectName(QStringLiteral("leftImageView"));
    leftImageView->setFixedSize(kPictureSize);
    leftImageView->hide();
    upgradeButton = new QPushButton(this);
    upgradeButton->setObjectName(QStringLiteral("upgradeButton"));
    upgradeButton->setCursor(Qt::PointingHandCursor);
    connect(upgradeButton, &QPushButton::clicked, this, &KVPromotionWindow::openNotificationURL);
    auto *close = new QPushButton(TRLocalizedString(QStringLiteral("Close")), this);
    close->setObjectName(QStringLiteral("closeButton"));
    connect(close, &QPushButton::clicked, this, &QWidget::close);

    auto *text = new QVBoxLayout;
    text->addWidget(usernameTextField);
    text->addWidget(quotaText);
    text->addWidget(quotaLevelIndicator);
    text->addSpacing(8);
    text->addWidget(titleMessage);
    text->addWidget(descMessage);
    text->addStretch();
    auto *body = new QHBoxLayout;
    body->addWidget(leftImageView, 0, Qt::AlignTop);
    body->addLayout(text, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(upgradeButton);
    buttons->addStretch();
    buttons->addWidget(close);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->addLayout(body);
    layout->addLayout(buttons);
    setFixedWidth(440);
}

void KVPromotionWindow::displayDesktopNotificationWithData(const QVariantMap &details)
{
    const auto text = [&](const char *key) { return details.value(QLatin1String(key)).toString(); };
    // The status popup's sentence when the monitor gave one; an account
    // without a storage limit says so, with no bar to fill.
    const QString sentence = text("QuotaText");
    quotaText->setText(sentence.isEmpty() ? TRLocalizedString(QStringLiteral("%1 of %2 used")).arg(text("UsedQuota"), text("TotalQuota"))
                                          : sentence);
    quotaLevelIndicator->setValue(std::clamp(text("PercentageQuota").toInt(), 0, 100));
    const bool unlimited = details.value(QStringLiteral("UnlimitedQuota")).toBool() && !sentence.isEmpty();
    // A quota not counted yet is not shown as nothing of nothing.
    const QString total = text("TotalQuota");
    const bool quotaKnown = !total.isEmpty() && total != QLatin1String("0.0 bytes") && total != QLatin1String("0 bytes");
    quotaText->setVisible(quotaKnown || unlimited);
    quotaLevelIndicator->setVisible(quotaKnown && !unlimited);
    usernameTextField->setText(text("Username"));
    if (details.contains(QStringLiteral("TITLE")))
        titleMessage->setText(text("TITLE"));
    if (details.contains(QStringLiteral("desc")))
        descMessage->setText(text("desc"));
    // The button reads "Upgrade Now" until the offer's own picture comes.
    upgradeButton->setIcon(QIcon());
    upgradeButton->setText(TRLocalizedString(QStringLiteral("Upgrade Now")));
    if (details.contains(QStringLiteral("LHS_IMG")))
        loadPicture(text("LHS_IMG"), [this](const QPixmap &picture) {
            leftImageView->setPixmap(picture.scaled(kPictureSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            leftImageView->show();
        });
    if (details.contains(QStringLiteral("Button_IMG")))
        loadPicture(text("Button_IMG"), [this](const QPixmap &picture) {
            upgradeButton->setText(QString());
            upgradeButton->setIcon(QIcon(picture));
            upgradeButton->setIconSize(picture.size().scaled(kButtonPictureSize, Qt::KeepAspectRatio));
        });
    mNotificationURL = details.value(QStringLiteral("Button_LINK")).toUrl();
    if (!mNotificationURL.isValid())
        mNotificationURL = QUrl(text("Button_LINK"));
    upgradeButton->setEnabled(isSecure(mNotificationURL));
    adjustSize();
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(KVStatusPopup::placement(screen->availableGeometry(), QRect(), size()));
    show();
    raise();
    activateWindow();
}

void KVPromotionWindow::openNotificationURL()
{
    if (isSecure(mNotificationURL))
        QDesktopServices::openUrl(mNotificationURL);
}

// Only an https picture of bounded size is taken; one that fails leaves
// the window as it is.
void KVPromotionWindow::loadPicture(const QString &address, const std::function<void(const QPixmap &)> &show)
{
    const QUrl url(address);
    if (!isSecure(url))
        return;
    QNetworkRequest request(url);
    request.setSslConfiguration(KVWebRequest::tlsConfiguration(KVAppSettings::trustedCertificateFile()));
    request.setTransferTimeout(30000);
    QNetworkReply *reply = mNetwork->get(request);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaxPictureBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, show] {
        reply->deleteLater();
        QPixmap picture;
        if (reply->error() != QNetworkReply::NoError || !picture.loadFromData(reply->readAll())) {
            KVMonitorTrace::log(QStringLiteral("The offer's picture could not be loaded: %1").arg(reply->errorString()));
            return;
        }
        show(picture);
        adjustSize();
        emit pictureShown();
    });
}
