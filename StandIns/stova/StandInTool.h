#pragma once
#include <string>
#include <vector>

// The stand-in storage tool: reads its command line, chooses the operation
// and gives back the exit status (0 done, 1 usage, 5 refused by the
// account, 10 network, 20 cancelled, 23 some files not transferred).
class StandInTool
{
public:
    static int run(const std::vector<std::string> &argv);

private:
    static std::string checkOptions(const std::vector<std::string> &names);
};
