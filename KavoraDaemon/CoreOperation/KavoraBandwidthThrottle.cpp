/*
 * Works out the bandwidth limit that applies to a user and passes it to the engine tool through a
 * small text file. The limit comes from the daemon's preference list, under the key
 * BandwidthThrottleSettings picks from the user's entry and the idle marker; with mHoldOnly set,
 * those settings are bypassed and a fixed value is used. setBandwidthThrottle records value and
 * key in mThrottleDictionary and writes the file, while a pause changes the file alone. The rsync
 * methods derive their option from that file, so it has to be written before they are called.
 */
#include "KavoraDaemon/CoreOperation/KavoraBandwidthThrottle.h"

#include "Platform/AtomicFile.h"
#include "Platform/NoFollowFolder.h"
#include "CommonSources/Utility/BandwidthThrottleSettings.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationEnginesController.h"
#include "KavoraDaemon/CoreOperation/KavoraEngineArgumentKeyTable.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>

namespace {

namespace Bandwidth = BandwidthThrottleSettings;
// Lies outside the 1 to 100 that storeChosenBandwidthThrottleValue accepts, so a limit chosen
// there cannot be mistaken for a pause.
const QString kPaused = QStringLiteral("-1");
const QString kNoLimit = QStringLiteral("100");

// Both files lie in the profile user's folders, and the daemon reads them
// with its own rights while it sets up her operation: only a plain file of
// one name is read, without following a link (its text goes into her tool's
// arguments, where she can read it), without waiting on a pipe, and only a
// short one. Anything else counts as no file.
constexpr qint64 kMostSettingBytes = 4096;

QString readText(const QString &path)
{
    QByteArray text;
    // uploadRateFilePath returns an empty path when it has no absolute one, and that ends here as
    // an empty text.
    if (path.isEmpty() || !NoFollowFolder::readFileAt(path, &text, kMostSettingBytes))
        return QString();
    return QString::fromUtf8(text);
}

// A setting as the text the tool reads: numbers in their shortest form,
// switches as 1 or 0.
QString settingText(const QVariant &value)
{
    // QVariant would turn a switch into "true" or "false", so it is converted by hand.
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    return value.toString();
}

} // namespace

QString KavoraBandwidthThrottle::daemonPreferencePath()
{
    return TRLocalizedString(QStringLiteral("DeamonPreferencePath"));
}

qint64 KavoraBandwidthThrottle::daemonPreferenceNumber(const QString &key, qint64 least, qint64 otherwise)
{
    const QVariant value = PropertyList::readFile(daemonPreferencePath()).toMap().value(key);
    bool isNumber = false;
    const qint64 number = value.toLongLong(&isNumber);
    // A number below least is not raised to it but replaced by otherwise: with least 5 and
    // otherwise 10, a stored 3 gives 10. A missing key or a text that is no number gives 10 as
    // well.
    return isNumber && number >= least ? number : otherwise;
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
    return Bandwidth::entryOf(PropertyList::readFile(daemonPreferencePath()).toMap(), mUserName);
}

QString KavoraBandwidthThrottle::getCurrentBandwidthThrottleValeKey() const
{
    return Bandwidth::keyInForce(preferences(), idleMarkerPath());
}

KavoraBandwidthThrottle::Stored KavoraBandwidthThrottle::storeChosenBandwidthThrottleValue(const QString &userName,
                                                                                        const QVariant &percent)
{
    bool number = false;
    // Going through text refuses fractions: "50" passes and "50.5" does not. The range test then
    // refuses 0 and 101.
    const int value = percent.toString().toInt(&number);
    if (!number || value < 1 || value > 100)
        return {QString(), QStringLiteral("the limit %1 is not a whole percentage from 1 to 100").arg(percent.toString())};
    // Accounts and the four general settings share the top level of one map, so an account named
    // like a setting would overwrite it.
    if (userName.isEmpty() || userName == Bandwidth::kEnableKey || userName == Bandwidth::kIdleKey || userName == Bandwidth::kBusyKey || userName == Bandwidth::kPlainKey)
        return {QString(), QStringLiteral("no account is named")};
    const QString path = daemonPreferencePath();
    QVariantMap all = PropertyList::readFile(path).toMap();
    QVariantMap entry = all.value(userName).toMap();
    // An account without a map of its own starts from the general settings present in the file, so
    // its first stored limit does not lose them.
    if (all.value(userName).typeId() != QMetaType::QVariantMap) {
        entry.clear();
        for (const QString &key : {Bandwidth::kEnableKey, Bandwidth::kIdleKey, Bandwidth::kBusyKey, Bandwidth::kPlainKey}) {
            if (all.contains(key))
                entry.insert(key, all.value(key));
        }
    }
    // The key is chosen from the entry, so this has to follow the copying above. Only the limit in
    // force at this moment changes; the entry's other values stay.
    const QString key = Bandwidth::keyInForce(entry, idleMarkerPath());
    entry.insert(key, value);
    // The whole map goes back to the file, which keeps the entries of the other accounts.
    all.insert(userName, entry);
    QDir().mkpath(QFileInfo(path).path());
    QString error;
    if (!PropertyList::writeFile(path, all, &error))
        return {QString(), error};
    return {key, QString()};
}

