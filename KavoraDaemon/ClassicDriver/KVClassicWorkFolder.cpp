#include "KavoraDaemon/ClassicDriver/KVClassicWorkFolder.h"

#include "Platform/NoFollowFolder.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QDir>

namespace {

const char kWorkFolder[] = "Classic";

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
    return work.removeContents() && account.removeFolder(QLatin1String(kWorkFolder));
}

void removeForAllAccounts()
{
    // The account folders lie in the daemon's own folder, which only root
    // writes.
    const QDir daemonFolder(QDir::cleanPath(TRLocalizedString(QStringLiteral("ApplicationRootFolderPath"))));
    for (const QString &account : daemonFolder.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks))
        removeIn(daemonFolder.filePath(account));
}

} // namespace KVClassicWorkFolder
