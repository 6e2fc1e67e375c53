// Machine identity, computer names and the hardware description.
#include "CommonSources/Utility/TRUtility.h"

#include "Platform/AtomicFile.h"
#include "Platform/KavoraRoot.h"
#include "Platform/MachineIdentity.h"
#include "Platform/PerUserRecord.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QFile>
#include <QMessageAuthenticationCode>
#include <QMutex>
#include <QSysInfo>

#include <thread>

#include <sys/utsname.h>

namespace {

// The computer's serial number as every process sees it: an identifier
// derived from the installation's machine id (never the machine id itself,
// which the system asks programs not to hand out). The firmware's serial
// number is readable by root alone, so it serves only where no machine id
// exists; otherwise the daemon and a user's programs would disagree.
QString hardwareSerial()
{
    const QString machineId = MachineIdentity::machineId();
    if (machineId.isEmpty()) {
        const QString serial = MachineIdentity::serialNumber();
        return serial.isEmpty() ? QString() : serial;
    }
    const QByteArray derived = QMessageAuthenticationCode::hash(QByteArrayLiteral("Kavora machine identifier"),
                                                                machineId.toLatin1(), QCryptographicHash::Sha256);
    return QString::fromLatin1(derived.left(16).toHex().toUpper());
}

QString storedMachineId()
{
    return PropertyList::readFile(TRLocalizedString(QStringLiteral("RootMachineInfoPath")))
        .toMap()
        .value(QStringLiteral("machineId"))
        .toString();
}

QString lettersAndDigits(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        if (c.isLetter() || c.isDigit())
            out.append(c);
    }
    return out;
}

// The computer's display name: the pretty host name of /etc/machine-info,
// else the host name.
QString computerName()
{
    QFile file(KavoraRoot::existingPath(QStringLiteral("/etc/machine-info")));
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (!line.startsWith("PRETTY_HOSTNAME="))
                continue;
            QString value = QString::fromUtf8(line.mid(16)).trimmed();
            if (value.size() >= 2 && (value.startsWith(QLatin1Char('"')) || value.startsWith(QLatin1Char('\''))))
                value = value.mid(1, value.size() - 2);
            if (!value.isEmpty())
                return value;
        }
    }
    return QSysInfo::machineHostName();
}

QString localHostName()
{
    return QSysInfo::machineHostName();
}

struct AccountSource
{
    QMutex lock;
    std::function<QString()> source;
};

AccountSource &accountSource()
{
    static AccountSource holder;
    return holder;
}

QString describedHardware()
{
    QStringList lines;
    const QString model = (MachineIdentity::vendorName() + QLatin1Char(' ') + MachineIdentity::modelName()).trimmed();
    if (!model.isEmpty())
        lines << QStringLiteral("Model Name: %1").arg(model);
    if (!MachineIdentity::processorName().isEmpty())
        lines << QStringLiteral("Processor Name: %1").arg(MachineIdentity::processorName());
    if (MachineIdentity::processorCount() > 0)
        lines << QStringLiteral("Total Number of Cores: %1").arg(MachineIdentity::processorCount());
    if (MachineIdentity::memoryBytes() > 0)
        lines << QStringLiteral("Memory: %1 GB").arg(qRound64(MachineIdentity::memoryBytes() / 1073741824.0));
    return lines.join(QLatin1Char('\n')).trimmed();
}

} // namespace

QString TRUtility::machineID()
{
    const QString stored = storedMachineId();
    if (!stored.isEmpty())
        return stored;
    return hardwareSerial();
}

QString TRUtility::machineIDForRemoteMange()
{
    const QString stored = storedMachineId();
    if (!stored.isEmpty())
        return stored;
    QString serial = hardwareSerial();
    return serial.isNull() ? serial : serial.remove(QLatin1Char('/'));
}

QString TRUtility::machineIDForNullCheck()
{
    const QString serial = hardwareSerial();
    return serial.isEmpty() ? QStringLiteral("null") : serial;
}

QString TRUtility::machineName()
{
    // The one form of this computer's name the service is given.
    const QString name = remoteManageComputereName();
    if (lettersAndDigits(computerName()).isEmpty())
        TRBackupProgressLogger::progressLogger()->logRemoteTrace(
            QStringLiteral("Computer name is empty hence using local Hostname:%1 nName:%2").arg(localHostName(), name), true);
    return name;
}

QString TRUtility::currentMachineName()
{
    const QString name = computerName();
    if (!lettersAndDigits(name).isEmpty())
        return name;
    const QString host = localHostName();
    TRBackupProgressLogger::progressLogger()->logRemoteTrace(
        QStringLiteral("Computer name is empty hence using local host name: %1").arg(host), true);
    return host;
}

void TRUtility::setAccountUserNameSource(std::function<QString()> source)
{
    QMutexLocker lock(&accountSource().lock);
    accountSource().source = std::move(source);
}

QString TRUtility::accountUserName()
{
    std::function<QString()> source;
    {
        QMutexLocker lock(&accountSource().lock);
        source = accountSource().source;
    }
    return source ? source() : QString();
}

QString TRUtility::mpcName()
{
    const QString folder = computerNamesEntry(accountUserName()).value(QStringLiteral("MultipleMacFolderName")).toString();
    return QLatin1Char('/') + (folder.isEmpty() ? machineName() : folder);
}

QVariantMap TRUtility::computerNamesEntry(const QString &account)
{
    const QString path = PerUserRecord::readablePath(TRLocalizedString(QStringLiteral("MultiplePCStateFilePath")));
    return PropertyList::readFile(path).toMap().value(account).toMap();
}

QString TRUtility::machineDetails()
{
    const QString cache = TRLocalizedString(QStringLiteral("MachineDetails"));
    QFile cached(cache);
    if (cached.open(QIODevice::ReadOnly)) {
        const QString text = QString::fromUtf8(cached.readAll());
        if (!text.isEmpty())
            return text;
    }
    const QString described = describedHardware();
    if (!described.isEmpty()) {
        AtomicFile::write(cache, described.toUtf8());
        return described;
    }
    QString fallback;
    if (!MachineIdentity::modelName().isEmpty())
        fallback += QStringLiteral("Hardware model: %1\n").arg(MachineIdentity::modelName());
    fallback += QStringLiteral("Active cpus:    %1\n").arg(std::thread::hardware_concurrency());
    return fallback;
}

// ---- names made fit for the server and the hardware's kind

QString TRUtility::validateText(const QString &text)
{
    QString valid;
    for (const QChar c : text)
        if (c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-') || c == QChar(0x2013))
            valid += c;
    return valid;
}

QString TRUtility::getValidRemoteFolderName(const QString &name)
{
    return validateText(name);
}

QString TRUtility::getValidMachineName()
{
    return getValidRemoteFolderName(computerName());
}

QString TRUtility::remoteManageComputereName()
{
    const QString name = lettersAndDigits(computerName());
    return name.isEmpty() ? lettersAndDigits(localHostName()) : name;
}

QString TRUtility::GetMachineHardwareName()
{
    struct utsname system;
    if (::uname(&system) != 0)
        return QString();
    return QString::fromLatin1(system.machine);
}

QString TRUtility::systemArchitecture()
{
    return GetMachineHardwareName();
}
