#include "StandInProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace StandInProxy {

std::string reach(const std::string &option, const std::string &host, int port)
{
    const std::string::size_type at = option.rfind('@');
    const std::string place = at == std::string::npos ? option : option.substr(at + 1);
    const std::string::size_type colon = place.rfind(':');
    if (place.empty() || colon == std::string::npos)
        return {};
    std::string proxyHost = place.substr(0, colon);
    const int proxyPort = std::atoi(place.substr(colon + 1).c_str());
    if (proxyHost == "localhost")
        proxyHost = "127.0.0.1";
    const std::string where = proxyHost + " (" + std::to_string(proxyPort) + ")";
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(proxyPort));
    if (proxyPort <= 0 || proxyPort > 65535 || ::inet_pton(AF_INET, proxyHost.c_str(), &address.sin_addr) != 1)
        return "kvstova: proxy " + where + ": nodename nor servname provided, or not known";
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return "kvstova: proxy " + where + ": " + std::strerror(errno);
    std::string failure;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        failure = "kvstova: failed to connect to proxy " + where + ": " + std::strerror(errno);
    } else {
        const std::string target = host + ":" + std::to_string(port);
        const std::string request = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n";
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size()))
            failure = "kvstova: proxy " + where + ": " + std::strerror(errno);
    }
    ::close(fd);
    return failure;
}

} // namespace StandInProxy
