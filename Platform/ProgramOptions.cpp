/*
 * Checks a command line before the application object is made and decides whether the program goes
 * on. The builder calls fill mOptions and two flags; handle() walks the arguments against these,
 * then against the window system's table, and gives back an exit status or no value. Option values
 * are skipped over, not stored, so the program has to read them itself. For a desktop program
 * handle() then looks for a display and installs a message handler; gProgram and gPreviousHandler
 * carry that state to displayOpened(), which has to be called once the application object exists.
 */
#include "Platform/ProgramOptions.h"

#include <QStringList>
#include <QtGlobal>

#include <cstdio>
#include <unistd.h>

namespace {

// The window system's options a desktop program passes on, and whether
// each takes a value.
struct WindowSystemOption
{
    const char *name;
    bool takesValue;
};
constexpr WindowSystemOption kWindowSystemOptions[] = {
    {"platform", true}, {"platformpluginpath", true}, {"platformtheme", true}, {"plugin", true},
    {"display", true},  {"geometry", true},           {"qwindowgeometry", true}, {"qwindowicon", true},
    {"qwindowtitle", true}, {"style", true},          {"stylesheet", true},    {"session", true},
    {"name", true},     {"title", true},              {"reverse", false},      {"nograb", false},
    {"dograb", false},  {"sync", false},              {"widgetcount", false},
};

// The argument comes by value, so stripping dashes leaves the caller's list alone: "--style"
// becomes "-style", then "style". The pointer returned refers to the constant table and stays
// valid.
const WindowSystemOption *windowSystemOption(QString argument)
{
    // The window system takes its options with one dash or two.
    if (argument.startsWith(QLatin1String("--")))
        argument.remove(0, 1);
    if (!argument.startsWith(QLatin1Char('-')))
        return nullptr;
    argument.remove(0, 1);
    for (const WindowSystemOption &option : kWindowSystemOptions)
        if (argument == QLatin1String(option.name))
            return &option;
    return nullptr;
}

// The platform a desktop program would use: its -platform option, else
// the environment's.
QString platformName(const QStringList &arguments)
{
    // The bound stops one short of the end, so a last argument "-platform" with no value after it
    // is passed over and at(i + 1) stays in range.
    for (int i = 0; i + 1 < arguments.size(); ++i) {
        const WindowSystemOption *option = windowSystemOption(arguments.at(i));
        if (option && qstrcmp(option->name, "platform") == 0)
            return arguments.at(i + 1);
    }
    return qEnvironmentVariable("QT_QPA_PLATFORM");
}

// Doubles as the mark that displayFaultHandler is installed: handle() sets it, displayOpened()
// tests and clears it.
QString gProgram;
QtMessageHandler gPreviousHandler = nullptr;

// Until the application object exists, a fatal message is the window
// system failing to open the display: said plainly, with a status a
// caller can read, instead of an abort and a core.
void displayFaultHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Warnings and other lesser messages do not end the program; they go on to the handler that
    // was there before.
    if (type != QtFatalMsg) {
        if (gPreviousHandler)
            gPreviousHandler(type, context, message);
        else
            std::fprintf(stderr, "%s\n", qPrintable(message));
        return;
    }
    std::fprintf(stderr, "%s: no display could be opened (%s)\n", qPrintable(gProgram),
                 qPrintable(message.section(QLatin1Char('\n'), 0, 0)));
    // _exit() runs no exit handlers and flushes no stdio buffers, hence the flush by hand.
    std::fflush(stderr);
    ::_exit(1);
}

} // namespace

ProgramOptions::ProgramOptions(QString program, QString synopsis, QString summary)
    : mProgram(std::move(program)), mSynopsis(std::move(synopsis)), mSummary(std::move(summary))
{
}

// The name is stored with its dashes, as find() compares it whole. An empty valueName marks a
// plain flag, after which handle() skips no argument.
ProgramOptions &ProgramOptions::option(const QString &name, const QString &valueName, const QString &help)
{
    mOptions.append({name, valueName, help});
    return *this;
}

ProgramOptions &ProgramOptions::desktop()
{
    mDesktop = true;
    return *this;
}

ProgramOptions &ProgramOptions::operands()
{
    mOperands = true;
    return *this;
}

// The pointer leads into mOptions, so a later option() call may invalidate it. Of two options with
// one name, the first is found.
const ProgramOptions::Option *ProgramOptions::find(const QString &name) const
{
    for (const Option &option : mOptions)
        if (option.name == name)
            return &option;
    return nullptr;
}

