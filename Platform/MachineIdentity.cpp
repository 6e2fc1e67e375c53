/*
 * Reads identifiers and hardware facts from small text files of the system, and the processor
 * count from sysconf. The public methods share helpers that choose the path through KavoraRoot,
 * read the whole file, then trim it or search it for a key. A file that cannot be opened reads as
 * empty bytes, which end up as an empty string or, for the memory, as 0.
 */
#include "Platform/MachineIdentity.h"

#include "Platform/KavoraRoot.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <unistd.h>

namespace {

const QString kFirmwareFolder = QStringLiteral("/sys/class/dmi/id/");

QByteArray readSystemFile(const QString &systemPath)
{
    QFile file(KavoraRoot::existingPath(systemPath));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString readValue(const QString &systemPath)
{
    return QString::fromUtf8(readSystemFile(systemPath)).trimmed();
}

bool isPlaceholder(const QString &value)
{
    static const QStringList placeholders{
        QStringLiteral("to be filled by o.e.m."), QStringLiteral("default string"),
        QStringLiteral("system serial number"), QStringLiteral("not specified"), QStringLiteral("none"),
        QStringLiteral("not applicable"), QStringLiteral("n/a"), QStringLiteral("unknown"),
        QStringLiteral("123456789"), QStringLiteral("0123456789"), QStringLiteral("serial number")};
    // Matches one character repeated to the end, such as "0" or "00000000". An empty value does
    // not match, but firmwareSerial returns it empty either way.
    static const QRegularExpression repeated(QStringLiteral("^(.)\\1*$"));
    // The value is lowered before the lookup, so entries in the list must be lower case to match.
    return placeholders.contains(value.toLower()) || repeated.match(value).hasMatch();
}

QString firmwareValue(const char *name, const char *fallback = nullptr)
{
    const QString value = readValue(kFirmwareFolder + QLatin1String(name));
    if (!value.isEmpty() || !fallback)
        return value;
    return readValue(kFirmwareFolder + QLatin1String(fallback));
}

QString firmwareSerial(const char *name)
{
    const QString value = readValue(kFirmwareFolder + QLatin1String(name));
    return isPlaceholder(value) ? QString() : value;
}

// The value of the first "key : value" line of a /proc table with that key.
QString procTableValue(const QString &path, const QString &key)
{
    for (const QByteArray &line : readSystemFile(path).split('\n')) {
        // Only the first colon separates, so a value may contain more of them. Lines without one,
        // such as the blank lines between processors, are skipped.
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && QString::fromUtf8(line.left(colon)).trimmed() == key)
            return QString::fromUtf8(line.mid(colon + 1)).trimmed();
    }
    return {};
}

} // namespace

QString MachineIdentity::machineId()
{
    static const QRegularExpression valid(QStringLiteral("^[0-9a-f]{32}$"));
    for (const QString &path : {QStringLiteral("/etc/machine-id"), QStringLiteral("/var/lib/dbus/machine-id")}) {
        const QString value = readValue(path);
        // A file with other content does not end the search; the next path is still tried.
        if (valid.match(value).hasMatch())
            return value;
    }
    return {};
}

QString MachineIdentity::serialNumber()
{
    // A placeholder comes back empty here, so a product serial of "Default string" still leads to
    // the board serial.
    const QString product = firmwareSerial("product_serial");
    return product.isEmpty() ? firmwareSerial("board_serial") : product;
}

QString MachineIdentity::modelName()
{
    return firmwareValue("product_name", "board_name");
}

QString MachineIdentity::vendorName()
{
    return firmwareValue("sys_vendor");
}

QString MachineIdentity::processorName()
{
    return procTableValue(QStringLiteral("/proc/cpuinfo"), QStringLiteral("model name"));
}

int MachineIdentity::processorCount()
{
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf answers -1 on failure; callers get at least 1.
    return count > 0 ? int(count) : 1;
}

qint64 MachineIdentity::memoryBytes()
{
    // "MemTotal:       16318504 kB"
    const QString total = procTableValue(QStringLiteral("/proc/meminfo"), QStringLiteral("MemTotal"));
    // The number before the space is in units of 1024 bytes: "16318504 kB" gives 16710148096. A
    // missing line gives an empty string, which converts to 0.
    return total.section(QLatin1Char(' '), 0, 0).toLongLong() * 1024;
}
