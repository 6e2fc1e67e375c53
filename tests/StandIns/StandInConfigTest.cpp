/*
 * Checks how StandInConfig loads a JSON file and answers lookups for servers, ports, accounts and
 * sections. Each test writes its file into a temporary folder of its own, loads it into a local
 * object and queries that, so no configuration passes from one test to the next. Loading has to
 * succeed before the lookups mean anything, which is why it is asserted first. A parameterised
 * test at the end covers files that load must refuse and compares the error text.
 */
#include "StandIns/common/StandInConfig.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

// The stand-ins find their storage roots and accounts through this file;
// the tests that run the tool cover the common shapes, these the rules
// around them: relative roots, name case, ports and what a bad file gives.

namespace {

class StandInConfigTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/standin-config-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        mFolder = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(mFolder); }

    // The stream is a temporary that closes at the end of its statement, so the file is complete
    // when the path is returned and load(write(...)) works in one expression.
    std::string write(const std::string &name, const std::string &text)
    {
        const std::string path = mFolder + "/" + name;
        std::ofstream(path) << text;
        return path;
    }

    std::string mFolder;
};

// Mixes proper values with odd ones: numbers and a flag given as strings, a server without a root,
// a server that is an array and an account that is a plain number.
const char kConfiguration[] = R"({
  "servers": {"Main": "store/./a/..", "Other": {"root": "/srv/other/../root", "ports": [443, "4437"]},
              "Empty": "", "list": [1]},
  "maxRateBytesPerSecond": "2048",
  "accounts": {"Demo": {"password": "pw", "server": "MAIN", "quotaBytes": 1.5e3, "blocked": "yes",
                        "devices": [{"id": "d1"}], "note": 7},
               "plain": 5},
  "service": {"log": "requests.jsonl"}
})";

TEST_F(StandInConfigTest, ServerRootsAreCleanedAndTakenFromTheFilesFolder)
{
    write("standins.json", kConfiguration);
    // The folder must exist, as the system resolves "sub/.." only through a real directory.
    std::filesystem::create_directory(mFolder + "/sub");
    StandInConfig config;
    std::string error;
    ASSERT_TRUE(config.load(mFolder + "/sub/.././standins.json", &error)) << error;
    // "store/./a/.." is joined to the file's folder and reduced to store; no trace of "sub/.."
    // from the load path remains.
    EXPECT_EQ(config.storageRoot("main"), mFolder + "/store");
    EXPECT_EQ(config.storageRoot("MAIN"), mFolder + "/store");
    EXPECT_EQ(config.storageRoot("other"), "/srv/root");
    // An empty root, a server of the wrong type and an unknown name all give the same empty
    // answer.
    EXPECT_EQ(config.storageRoot("empty"), "");
    EXPECT_EQ(config.storageRoot("list"), "");
    EXPECT_EQ(config.storageRoot("unknown"), "");
    // Names compare lower-cased: "main" comes before "other".
    EXPECT_EQ(config.firstStorageRoot(), mFolder + "/store");
}

TEST_F(StandInConfigTest, ARelativeFileIsTakenFromTheWorkingFolder)
{
    write("standins.json", kConfiguration);
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(mFolder);
    StandInConfig config;
    std::string error;
    const bool loaded = config.load("standins.json", &error);
    // The working folder belongs to the whole process, so it is put back before the ASSERT could
    // leave the test. The root checked below must be absolute to hold after this.
    std::filesystem::current_path(before);
    ASSERT_TRUE(loaded) << error;
    EXPECT_EQ(config.storageRoot("main"), mFolder + "/store");
}

