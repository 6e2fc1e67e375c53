#pragma once
#include <QString>

// Where each topic of the product's online help lies on the product's web
// site: the pages written for this system on Linux, for every program that
// links to them (the application's pages and sign-in, the monitor).
namespace KVHelpPages {

// The site-relative path of a topic's page ("/help/Linux/..."); empty for
// a topic the help has no page for.
QString path(const QString &topic);

} // namespace KVHelpPages
