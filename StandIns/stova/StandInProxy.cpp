#include "StandIns/stova/StandInProxy.h"

#include <arpa/inet.h>
#include <poll.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace StandInProxy {

namespace {

std::string base64(const std::string &text)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::string::size_type i = 0; i < text.size(); i += 3) {
        const std::string::size_type left = text.size() - i;
        unsigned value = unsigned(uint8_t(text[i])) << 16;
        if (left > 1)
            value |= unsigned(uint8_t(text[i + 1])) << 8;
        if (left > 2)
            value |= unsigned(uint8_t(text[i + 2]));
        out += digits[(value >> 18) & 63];
        out += digits[(value >> 12) & 63];
        out += left > 1 ? digits[(value >> 6) & 63] : '=';
        out += left > 2 ? digits[value & 63] : '=';
    }
    return out;
}

// A proxy that refuses the credentials answers at once; any other answer
// (a tunnel, a closed connection, none within the wait) lets the run go on.
bool refusesCredentials(int fd)
{
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 2000) != 1)
        return false;
    char reply[64] = {};
    const ssize_t got = ::recv(fd, reply, sizeof reply - 1, 0);
    return got > 12 && std::strncmp(reply, "HTTP/1.", 7) == 0 && std::strncmp(reply + 8, " 407", 4) == 0;
}

} // namespace

std::string reach(const std::string &option, const std::string &host, int port)
{
    const std::string::size_type at = option.rfind('@');
    const std::string place = at == std::string::npos ? option : option.substr(at + 1);
    const std::string credentials = at == std::string::npos ? std::string() : option.substr(0, at);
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
        const bool authenticates = credentials.size() > 1; // more than the ":" of no user
        const std::string request = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n"
                                    + (authenticates ? "Proxy-Authorization: Basic " + base64(credentials) + "\r\n" : "")
                                    + "\r\n";
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size()))
            failure = "kvstova: proxy " + where + ": " + std::strerror(errno);
        else if (authenticates && refusesCredentials(fd))
            failure = "kvstova: proxy " + where + ": Proxy Authentication Required";
    }
    ::close(fd);
    return failure;
}

} // namespace StandInProxy
