#include "KavoraBandwidthThrottle.h"

#include "AtomicFile.h"
#include "KavoraCoreOperationEnginesController.h"
#include "KavoraEngineArgumentKeyTable.h"
#include "PropertyList.h"
#include "TRLocalizedString.h"

#include <QDir>
#include <QFile>

#include <cmath>

namespace {

const QString kEnableKey = QStringLiteral("EnableBandwidthThrottleKey");
const QString kIdleKey = QStringLiteral("BandwidthThrottleForIdleKey");
const QString kBusyKey = QStringLiteral("BandwidthThrottleAutoPauseKey");
const QString kPlainKey = QStringLiteral("BandwidthThrottleKey");
const QString kPaused = QStringLiteral("-1");

QString readText(const QString &path)
{
    if (path.isEmpty())
        return QString();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// A setting as the text the tool reads: numbers in their shortest form,
// switches as 1 or 0.
QString settingText(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    return value.toString();
}

} // namespace

QString KavoraBandwidthThrottle::daemonPreferencePath()
{
    return TRLocalizedString(QStringLiteral("DeamonPreferencePath"));
}

QString KavoraBandwidthThrottle::idleMarkerPath()
{
    return TRLocalizedString(QStringLiteral("SystemIdleStateFilePath"));
}

QString KavoraBandwidthThrottle::uploadRateFilePath() const
{
    // A key the registry lacks comes back as a bare name: no file then.
    const QString path = TRLocalizedPath(QStringLiteral("BandwidthRate"), {mProfileHomeFolder, mUserName});
    return QDir::isAbsolutePath(path) ? path : QString();
}

QVariantMap KavoraBandwidthThrottle::preferences() const
{
    const QVariantMap all = PropertyList::readFile(daemonPreferencePath()).toMap();
    const QVariant entry = all.value(mUserName);
    return entry.typeId() == QMetaType::QVariantMap ? entry.toMap() : all;
}

QString KavoraBandwidthThrottle::getCurrentBandwidthThrottleValeKey() const
{
    if (!preferences().value(kEnableKey).toBool())
        return kPlainKey;
    return QFile::exists(idleMarkerPath()) ? kIdleKey : kBusyKey;
}

QString KavoraBandwidthThrottle::getBandwidthThrottleVale() const
{
    const QVariant value = preferences().value(getCurrentBandwidthThrottleValeKey());
    return value.isValid() ? settingText(value) : QStringLiteral("100");
}

void KavoraBandwidthThrottle::setBandwidthThrottle()
{
    const QString value = getBandwidthThrottleVale();
    mThrottleDictionary.insert(QStringLiteral("throttleValue"), value);
    mThrottleDictionary.insert(QStringLiteral("throttleKey"), getCurrentBandwidthThrottleValeKey());
    writeBandwidthThrottleValue(value);
}

void KavoraBandwidthThrottle::inititalizeBandwidthThrottle()
{
    setBandwidthThrottle();
}

void KavoraBandwidthThrottle::resetBandwidthThrottle(int operationState)
{
    if (operationState != 1)
        setBandwidthThrottle();
}

void KavoraBandwidthThrottle::pauseBandwidthThrottle()
{
    writeBandwidthThrottleValue(kPaused);
}

void KavoraBandwidthThrottle::writeBandwidthThrottleValue(const QString &value)
{
    // A failed write leaves the tool with what the file held before.
    AtomicFile::writeWorkingFile(mBandwidthThrottleEngineFilePath, value.toUtf8());
}

std::optional<QString> KavoraBandwidthThrottle::getBandwidthUploadRateValue() const
{
    const QString rate = readText(uploadRateFilePath());
    if (rate.isEmpty())
        return std::nullopt;
    return QStringLiteral("--bwrate=%1").arg(rate);
}

QString KavoraBandwidthThrottle::rsyncBandwidthLimitOption(double throttleValue)
{
    const float value = throttleValue < 0 ? 1.0f : float(throttleValue);
    const float limit = std::ceil(value * 327.65f);
    return QStringLiteral("--bwlimit=%1").arg(double(limit), 0, 'f', 0);
}

QString KavoraBandwidthThrottle::rsyncBandwidthLimitFromFile() const
{
    return rsyncBandwidthLimitOption(readText(mBandwidthThrottleEngineFilePath).trimmed().toDouble());
}

void KavoraBandwidthThrottle::SetLatestBandwidthThrottleValueForRsync(KavoraCoreOperationEnginesController &pool) const
{
    KavoraEngineArguments arguments = pool.engineArguments();
    arguments.insert(KavoraEngineArgumentKeyTable::keyForOption(QStringLiteral("--bwlimit=%.0f")),
                     rsyncBandwidthLimitFromFile());
    pool.setEngineArguments(arguments);
}
