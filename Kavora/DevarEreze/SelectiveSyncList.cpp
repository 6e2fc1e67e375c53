/*
 * Keeps a map from folder paths to the states "1", "0" and "-1", and compares it with the copy in
 * a property list file. Newly listed folders can inherit their parent's state; a toggle runs down
 * to the records below and up through the recorded ancestors. ReadFromSelectiveSyncPlist loads the
 * map, edits stay in memory until updateSelectiveSyncPlist, and ResetChanges goes back to the
 * saved states.
 */
#include "Kavora/DevarEreze/SelectiveSyncList.h"

#include "CommonSources/AppModels/KVAppTrace.h"
#include "Platform/PropertyList.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString parentOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // "/a/b" gives "/a"; "/a" and a name without a slash give "/", so upward walks end there.
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

bool isBelow(const QString &path, const QString &folder)
{
    // The added slash keeps "/ab" from counting as below "/a".
    return folder == QLatin1String("/") ? path != folder : path.startsWith(folder + QLatin1Char('/'));
}

} // namespace

QMap<QString, QString> SelectiveSyncList::readFile() const
{
    QMap<QString, QString> records;
    const QVariantMap content = PropertyList::readFile(mFile).toMap();
    for (auto it = content.cbegin(); it != content.cend(); ++it)
        records.insert(it.key(), it.value().toString());
    return records;
}

bool SelectiveSyncList::IsSelectiveSyncPlistPresent() const
{
    if (QFileInfo::exists(mFile))
        return true;
    QDir().mkpath(QFileInfo(mFile).path());
    // An empty list is created for later calls to find, while this call still answers false.
    PropertyList::writeFile(mFile, QVariantMap());
    return false;
}

void SelectiveSyncList::ReadFromSelectiveSyncPlist()
{
    mRecords = readFile();
}

QString SelectiveSyncList::addListedFolder(const QString &parent, const QString &folder)
{
    if (mRecords.contains(folder))
        return mRecords.value(folder);
    const QString parentState = mRecords.value(parent);
    // Only a plain "0" or "1" is handed down; below "/", or a mixed or unrecorded parent, a folder
    // starts as "1".
    const QString state = parent != QLatin1String("/") && (parentState == QLatin1String("0") || parentState == QLatin1String("1"))
                              ? parentState
                              : QStringLiteral("1");
    mRecords.insert(folder, state);
    return state;
}

bool SelectiveSyncList::allBelowShare(const QString &path) const
{
    QString common;
    for (auto it = mRecords.cbegin(); it != mRecords.cend(); ++it) {
        if (!isBelow(it.key(), path))
            continue;
        // A null common means no record below has been seen yet; with none at all the answer is
        // true.
        if (!common.isNull() && it.value() != common)
            return false;
        common = it.value();
    }
    return true;
}

void SelectiveSyncList::toggleItemState(const QString &path, const QString &state)
{
    if (state != QLatin1String("1") && state != QLatin1String("0"))
        return;
    for (auto it = mRecords.begin(); it != mRecords.end(); ++it) {
        if (it.key() == path || isBelow(it.key(), path))
            it.value() = state;
    }
    // The records below are already set, and the walk goes from the nearest ancestor upward,
    // because allBelowShare reads the states just written. An ancestor becomes "1" only when
    // everything below it is "1". With "/a/x" and "/a/y" both "1", setting "/a/y" to "0" makes
    // "/a" "-1"; setting "/a/x" to "0" as well leaves it "-1".
    QString passed = state;
    for (QString folder = parentOf(path); folder != QLatin1String("/") && mRecords.contains(folder); folder = parentOf(folder)) {
        if (passed != QLatin1String("-1") && allBelowShare(folder))
            passed = passed == QLatin1String("1") ? QStringLiteral("1") : QStringLiteral("-1");
        else
            passed = QStringLiteral("-1");
        mRecords.insert(folder, passed);
    }
}

bool SelectiveSyncList::didStatusChanged() const
{
    return mRecords != readFile();
}

bool SelectiveSyncList::shouldPromptSaveAlert() const
{
    const QMap<QString, QString> saved = readFile();
    if (mRecords.size() > saved.size())
        return true;
    // Turning a saved "1" into "0" asks for the alert; turning "0" into "1" alone does not.
    for (auto it = saved.cbegin(); it != saved.cend(); ++it) {
        if (it.value() == QLatin1String("1") && mRecords.value(it.key()) == QLatin1String("0"))
            return true;
    }
    return false;
}

bool SelectiveSyncList::updateSelectiveSyncPlist() const
{
    QVariantMap content;
    for (auto it = mRecords.cbegin(); it != mRecords.cend(); ++it)
        content.insert(it.key(), it.value());
    QDir().mkpath(QFileInfo(mFile).path());
    QString error;
    if (PropertyList::writeFile(mFile, content, &error))
        return true;
    KVAppTrace::log(QStringLiteral("The selective-sync list %1 could not be written: %2").arg(mFile, error));
    return false;
}

void SelectiveSyncList::ResetChanges()
{
    const QMap<QString, QString> saved = readFile();
    for (auto it = mRecords.begin(); it != mRecords.end(); ++it) {
        if (saved.contains(it.key())) {
            it.value() = saved.value(it.key());
            continue;
        }
        // A folder not yet saved takes the state of its nearest saved ancestor: with only "/a"
        // saved as "0", "/a/b/c" passes "/a/b" and becomes "0". Without such an ancestor it
        // becomes "1".
        QString folder = parentOf(it.key());
        while (folder != QLatin1String("/") && !saved.contains(folder))
            folder = parentOf(folder);
        const QString nearest = folder == QLatin1String("/") ? QStringLiteral("1") : saved.value(folder);
        // A mixed ancestor gives no single state to copy, so an unsaved "0" returns to "1" and
        // other values stay.
        if (nearest == QLatin1String("1") || nearest == QLatin1String("0"))
            it.value() = nearest;
        else if (it.value() == QLatin1String("0"))
            it.value() = QStringLiteral("1");
    }
}