QString ProgramOptions::usage() const
{
    const QString line = mSynopsis.isEmpty() ? mProgram : mProgram + QLatin1Char(' ') + mSynopsis;
    QString text = QStringLiteral("Usage: %1\n%2\n\nOptions:\n").arg(line, mSummary);
    // A copy, so that the two shared options are listed last without becoming entries that find()
    // would return.
    QList<Option> shown = mOptions;
    shown.append({QStringLiteral("--help"), QString(), QStringLiteral("print this help and exit")});
    shown.append({QStringLiteral("--version"), QString(), QStringLiteral("print the version and exit")});
    for (const Option &option : std::as_const(shown)) {
        // The negative width pads on the right: "--share PATH" has 12 characters and gets 10
        // blanks. Longer text is not cut but pushes its help to the right.
        const QString left = option.valueName.isEmpty() ? option.name : option.name + QLatin1Char(' ') + option.valueName;
        text += QStringLiteral("  %1  %2\n").arg(left, -22).arg(option.help);
    }
    if (mDesktop)
        text += QStringLiteral("\nThe window system's own options (-platform NAME, -display NAME, -style NAME) are taken too.\n");
    return text;
}

std::optional<int> ProgramOptions::handle(int argc, char **argv) const
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    auto refuse = [this](const QString &why) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", qPrintable(mProgram), qPrintable(why),
                     qPrintable(mProgram));
        return 2;
    };
    bool optionsEnd = false;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString argument = arguments.at(i);
        // A lone "-" counts as an operand, as does everything after "--", even if it starts with a
        // dash.
        if (optionsEnd || !argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-")) {
            if (!mOperands)
                return refuse(QStringLiteral("unexpected argument '%1'").arg(argument));
            continue;
        }
        if (argument == QLatin1String("--")) {
            optionsEnd = true;
            continue;
        }
        // Arguments are judged in order: "--help --bad" prints the help and gives 0, while "--bad
        // --help" is refused with 2 if "--bad" is unknown.
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            std::fputs(qPrintable(usage()), stdout);
            return 0;
        }
        if (argument == QLatin1String("--version")) {
            std::printf("%s %s\n", qPrintable(mProgram), KAVORA_VERSION);
            return 0;
        }
        // "--share=PATH" gives "--share"; an argument without "=" comes through whole.
        const QString name = argument.section(QLatin1Char('='), 0, 0);
        if (const Option *own = find(name)) {
            if (!own->valueName.isEmpty() && !argument.contains(QLatin1Char('='))) {
                if (i + 1 >= arguments.size())
                    return refuse(QStringLiteral("option '%1' needs %2").arg(name, own->valueName));
                // Steps over the value, so that PATH in "--share PATH" is not judged as an
                // operand. The value may itself start with a dash.
                ++i;
            }
            continue;
        }
        if (mDesktop) {
            if (const WindowSystemOption *option = windowSystemOption(argument)) {
                // The index moves only for an option that takes a value, thanks to the short
                // circuit: "-display :0" uses up two arguments, "-reverse" one.
                if (option->takesValue && ++i >= arguments.size())
                    return refuse(QStringLiteral("option '%1' needs a value").arg(argument));
                continue;
            }
        }
        return refuse(QStringLiteral("unknown option '%1'").arg(argument));
    }
    if (!mDesktop)
        return std::nullopt;
    const QString missing = missingDisplay(arguments);
    if (!missing.isEmpty()) {
        std::fprintf(stderr, "%s: %s; it shows windows and needs a graphical session\n", qPrintable(mProgram),
                     qPrintable(missing));
        return 1;
    }
    // Reached only when the program goes on, so a refusal leaves the message handler as it was.
    gProgram = mProgram;
    gPreviousHandler = qInstallMessageHandler(displayFaultHandler);
    return std::nullopt;
}

void ProgramOptions::displayOpened()
{
    // Without an installed handler there is nothing to restore, so the call does no harm in a
    // program that is not a desktop one, or when made twice.
    if (!gProgram.isEmpty())
        qInstallMessageHandler(gPreviousHandler);
    gProgram.clear();
}

QString ProgramOptions::missingDisplay(const QStringList &arguments)
{
    // A platform may carry parameters after a colon: "linuxfb:fb=/dev/fb1" is compared as
    // "linuxfb".
    const QString platform = platformName(arguments).section(QLatin1Char(':'), 0, 0);
    for (const char *windowless : {"offscreen", "minimal", "vnc", "linuxfb", "eglfs", "vkkhrdisplay"})
        if (platform == QLatin1String(windowless))
            return {};
    // A variable set to nothing counts as unset. Wayland platforms look at WAYLAND_DISPLAY alone
    // and "xcb" at DISPLAY alone; other names, or none, pass with either.
    const QString x = qEnvironmentVariable("DISPLAY");
    const QString wayland = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (platform.startsWith(QLatin1String("wayland")))
        return wayland.isEmpty() ? QStringLiteral("no Wayland display is set (WAYLAND_DISPLAY)") : QString();
    // Whether a display that is named can be opened only trying tells (the
    // fatal fault of the window system, caught until displayOpened()).
    if ((platform == QLatin1String("xcb") || wayland.isEmpty()) && x.isEmpty())
        return platform == QLatin1String("xcb") ? QStringLiteral("no X display is set (DISPLAY)")
                                                : QStringLiteral("no display is set (DISPLAY or WAYLAND_DISPLAY)");
    return {};
}
