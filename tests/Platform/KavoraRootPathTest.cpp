/*
 * Checks how KAVORA_ROOT becomes a prefix and how paths are put below it. A table covers the plain
 * rewriting, and a real temporary folder covers the lookup that depends on what exists. The
 * environment belongs to the whole process, so a guard object sets the variable before the calls
 * under test and restores it when the test's scope ends.
 */
#include "Platform/RootPath/KavoraRootPath.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

// Every program, the storage tool included, finds its files below the root
// prefix: a wrong rule puts a test's files into the real system folders.

namespace {

// Sets KAVORA_ROOT for one test and puts back what was there.
class RootPrefix
{
public:
    explicit RootPrefix(const char *value)
    {
        // Copied into a string, since the pointer from getenv may not survive the setenv or
        // unsetenv below.
        if (const char *before = std::getenv("KAVORA_ROOT"))
            mBefore = before;
        if (value)
            setenv("KAVORA_ROOT", value, 1);
        else
            unsetenv("KAVORA_ROOT");
    }
    ~RootPrefix()
    {
        if (mBefore)
            setenv("KAVORA_ROOT", mBefore->c_str(), 1);
        else
            unsetenv("KAVORA_ROOT");
    }

private:
    // Empty when the variable was unset, which is kept apart from a variable set to an empty text.
    std::optional<std::string> mBefore;
};

struct RootCase
{
    const char *root; // nullptr: unset
    std::string prefix;
    std::string path;   // given
    std::string rooted; // path() of it
};

// GoogleTest calls this to show a case; streaming a null root as text would be undefined.
void PrintTo(const RootCase &c, std::ostream *out)
{
    *out << (c.root ? c.root : "unset") << " " << c.path;
}

class KavoraRootPathTest : public testing::TestWithParam<RootCase>
{
};

TEST_P(KavoraRootPathTest, PutsAbsolutePathsBelowThePrefix)
{
    const RootPrefix root(GetParam().root);
    EXPECT_EQ(KavoraRootPath::prefix(), GetParam().prefix);
    EXPECT_EQ(KavoraRootPath::path(GetParam().path), GetParam().rooted);
}

// The prefix counts by whole folder names: /tmp/rest is not below /tmp/r and becomes
// /tmp/r/tmp/rest, while /tmp/r/var/lib stays as given.
INSTANTIATE_TEST_SUITE_P(
    Cases, KavoraRootPathTest,
    testing::Values(RootCase{nullptr, "", "/etc/kavora", "/etc/kavora"}, RootCase{"", "", "/etc/kavora", "/etc/kavora"},
                    RootCase{"/", "", "/etc/kavora", "/etc/kavora"}, RootCase{"///", "", "/etc", "/etc"},
                    RootCase{"/tmp/r//", "/tmp/r", "/etc/kavora", "/tmp/r/etc/kavora"},
                    RootCase{"/tmp/r", "/tmp/r", "/tmp/r", "/tmp/r"},
                    RootCase{"/tmp/r", "/tmp/r", "/tmp/r/var/lib", "/tmp/r/var/lib"},
                    RootCase{"/tmp/r", "/tmp/r", "/tmp/rest", "/tmp/r/tmp/rest"},
                    RootCase{"/tmp/r", "/tmp/r", "relative/file", "relative/file"},
                    RootCase{"/tmp/r", "/tmp/r", "", ""}));

TEST(KavoraRootPathExistingTest, TakesTheCopyBelowThePrefixOnlyWhenThereIsOne)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "kavora-root-path-test";
    // The folder name is fixed, so leftovers of an interrupted run are cleared first.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "etc");
    const RootPrefix root(folder.c_str());
    const std::string copy = (folder / "etc").string();
    EXPECT_EQ(KavoraRootPath::existingPath("/etc"), copy);
    EXPECT_EQ(KavoraRootPath::existingPath("/etc/os-release-of-no-system"), "/etc/os-release-of-no-system");
    std::filesystem::remove_all(folder);
}

} // namespace
