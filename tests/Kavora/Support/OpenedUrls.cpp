/*
 * Registers itself with QDesktopServices for one scheme, collects the addresses delivered to open,
 * and unregisters when destroyed.
 */
#include "tests/Kavora/Support/OpenedUrls.h"

#include <QDesktopServices>

OpenedUrls::OpenedUrls(const QString &scheme) : mScheme(scheme)
{
    QDesktopServices::setUrlHandler(mScheme, this, "open");
}

OpenedUrls::~OpenedUrls()
{
    QDesktopServices::unsetUrlHandler(mScheme);
}

void OpenedUrls::open(const QUrl &url)
{
    opened.append(url);
}
