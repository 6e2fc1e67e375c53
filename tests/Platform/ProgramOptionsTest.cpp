// The command line every program shares, without starting a program: what
// goes on, what ends with status 0 or 2, and a desktop program's display.
#include "Platform/ProgramOptions.h"

#include <QByteArrayList>
#include <gtest/gtest.h>

namespace {

// Builds the argc and argv a main function would get, with "program" as argv[0]. The pointers lead
// into storage, which therefore has to be complete before they are taken and has to live until
// handle returns.
std::optional<int> handled(const ProgramOptions &options, const QByteArrayList &arguments)
{
    QByteArrayList storage = QByteArrayList{"program"} + arguments;
    std::vector<char *> argv;
    for (QByteArray &argument : storage)
        argv.push_back(argument.data());
    return options.handle(int(argv.size()), argv.data());
}

} // namespace

TEST(ProgramOptions, OwnOptionsOperandsAndTheWindowSystemsPassTheRestEndsTheProgram)
{
    ProgramOptions plain(QStringLiteral("Plain"), QString(), QStringLiteral("A plain program."));
    plain.option(QStringLiteral("--share"), QStringLiteral("PATH"), QStringLiteral("share it"));
    // Unlike plain, this one accepts operands, so "a.txt" goes on here while "file" ends plain
    // with 2. A leading dash still means an option: "-a.txt" is refused unless "--" comes before
    // it.
    ProgramOptions withFiles(QStringLiteral("Files"), QStringLiteral("[FILE]"), QStringLiteral("Takes files."));
    withFiles.operands();
    // Goes on when nullopt, else the status the program ends with.
    const struct
    {
        const ProgramOptions *options;
        QByteArrayList arguments;
        std::optional<int> status;
    } cases[] = {
        {&plain, {}, std::nullopt},
        {&plain, {"--share", "/a"}, std::nullopt},
        {&plain, {"--share=/a"}, std::nullopt},
        {&plain, {"--share"}, 2},
        {&plain, {"--help"}, 0},
        {&plain, {"-h"}, 0},
        {&plain, {"--version"}, 0},
        {&plain, {"--shared"}, 2},
        {&plain, {"file"}, 2},
        // The window system's options are a desktop program's only.
        {&plain, {"-platform", "offscreen"}, 2},
        {&withFiles, {"a.txt", "b.txt"}, std::nullopt},
        {&withFiles, {"--", "-a.txt"}, std::nullopt},
        {&withFiles, {"-a.txt"}, 2},
        {&withFiles, {"a.txt", "--help"}, 0},
    };
    // The "--shared" case shows that an option must match in full: it is not taken for "--share"
    // with something added.
    for (const auto &c : cases)
        EXPECT_EQ(handled(*c.options, c.arguments), c.status) << c.arguments.join(' ').constData();
    // The usage text shows the name given to the constructor, not the argv[0] that handled passes.
    EXPECT_TRUE(plain.usage().startsWith(QLatin1String("Usage: Plain\nA plain program.\n"))) << plain.usage().toStdString();
    EXPECT_TRUE(plain.usage().contains(QLatin1String("--share PATH"))) << plain.usage().toStdString();
}

TEST(ProgramOptions, ADesktopProgramNeedsADisplayUnlessItsPlatformDrawsNone)
{
    // The three variables are saved and then cleared, so the outcome does not depend on the
    // session the tests run in. They are put back at the end, so keep to EXPECT in between: a
    // failing ASSERT would return before that.
    const QByteArray display = qgetenv("DISPLAY");
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    qunsetenv("QT_QPA_PLATFORM");
    ProgramOptions desktop(QStringLiteral("Desk"), QString(), QStringLiteral("Shows windows."));
    desktop.desktop();
    EXPECT_EQ(handled(desktop, {}), 1);
    // Help needs no window, so it still ends with 0 where a normal start ends with 1.
    EXPECT_EQ(handled(desktop, {"--help"}), 0);
    EXPECT_EQ(handled(desktop, {"-platform", "offscreen"}), std::nullopt);
    ProgramOptions::displayOpened();
    // A missing value is a usage error, and it is reported as such even though there is no display
    // either.
    EXPECT_EQ(handled(desktop, {"-platform"}), 2);
    EXPECT_EQ(handled(desktop, {"-platform", "wayland"}), 1);
    qputenv("DISPLAY", ":5");
    EXPECT_EQ(handled(desktop, {"-style", "fusion"}), std::nullopt);
    ProgramOptions::displayOpened();
    // DISPLAY is set by now but does not help, because the platform asked for by name is wayland
    // and WAYLAND_DISPLAY is still unset.
    EXPECT_EQ(handled(desktop, {"-platform", "wayland"}), 1);
    // The environment variable has the same effect as "-platform offscreen" on the command line:
    // no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("DISPLAY");
    EXPECT_EQ(handled(desktop, {}), std::nullopt);
    ProgramOptions::displayOpened();
    EXPECT_TRUE(ProgramOptions::missingDisplay({QStringLiteral("Desk")}).isEmpty());
    // qgetenv returns a null array for an unset variable and an empty one for a variable set to
    // nothing, so isNull restores either state exactly.
    display.isNull() ? qunsetenv("DISPLAY") : qputenv("DISPLAY", display);
    wayland.isNull() ? qunsetenv("WAYLAND_DISPLAY") : qputenv("WAYLAND_DISPLAY", wayland);
    platform.isNull() ? qunsetenv("QT_QPA_PLATFORM") : qputenv("QT_QPA_PLATFORM", platform);
}
