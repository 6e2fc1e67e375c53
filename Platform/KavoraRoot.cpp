#include "Platform/KavoraRoot.h"

#include "Platform/RootPath/KavoraRootPath.h"

// The rules live in KavoraRootPath, on UTF-8 text; these are its Qt face.
namespace KavoraRoot {

QString prefix()
{
    return QString::fromStdString(KavoraRootPath::prefix());
}

QString path(const QString &absolutePath)
{
    return QString::fromStdString(KavoraRootPath::path(absolutePath.toStdString()));
}

QString existingPath(const QString &absolutePath)
{
    return QString::fromStdString(KavoraRootPath::existingPath(absolutePath.toStdString()));
}

} // namespace KavoraRoot
