/*
 * Keeps the folder's entry in the file manager's bookmarks file. Each operation reads the whole
 * file into lines, picks out the folder's entries by their shown name, and writes the lines back
 * only when there is something to change. Nothing is cached between calls, so bookmarks the user
 * has edited meanwhile are picked up. The icon is set apart from this through the gio program, and
 * its failure does not stop the entry from being written.
 */
#include "Kavora/DevarEreze/SyncSidebarEntry.h"

#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStringList>
#include <QUrl>

namespace {

QStringList folderNames()
{
    return {QStringLiteral("%1-Sync").arg(TRLocalizedString(QStringLiteral("ApplicationName"))), QStringLiteral("Zozor-Overi")};
}

// The name the file manager shows for a bookmark line.
QString displayName(const QString &line)
{
    const qsizetype space = line.indexOf(QLatin1Char(' '));
    // The first space ends the URI, and the rest is the label, spaces included. This holds because
    // a URI writes its own spaces as "%20".
    if (space >= 0)
        return line.mid(space + 1);
    return QFileInfo(QUrl(line).path()).fileName();
}

bool isFolderEntry(const QString &line)
{
    const QString name = displayName(line);
    const QStringList names = folderNames();
    // Only the beginning has to match, so "Zozor-Overi_anna" counts as the folder's entry too.
    return std::any_of(names.cbegin(), names.cend(), [&](const QString &prefix) { return name.startsWith(prefix); });
}

QStringList readLines()
{
    QFile file(SyncSidebarEntry::bookmarksPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // The line end that closes the file leaves an empty last part; without this step each rewrite
    // would add a blank line.
    lines.removeAll(QString());
    return lines;
}

void writeLines(const QStringList &lines)
{
    const QString path = SyncSidebarEntry::bookmarksPath();
    QDir().mkpath(QFileInfo(path).path());
    // The old file is replaced only by the commit, so a failed write leaves the user's bookmarks
    // as they were.
    QSaveFile file(path);
    const QByteArray text = lines.isEmpty() ? QByteArray() : (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        KVAppTrace::log(QStringLiteral("The file manager's bookmarks %1 could not be written: %2").arg(path, file.errorString()));
}

} // namespace

QString SyncSidebarEntry::bookmarksPath()
{
    return KVAppUser::homePath(QStringLiteral("FileManagerBookmarksPath"));
}

bool SyncSidebarEntry::isExistFolderInSlideBar()
{
    const QStringList lines = readLines();
    return std::any_of(lines.cbegin(), lines.cend(), isFolderEntry);
}

void SyncSidebarEntry::removeFolderFromSideBar()
{
    QStringList lines = readLines();
    if (lines.removeIf(isFolderEntry) > 0)
        writeLines(lines);
}

void SyncSidebarEntry::displayFolderOnSidebar(const QString &folder)
{
    QStringList lines = readLines();
    // The count before the removal tells later whether an old entry was taken out.
    const qsizetype before = lines.size();
    lines.removeIf(isFolderEntry);
    const QString withSlash = folder + QLatin1Char('/');
    const QStringList names = folderNames();
    const bool named = std::any_of(names.cbegin(), names.cend(), [&](const QString &name) { return withSlash.contains(name); });
    if (named && QFileInfo(folder).isDir()) {
        setFolderIcon(folder);
        lines.prepend(QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded) + QLatin1Char(' ') + QFileInfo(folder).fileName());
    } else if (lines.size() == before) {
        // Nothing was removed and nothing is to be added, so the file is left untouched.
        return;
    }
    writeLines(lines);
}

bool SyncSidebarEntry::setFolderIcon(const QString &folder)
{
    // The metadata lives in the user's own store, outside the folder: the
    // sync engine has nothing new to upload.
    constexpr int kGioWaitMs = 5000;
    QProcess gio;
    // The arguments go to gio as a list and not through a shell, so a folder path with spaces or
    // quotes stays one argument.
    gio.start(QStringLiteral("gio"), {QStringLiteral("set"), QStringLiteral("-t"), QStringLiteral("string"), folder,
                                      QStringLiteral("metadata::custom-icon-name"),
                                      TRLocalizedString(QStringLiteral("ApplicationName")).toLower()});
    // Both waits block the caller, for at most 5000 ms each.
    const bool started = gio.waitForStarted(kGioWaitMs);
    const bool finished = started && gio.waitForFinished(kGioWaitMs);
    if (finished && gio.exitStatus() == QProcess::NormalExit && gio.exitCode() == 0)
        return true;
    // A gio that is still running after the wait is ended here.
    if (started && !finished)
        TRUtility::killProcess(gio.processId());
    KVAppTrace::log(QStringLiteral("The Devar Ereze folder keeps the plain icon: %1")
                        .arg(!started ? QStringLiteral("no gio") : QString::fromUtf8(gio.readAllStandardError()).trimmed()));
    return false;
}
