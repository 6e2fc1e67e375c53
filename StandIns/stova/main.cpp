// The stand-in storage tool. It answers to the storage tool's names and
// variants (links to this program) and works on a local storage root.
#include "StandInTool.h"

#include <string>
#include <vector>

int main(int argc, char **argv)
{
    return StandInTool::run(std::vector<std::string>(argv, argv + argc));
}
