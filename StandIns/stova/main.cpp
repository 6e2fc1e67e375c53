// The stand-in storage tool. It answers to the storage tool's names and
// variants (links to this program) and works on a local storage root.
#include "StandIns/stova/StandInTool.h"

#include <sqlite3.h>

#include <string>
#include <vector>

int main(int argc, char **argv)
{
    // A run reads its catalogue through the memory map and keeps few pages
    // of its own: the page cache takes its pages one by one as they are
    // needed, instead of first laying out room for twenty. Each page the
    // process touches anew costs a page fault, and a run starts for every
    // list of files.
    sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
    return StandInTool::run(std::vector<std::string>(argv, argv + argc));
}
