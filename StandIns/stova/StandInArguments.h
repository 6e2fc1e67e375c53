#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The storage tool's command line with its argument file expanded.
//
// The callers start the tool in one of these forms:
//   tool [options and positionals]
//   tool [--password-file=P] [--pvt-key=K] --utf8-cmd=<argument file>
//   tool <tool path again> [P] [K] --utf8-cmd=<argument file>
// An argument equal to the tool's own path right after element 0 is skipped,
// empty arguments are skipped, and the argument file (UTF-8, one argument a
// line, lines joined by "\n", no quoting) is read in the place of its option.
class StandInArguments
{
public:
    // argv as the process received it: element 0 is the program.
    bool parse(const std::vector<std::string> &argv, std::string *error);

    bool has(const std::string &option) const { return mOptions.count(option) != 0; }
    // Text after "=" of an option such as "--o"; empty when absent.
    std::string value(const std::string &option) const;
    int64_t number(const std::string &option, int64_t fallback) const;
    const std::vector<std::string> &positionals() const { return mPositionals; }
    // Option names in the order given.
    const std::vector<std::string> &optionNames() const { return mOrder; }

private:
    static bool isOwnPath(const std::string &argument, const std::string &program);
    bool readArgumentFile(const std::string &path, std::vector<std::string> *arguments, std::string *error) const;
    void add(const std::string &argument);

    std::map<std::string, std::string> mOptions;
    std::vector<std::string> mOrder;
    std::vector<std::string> mPositionals;
};
