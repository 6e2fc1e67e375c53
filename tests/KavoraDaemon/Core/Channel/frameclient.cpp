// A command-channel client for the peer-user test, run as another user:
//   frameclient <port> <frame in hex> <milliseconds>
// Connects to 127.0.0.1:<port>, writes the frame, then waits up to the given
// time for the daemon to close the connection. Prints "closed" when it did,
// "open" when it did not, "error" when the connection failed.
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 4)
        return 2;
    const std::string hex = argv[2];
    std::string frame;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        frame += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::atoi(argv[1]));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || write(fd, frame.data(), frame.size()) != ssize_t(frame.size())) {
        std::puts("error");
        return 1;
    }
    pollfd wait = {fd, POLLIN, 0};
    char buffer[4096];
    while (poll(&wait, 1, std::atoi(argv[3])) > 0) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            std::puts("closed");
            return 0;
        }
    }
    std::puts("open");
    return 0;
}
