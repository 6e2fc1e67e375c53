// A stand-in storage tool for the runner tests. It records how it was
// started and plays back a script.
//
// The folder named by FAKE_STOVA_DIR holds the script and receives the
// records. Call n (counting from 1) writes:
//   args-n      its arguments after the program, one a line
//   argfile-n   the bytes of the file named by "--utf8-cmd=", when given
//   env-n       the value of RSYNC_PASSWORD, or "<unset>"
// and runs "script-n" when it exists, else "script". Script lines:
//   out <text>    write text to the output ("--o=" file, else standard output)
//   err <text>    write text to the errors ("--e=" file, else standard error)
//   wait <name>   wait until the file <name> exists in the folder
//   exit <code>
//   die           end at once by SIGKILL, as a tool killed mid-run
// Texts take the escapes \n, \t, \\ and \xHH; nothing else is added.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string unescape(const std::string &text)
{
    std::string result;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            result += text[i];
            continue;
        }
        const char next = text[++i];
        if (next == 'n')
            result += '\n';
        else if (next == 't')
            result += '\t';
        else if (next == 'x' && i + 2 < text.size()) {
            result += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else
            result += next;
    }
    return result;
}

std::string readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

bool exists(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

void append(const std::string &path, const std::string &data, FILE *fallback)
{
    if (path.empty()) {
        fwrite(data.data(), 1, data.size(), fallback);
        fflush(fallback);
        return;
    }
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << data;
}

std::string valueOf(const std::vector<std::string> &arguments, const std::string &prefix)
{
    for (const auto &argument : arguments)
        if (argument.rfind(prefix, 0) == 0)
            return argument.substr(prefix.size());
    return {};
}

} // namespace

int main(int argc, char **argv)
{
    const char *folderValue = getenv("FAKE_STOVA_DIR");
    if (!folderValue)
        return 99;
    const std::string folder = folderValue;
    int call = 1;
    while (exists(folder + "/args-" + std::to_string(call)))
        ++call;
    const std::string suffix = "-" + std::to_string(call);

    std::vector<std::string> arguments(argv + 1, argv + argc);
    {
        std::ofstream record(folder + "/args" + suffix, std::ios::binary);
        for (const auto &argument : arguments)
            record << argument << "\n";
    }
    std::vector<std::string> all = arguments;
    const std::string argumentFile = valueOf(arguments, "--utf8-cmd=");
    if (!argumentFile.empty()) {
        const std::string content = readAll(argumentFile);
        std::ofstream(folder + "/argfile" + suffix, std::ios::binary) << content;
        std::stringstream lines(content);
        for (std::string line; std::getline(lines, line);)
            all.push_back(line);
    }
    const char *password = getenv("RSYNC_PASSWORD");
    std::ofstream(folder + "/env" + suffix, std::ios::binary) << (password ? password : "<unset>");

    const std::string outFile = valueOf(all, "--o=");
    const std::string errFile = valueOf(all, "--e=");
    if (!outFile.empty())
        std::ofstream(outFile, std::ios::binary | std::ios::trunc);
    if (!errFile.empty())
        std::ofstream(errFile, std::ios::binary | std::ios::trunc);

    const std::string script = exists(folder + "/script" + suffix) ? folder + "/script" + suffix : folder + "/script";
    std::ifstream in(script);
    for (std::string line; std::getline(in, line);) {
        const auto space = line.find(' ');
        const std::string verb = line.substr(0, space);
        const std::string rest = space == std::string::npos ? std::string() : unescape(line.substr(space + 1));
        if (verb == "out")
            append(outFile, rest, stdout);
        else if (verb == "err")
            append(errFile, rest, stderr);
        else if (verb == "wait")
            while (!exists(folder + "/" + rest))
                usleep(2000);
        else if (verb == "exit")
            return std::atoi(rest.c_str());
        else if (verb == "die") {
            std::fflush(nullptr);
            raise(SIGKILL);
        }
    }
    return 0;
}
