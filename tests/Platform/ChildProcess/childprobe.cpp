// Test child. Commands, one per argument, run in order:
//   out:<n>   write n bytes ('o') to standard output
//   err:<n>   write n bytes ('e') to standard error
//   say:<t>   write t and a line feed to standard output
//   who       write "uid gid groups-count" and a line feed
//   cwd       write the working folder and a line feed
//   prio      write "nice io-class" and a line feed
//   umask     write the file-creation mask (octal) and a line feed
//   env:<v>   write the value of variable v (or "<unset>") and a line feed
//   sleep:<ms>
//   exit:<code>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

static void writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n <= 0)
            return;
        data += n;
        size -= size_t(n);
    }
}

static void fill(int fd, char c, long count)
{
    std::string block(4096, c);
    while (count > 0) {
        const long n = count < 4096 ? count : 4096;
        writeAll(fd, block.data(), size_t(n));
        count -= n;
    }
}

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string command = argv[i];
        const auto colon = command.find(':');
        const std::string name = command.substr(0, colon);
        const std::string value = colon == std::string::npos ? std::string() : command.substr(colon + 1);
        std::string line;
        if (name == "out") {
            fill(1, 'o', std::atol(value.c_str()));
        } else if (name == "err") {
            fill(2, 'e', std::atol(value.c_str()));
        } else if (name == "say") {
            line = value + "\n";
        } else if (name == "who") {
            line = std::to_string(getuid()) + " " + std::to_string(getgid()) + " " + std::to_string(getgroups(0, nullptr)) + "\n";
        } else if (name == "cwd") {
            char buffer[4096];
            line = std::string(getcwd(buffer, sizeof buffer) ? buffer : "?") + "\n";
        } else if (name == "prio") {
            const long ioprio = syscall(SYS_ioprio_get, 1, 0);
            line = std::to_string(getpriority(PRIO_PROCESS, 0)) + " " + std::to_string(ioprio < 0 ? -1 : ioprio >> 13) + "\n";
        } else if (name == "umask") {
            const mode_t mask = umask(0);
            umask(mask);
            char text[8];
            std::snprintf(text, sizeof text, "%03o\n", unsigned(mask));
            line = text;
        } else if (name == "env") {
            const char *v = getenv(value.c_str());
            line = std::string(v ? v : "<unset>") + "\n";
        } else if (name == "sleep") {
            const long ms = std::atol(value.c_str());
            timespec t = {ms / 1000, (ms % 1000) * 1000000};
            nanosleep(&t, nullptr);
        } else if (name == "exit") {
            return std::atoi(value.c_str());
        }
        writeAll(1, line.data(), line.size());
    }
    return 0;
}