QString KavoraBandwidthThrottle::getBandwidthThrottleVale() const
{
    return settingText(Bandwidth::valueOf(preferences(), getCurrentBandwidthThrottleValeKey()));
}

QString KavoraBandwidthThrottle::filePathInFolder(const QString &operationFolder)
{
    // The folder must end with a slash, since the name is simply appended.
    return operationFolder + QStringLiteral("TRThrottle");
}

QString KavoraBandwidthThrottle::valueInForce() const
{
    return mHoldOnly ? kNoLimit : getBandwidthThrottleVale();
}

QString KavoraBandwidthThrottle::keyInForce() const
{
    return mHoldOnly ? QString() : getCurrentBandwidthThrottleValeKey();
}

void KavoraBandwidthThrottle::setBandwidthThrottle()
{
    // The value is fetched once, so the dictionary and the file hold the same text.
    const QString value = valueInForce();
    mThrottleDictionary.insert(QStringLiteral("throttleValue"), value);
    mThrottleDictionary.insert(QStringLiteral("throttleKey"), keyInForce());
    writeBandwidthThrottleValue(value);
}

void KavoraBandwidthThrottle::inititalizeBandwidthThrottle()
{
    setBandwidthThrottle();
}

void KavoraBandwidthThrottle::resetBandwidthThrottle(int operationState)
{
    // State 1 leaves the file alone, so a "-1" written by pauseBandwidthThrottle stays until a
    // call with another state.
    if (operationState != 1)
        setBandwidthThrottle();
}

void KavoraBandwidthThrottle::pauseBandwidthThrottle()
{
    // The dictionary is not touched and keeps the last limit and key during a pause.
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
    // No usable file and an empty one end alike: without a value, KavoraBackupArgumentTable leaves
    // the rate option out.
    if (rate.isEmpty())
        return std::nullopt;
    return QStringLiteral("--bwrate=%1").arg(rate);
}

QString KavoraBandwidthThrottle::rsyncBandwidthLimitOption(double throttleValue)
{
    // A negative value, such as the "-1" of a pause, counts as 1 percent, so the result is the
    // smallest limit instead of a negative one. Limits are rounded up: 1 gives 327.65 and so 328,
    // 50 gives 16382.5 and so 16383, 100 gives 32765.
    const float value = throttleValue < 0 ? 1.0f : float(throttleValue);
    const float limit = std::ceil(value * 327.65f);
    return QStringLiteral("--bwlimit=%1").arg(double(limit), 0, 'f', 0);
}

QString KavoraBandwidthThrottle::rsyncBandwidthLimitFromFile() const
{
    // Read back from the file and not from the settings, so a pause in force is carried into the
    // option as well.
    return rsyncBandwidthLimitOption(readText(mBandwidthThrottleEngineFilePath).trimmed().toDouble());
}

void KavoraBandwidthThrottle::SetLatestBandwidthThrottleValueForRsync(KavoraCoreOperationEnginesController &pool) const
{
    // The change is made on a local copy, so the pool has the new limit only once
    // setEngineArguments is called; the other arguments go back as they were.
    KavoraEngineArguments arguments = pool.engineArguments();
    arguments.insert(KavoraEngineArgumentKeyTable::keyForOption(QStringLiteral("--bwlimit=%.0f")),
                     rsyncBandwidthLimitFromFile());
    pool.setEngineArguments(arguments);
}
