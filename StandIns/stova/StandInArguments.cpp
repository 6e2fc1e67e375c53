#include "StandIns/stova/StandInArguments.h"

#include "StandIns/common/StandInFiles.h"
#include "StandIns/common/StandInText.h"

#include <climits>
#include <cstdlib>

namespace {
constexpr std::string_view kArgumentFileOption = "--utf8-cmd=";

std::string canonical(const std::string &path)
{
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}
} // namespace

bool StandInArguments::parse(const std::vector<std::string> &argv, std::string *error)
{
    const std::string program = argv.empty() ? std::string() : argv.front();
    for (size_t i = 1; i < argv.size(); ++i) {
        const std::string &argument = argv[i];
        if (argument.empty() || (i == 1 && isOwnPath(argument, program)))
            continue;
        if (!argument.starts_with(kArgumentFileOption)) {
            add(argument);
            continue;
        }
        std::vector<std::string> fromFile;
        if (!readArgumentFile(argument.substr(kArgumentFileOption.size()), &fromFile, error))
            return false;
        for (const std::string &line : fromFile)
            add(line);
    }
    return true;
}

std::string StandInArguments::value(const std::string &option) const
{
    const auto found = mOptions.find(option);
    return found == mOptions.end() ? std::string() : found->second;
}

int64_t StandInArguments::number(const std::string &option, int64_t fallback) const
{
    int64_t parsed = 0;
    return StandInText::toInteger(value(option), &parsed) ? parsed : fallback;
}

bool StandInArguments::isOwnPath(const std::string &argument, const std::string &program)
{
    if (argument.starts_with('-'))
        return false;
    if (argument == program)
        return true;
    const std::string target = canonical(argument);
    return !target.empty() && (target == canonical(program) || target == canonical("/proc/self/exe"));
}

bool StandInArguments::readArgumentFile(const std::string &path, std::vector<std::string> *arguments,
                                        std::string *error) const
{
    std::string contents;
    std::string reason;
    if (!StandInFiles::readAll(path, &contents, &reason)) {
        *error = "kvstova error: syntax or usage error: cannot read the argument file " + path + ": " + reason;
        return false;
    }
    for (std::string &line : StandInText::split(contents, '\n')) {
        if (line.starts_with(kArgumentFileOption)) {
            *error = "kvstova error: syntax or usage error: nested argument file in " + path;
            return false;
        }
        if (!line.empty())
            arguments->push_back(std::move(line));
    }
    return true;
}

void StandInArguments::add(const std::string &argument)
{
    if (!argument.starts_with('-') || argument == "-") {
        mPositionals.push_back(argument);
        return;
    }
    const size_t equals = argument.find('=');
    std::string name = argument.substr(0, equals);
    mOptions[name] = equals == std::string::npos ? std::string() : argument.substr(equals + 1);
    mOrder.push_back(std::move(name));
}
