#include "KVClassicWorkFolder.h"

#include "NoFollowFolder.h"
#include "TRLocalizedString.h"

#include <QDir>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

const char kWorkFolder[] = "Classic";

// Empties the folder open at fd, deepest first. Entries are reached from
// the folder's descriptor: a link is unlinked, a folder is opened without
// following a link put in its place meanwhile.
bool emptyFolder(int fd)
{
    const int listing = ::dup(fd);
    DIR *entries = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!entries) {
        if (listing >= 0)
            ::close(listing);
        return false;
    }
    bool emptied = true;
    while (const dirent *entry = ::readdir(entries)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        if (::unlinkat(fd, name.constData(), 0) == 0)
            continue;
        const int child = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0) {
            emptied = false;
            continue;
        }
        emptied = emptyFolder(child) && emptied;
        ::close(child);
        emptied = ::unlinkat(fd, name.constData(), AT_REMOVEDIR) == 0 && emptied;
    }
    ::closedir(entries);
    return emptied;
}

} // namespace

namespace KVClassicWorkFolder {

bool removeIn(const QString &accountFolder)
{
    const NoFollowFolder account = NoFollowFolder::open(accountFolder);
    if (!account.isValid() || !account.exists(QLatin1String(kWorkFolder)))
        return true;
    const NoFollowFolder work = account.folder(QLatin1String(kWorkFolder));
    // A link put in place of the work folder goes, and nothing it names.
    if (!work.isValid())
        return account.removeFile(QLatin1String(kWorkFolder));
    return emptyFolder(work.fd()) && account.removeFolder(QLatin1String(kWorkFolder));
}

void removeForAllAccounts()
{
    // The account folders lie in the daemon's own folder, which only root
    // writes.
    const QDir daemonFolder(QDir::cleanPath(TRLocalizedPath(QStringLiteral("RootUserFolder"), {QString()})));
    for (const QString &account : daemonFolder.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks))
        removeIn(daemonFolder.filePath(account));
}

} // namespace KVClassicWorkFolder