TEST_F(StandInConfigTest, PortsLimitAServerOnlyWhenListed)
{
    StandInConfig config;
    std::string error;
    ASSERT_TRUE(config.load(write("standins.json", kConfiguration), &error)) << error;
    EXPECT_TRUE(config.acceptsPort("OTHER", 443));
    // This port is listed as the string "4437" and counts like a number. A server without a list
    // takes any port tried here, while an unknown one takes none.
    EXPECT_TRUE(config.acceptsPort("other", 4437));
    EXPECT_FALSE(config.acceptsPort("other", 80));
    EXPECT_TRUE(config.acceptsPort("main", 80));
    EXPECT_FALSE(config.acceptsPort("unknown", 443));
}

TEST_F(StandInConfigTest, AccountsKeepEveryFieldWithTheirDefaults)
{
    StandInConfig config;
    std::string error;
    ASSERT_TRUE(config.load(write("standins.json", kConfiguration), &error)) << error;
    EXPECT_EQ(config.maxRateBytesPerSecond(), 2048);
    ASSERT_EQ(config.accounts().size(), 2u);
    const StandInAccount *demo = config.account("dEMO");
    ASSERT_NE(demo, nullptr);
    // The lookup ignores case, but the name keeps the spelling of the file.
    EXPECT_EQ(demo->name, "Demo");
    EXPECT_EQ(demo->password, "pw");
    EXPECT_EQ(demo->server, "MAIN");
    // The file gives neither status nor dedup, so "Y" and false are the defaults; "yes" for
    // blocked reads as true, and 1.5e3 as 1500.
    EXPECT_EQ(demo->status, "Y");
    EXPECT_EQ(demo->quotaBytes, 1500);
    EXPECT_TRUE(demo->blocked);
    EXPECT_FALSE(demo->dedup);
    ASSERT_EQ(demo->devices.size(), 1u);
    EXPECT_EQ(demo->devices.elements()[0]["id"].toString(), "d1");
    EXPECT_EQ(demo->fields["note"].toString(), "7");
    // An account that is no object still counts, with nothing set.
    const StandInAccount *plain = config.account("PLAIN");
    // Differs from an unknown account, which gives a null pointer: here fields and devices are an
    // empty object and array that can be read as usual.
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->password, "");
    EXPECT_TRUE(plain->fields.isObject());
    EXPECT_TRUE(plain->devices.isArray());
    EXPECT_EQ(config.account("nobody"), nullptr);
    EXPECT_EQ(config.section("service")["log"].toString(), "requests.jsonl");
    EXPECT_TRUE(config.section("missing").isNull());
}

struct BadFile
{
    std::optional<std::string> text; // none: no file at all
    std::string reason;              // "%" stands for the file's path
};

// GoogleTest finds this function by the type's namespace and uses it to show the parameter as text
// instead of raw bytes.
void PrintTo(const BadFile &file, std::ostream *out)
{
    *out << (file.text ? *file.text : "(no file)");
}

class StandInConfigBadFileTest : public StandInConfigTest, public testing::WithParamInterface<BadFile>
{
};

TEST_P(StandInConfigBadFileTest, IsRefusedWithTheReason)
{
    // The path is built without writing anything, so the case without text really meets a missing
    // file.
    const std::string path = mFolder + "/standins.json";
    if (GetParam().text)
        write("standins.json", *GetParam().text);
    StandInConfig config;
    std::string error;
    EXPECT_FALSE(config.load(path, &error));
    std::string reason = GetParam().reason;
    // Each reason must contain a "%": without one, find() gives npos and replace() throws.
    reason.replace(reason.find('%'), 1, path);
    // Cuts off the position that a parse error adds; a message without it is compared whole.
    EXPECT_EQ(error.substr(0, error.find(" at offset ")), reason);
}

INSTANTIATE_TEST_SUITE_P(
    Files, StandInConfigBadFileTest,
    testing::Values(BadFile{std::nullopt, "cannot read the stand-in configuration %: No such file or directory"},
                    BadFile{"[1]", "the stand-in configuration % is not a JSON object: it is an array"},
                    BadFile{"{\"servers\": ", "the stand-in configuration % is not a JSON object: unterminated object"}));

} // namespace
