#include "Kavora/Shell/KVQuotaDisplay.h"

#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/Utility/KVShownQuota.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QStyle>

#include <cmath>

namespace {

constexpr double kBytesPerMegabyte = 1048576.0;

QString sizeText(double bytes)
{
    return TRUtility::formatedFileSizeAsString(QVariant::fromValue(quint64(std::max(0.0, bytes))));
}

} // namespace

KVQuotaDisplay::KVQuotaDisplay(QLabel *text, QProgressBar *bar, QProgressBar *busy, QObject *parent)
    : QObject(parent), mQuotaLable(text), mQuotaProgressIndicator(bar), QuotaCalculationIndicator(busy)
{
    new EventCatcherView(mQuotaLable, this);
    clear();
}

void KVQuotaDisplay::setAccount(const QString &planType, bool isSubAccount, bool isStova, bool isPrivateCloud)
{
    mPlanType = planType;
    mIsSubAccount = isSubAccount;
    mIsStova = isStova;
    mIsPrivateCloud = isPrivateCloud;
    // A private cloud's server tells what is used, not a share of a plan.
    mQuotaProgressIndicator->setVisible(!isPrivateCloud);
}

void KVQuotaDisplay::clear()
{
    setText(QString(), QString());
    mQuotaProgressIndicator->setValue(0);
    mQuotaProgressIndicator->setProperty("usedUp", false);
    setCalculating(false);
}

bool KVQuotaDisplay::usedSpaceForm() const
{
    return mPlanType == QLatin1String("MobileOnly") || mPlanType == QLatin1String("Unlimited") || (mIsSubAccount && mIsStova)
           || mIsPrivateCloud;
}

KVQuotaDisplay::Shown KVQuotaDisplay::quotaCalculationDidFinish(const QVariantMap &output)
{
    const double used = std::max(0.0, output.value(QStringLiteral("usedquota")).toDouble());
    const double total = output.value(QStringLiteral("totalquota")).toDouble();
    Shown shown;
    // Without a limit nothing fills up: the bar stands empty beside the
    // words "no storage limit" rather than keeping an earlier share.
    if (total > 0)
        shown.percentage = int(std::lround(float(100.0 * used / total)));
    mQuotaProgressIndicator->setValue(std::clamp(shown.percentage, 0, 100));
    // Used up, the bar turns to the alert colour so the side bar says it
    // without a click.
    mQuotaProgressIndicator->setProperty("usedUp", shown.percentage >= 100);
    mQuotaProgressIndicator->style()->unpolish(mQuotaProgressIndicator);
    mQuotaProgressIndicator->style()->polish(mQuotaProgressIndicator);
    if (usedSpaceForm()) {
        const QString usedText = TRLocalizedString(QStringLiteral("Used space: %1")).arg(sizeText(used));
        setText(used == 0 ? TRLocalizedString(QStringLiteral("Calculating Quota...")) : usedText, usedText);
    } else {
        // The monitor's popup words the figures with the same function.
        const QString quota = KVShownQuota::usageText(used, total);
        setText(quota, quota);
        if (used > 0)
            KVAppTrace::log(QStringLiteral("Quota Details : %1").arg(quota));
    }
    shown.megabytes = {{QStringLiteral("USEDQUOTASIZE"), QString::asprintf("%lf", used / kBytesPerMegabyte)},
                       {QStringLiteral("TOTALQUOTASIZE"), QString::asprintf("%lf", total / kBytesPerMegabyte)}};
    setCalculating(false);
    return shown;
}

void KVQuotaDisplay::quotaCalculationDidFail(const QString &error)
{
    KVAppTrace::log(QStringLiteral("Quota calculation failed: %1").arg(error));
    setText(clickToCalculateText(), clickToCalculateText(), true);
    setCalculating(false);
}

void KVQuotaDisplay::setCalculating(bool calculating)
{
    QuotaCalculationIndicator->setVisible(calculating);
}

bool KVQuotaDisplay::isCalculating() const
{
    return !QuotaCalculationIndicator->isHidden();
}

void KVQuotaDisplay::setText(const QString &text, const QString &toolTip, bool link)
{
    mQuotaLable->setText(text);
    mQuotaLable->setToolTip(toolTip);
    mQuotaLable->setProperty("link", link);
    mQuotaLable->setCursor(link ? Qt::PointingHandCursor : Qt::ArrowCursor);
    mQuotaLable->style()->unpolish(mQuotaLable);
    mQuotaLable->style()->polish(mQuotaLable);
}

void KVQuotaDisplay::viewWasClicked(QMouseEvent *)
{
    // A double click is no second request; nor is a click while one runs.
    if (!isCalculating() && !mQuotaLable->text().isEmpty())
        emit calculateRequested();
}
