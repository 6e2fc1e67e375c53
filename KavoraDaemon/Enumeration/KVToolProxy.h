#pragma once
#include <QString>

namespace KVToolProxy {

// The storage tool's proxy option from the proxy settings, with the address
// only: the proxy's credentials would show on the command line, which every
// local user can read. "--proxy=" when no proxy is in use.
QString addressOnlyArgument();

} // namespace KVToolProxy
