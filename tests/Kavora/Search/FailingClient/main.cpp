// A transfer client that never reaches its server: it writes what the
// rsync-style client writes when the connection is refused into its error
// file ("--errlog-from=") and ends with rsync's status for a failed socket.
// Run as the storage tool (no "--errlog-from="), it waits for a server that
// never answers: a minute, unless it is ended first.
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

int main(int argc, char **argv)
{
    std::string errorFile;
    std::string says = "rsync: failed to connect to 127.0.0.9 (127.0.0.9): Connection refused (111)";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--errlog-from=", 14) == 0)
            errorFile = argv[i] + 14;
    }
    if (errorFile.empty()) {
        sleep(60);
        return 2;
    }
    if (std::FILE *file = std::fopen(errorFile.c_str(), "a")) {
        std::fprintf(file, "%s\n", says.c_str());
        std::fclose(file);
    }
    return 10;
}
