#pragma once
#include <string>

// The proxy of a run's "--proxy=" option ("user:password@host:port"; empty
// host and port for none). The tool's connection opens a tunnel through
// it: the stand-in reaches the proxy and asks for the tunnel to the storage
// server, so a test's proxy sees each run; the server it names is the
// configuration's and cannot be tunnelled to, so the answer is not awaited,
// but for a run with credentials: a proxy refusing them answers 407 at once,
// and the run then fails as the real tool's would.
namespace StandInProxy {

// Empty when the run went through the proxy or names none; else the error
// line of a proxy that cannot be reached or refuses the credentials.
std::string reach(const std::string &option, const std::string &host, int port);

} // namespace StandInProxy
