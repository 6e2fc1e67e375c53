#include "KavoraRoot.h"

#include <QFileInfo>

namespace KavoraRoot {

QString prefix()
{
    QString root = qEnvironmentVariable("KAVORA_ROOT");
    while (root.size() > 1 && root.endsWith(QLatin1Char('/')))
        root.chop(1);
    return root == QLatin1String("/") ? QString() : root;
}

QString path(const QString &absolutePath)
{
    const QString root = prefix();
    if (root.isEmpty() || !absolutePath.startsWith(QLatin1Char('/')))
        return absolutePath;
    if (absolutePath == root || absolutePath.startsWith(root + QLatin1Char('/')))
        return absolutePath;
    return root + absolutePath;
}

QString existingPath(const QString &absolutePath)
{
    const QString rooted = path(absolutePath);
    return QFileInfo::exists(rooted) ? rooted : absolutePath;
}

} // namespace KavoraRoot
