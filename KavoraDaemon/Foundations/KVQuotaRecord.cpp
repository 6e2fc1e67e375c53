/*
 * Reads, rewrites and adds to an account's stored quota record. Reading goes through figure, which
 * turns either stored form into a number, while both writers put scrambled text back.
 * updateQuotaDetails takes the two figures from its caller; addUsedBytes takes them from the
 * record itself, raises the used one and writes both again. Each writer starts from the stored
 * map, so other stored keys pass through.
 */
#include "KavoraDaemon/Foundations/KVQuotaRecord.h"

#include "CommonSources/Utility/KVStringExtensions.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>

#include <cmath>

QString KVQuotaRecord::path(const QString &user)
{
    return TRLocalizedPath(QStringLiteral("UserDetailsPath"), {user});
}

double KVQuotaRecord::figure(const QVariant &value, double missing)
{
    if (!value.isValid())
        return missing;
    if (value.typeId() == QMetaType::QString)
        return KVStringExtensions::decryptedString(value.toString()).toDouble();
    return value.toDouble();
}

QVariantMap KVQuotaRecord::getQuotaDetailsForUser(const QString &user)
{
    const QVariant stored = PropertyList::readFile(path(user));
    if (stored.typeId() != QMetaType::QVariantMap)
        return {{QStringLiteral("TOTALQUOTASIZE"), 0.0}, {QStringLiteral("USEDQUOTASIZE"), 0.0}};
    QVariantMap record = stored.toMap();
    record.insert(QStringLiteral("TOTALQUOTASIZE"), figure(record.value(QStringLiteral("TOTALQUOTASIZE"))));
    record.insert(QStringLiteral("USEDQUOTASIZE"), qMax(0.0, figure(record.value(QStringLiteral("USEDQUOTASIZE")))));
    return record;
}

// A total already in the scrambled form stays as it is; a plain decimal
// text whose whole part is not 0 and a number are scrambled. Storing a plain
// text would make every reader unscramble it into nonsense.
QString KVQuotaRecord::storedTotal(const QVariant &given)
{
    bool number = false;
    // A number skips the text tests below: 5120 becomes the text "5120.000000" and is scrambled in
    // that form.
    if (given.isValid() && given.typeId() != QMetaType::QString) {
        const double value = given.toDouble(&number);
        if (number)
            return KVStringExtensions::encryptedString(QString::asprintf("%lf", value));
    }
    const QString text = given.toString().trimmed();
    // The scrambled reading comes first, so that a total already in stored form is returned
    // unchanged instead of being scrambled a second time.
    const double unscrambled = KVStringExtensions::decryptedString(text).toDouble(&number);
    if (number && unscrambled != 0)
        return text;
    // A plain "1.5" has the whole part 1 and is scrambled as it stands; "0.5" has the whole part 0
    // and falls through to 12345.
    const double plain = text.toDouble(&number);
    if (number && std::trunc(plain) != 0)
        return KVStringExtensions::encryptedString(text);
    return KVStringExtensions::encryptedString(QStringLiteral("12345"));
}

bool KVQuotaRecord::updateQuotaDetails(const QString &user, const QVariantMap &figures)
{
    const QString file = path(user);
    const QVariant stored = PropertyList::readFile(file);
    // Without a stored map the caller's figures become the base, so further keys in them are
    // written too; with one, only the two quota figures are taken over.
    QVariantMap record = stored.typeId() == QMetaType::QVariantMap ? stored.toMap() : figures;
    const QVariant givenUsed = figures.value(QStringLiteral("USEDQUOTASIZE"));
    bool plain = false;
    // A text is tried as a plain decimal first. One that does not parse, such as a scrambled
    // figure, goes on to figure to be unscrambled, as does a number or an absent value.
    double used = givenUsed.typeId() == QMetaType::QString ? givenUsed.toString().trimmed().toDouble(&plain) : 0;
    if (!plain)
        used = figure(givenUsed);
    record.insert(QStringLiteral("TOTALQUOTASIZE"), storedTotal(figures.value(QStringLiteral("TOTALQUOTASIZE"))));
    record.insert(QStringLiteral("USEDQUOTASIZE"),
                  KVStringExtensions::encryptedString(QString::asprintf("%lf", used > 0 ? used : 0.0)));
    QDir().mkpath(QFileInfo(file).path());
    return PropertyList::writeFile(file, record);
}

void KVQuotaRecord::addUsedBytes(const QString &user, double bytes)
{
    // One lock for all accounts, held from the read to the write: otherwise two runs could start
    // from the same used figure and the later write would drop the other's bytes.
    static QMutex lock;
    QMutexLocker locker(&lock);
    const QString file = path(user);
    const QVariant stored = PropertyList::readFile(file);
    // Nothing sent leaves a stored figure as it is, and spares the run's end
    // a synced write.
    if (bytes == 0 && stored.isValid())
        return;
    QVariantMap details = stored.toMap();
    double total = 0;
    double used = 0;
    if (stored.isValid()) {
        total = figure(details.value(QStringLiteral("TOTALQUOTASIZE")), 5120);
        used = qMax(0.0, figure(details.value(QStringLiteral("USEDQUOTASIZE")), 0));
    }
    // Bytes become megabytes here: 5242880 bytes add 5.0.
    used += bytes / 1048576.0;
    details.insert(QStringLiteral("TOTALQUOTASIZE"), KVStringExtensions::encryptedString(QString::asprintf("%lf", total)));
    details.insert(QStringLiteral("USEDQUOTASIZE"), KVStringExtensions::encryptedString(QString::asprintf("%lf", used)));
    QDir().mkpath(QFileInfo(file).path());
    PropertyList::writeFile(file, details);
}
