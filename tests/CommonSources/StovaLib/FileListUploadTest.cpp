// The options an upload's flags take out of its argument list.
#include "CommonSources/StovaLib/FileListUpload.h"

#include <gtest/gtest.h>

namespace {

const QStringList kFull = {"--attrib-ornt2", "--backup-log", "--relative", "--add-progress", "--timeout=120", "--thumbnail",
                           "--files-from=/l", "/set/", "acc@h::home/x"};

TEST(FileListUpload, EachFlagTakesOutItsOptionsAndTheTimeMachineFlagAllThree)
{
    using Flags = FileListUpload::Flags;
    const struct
    {
        const char *what;
        Flags flags;
        QStringList expected;
    } cases[] = {
        {"a plain upload keeps the log, loses the metadata and preview options",
         Flags{true, false, false, false},
         {"--backup-log", "--relative", "--add-progress", "--timeout=120", "--files-from=/l", "/set/", "acc@h::home/x"}},
        {"a preview upload keeps its option",
         Flags{true, true, false, false},
         {"--backup-log", "--relative", "--add-progress", "--timeout=120", "--thumbnail", "--files-from=/l", "/set/",
          "acc@h::home/x"}},
        {"no upload log",
         Flags{false, true, false, false},
         {"--relative", "--add-progress", "--timeout=120", "--thumbnail", "--files-from=/l", "/set/", "acc@h::home/x"}},
        {"metadata keeps its option but loses the source root, relative paths and progress",
         Flags{true, false, true, false},
         {"--attrib-ornt2", "--backup-log", "--timeout=120", "--files-from=/l", "acc@h::home/x"}},
        {"time machine drops log, preview and metadata whatever else is asked",
         Flags{true, true, false, true},
         {"--relative", "--add-progress", "--timeout=120", "--files-from=/l", "/set/", "acc@h::home/x"}},
        {"time machine with metadata",
         Flags{true, true, true, true},
         {"--timeout=120", "--files-from=/l", "acc@h::home/x"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FileListUpload::withoutFlaggedOptions(kFull, c.flags, QStringLiteral("/set/")), c.expected) << c.what;
}

TEST(FileListUpload, EveryCopyOfAnOptionGoesAndAbsentOnesArePassedOver)
{
    const QStringList twice = {"--thumbnail", "--relative", "--thumbnail", "/set/"};
    EXPECT_EQ(FileListUpload::withoutFlaggedOptions(twice, {}, QStringLiteral("/set/")), (QStringList{"--relative", "/set/"}));
    EXPECT_EQ(FileListUpload::withoutFlaggedOptions({"--timeout=120"}, {false, false, true, true}, QString()),
              QStringList{"--timeout=120"});
    // An empty source root names no argument to take out.
    EXPECT_EQ(FileListUpload::withoutFlaggedOptions({"", "--relative"}, {true, false, true, false}, QString()), QStringList{""});
}

} // namespace
