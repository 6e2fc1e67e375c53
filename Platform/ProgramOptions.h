#pragma once
#include <QList>
#include <QString>

#include <optional>

// The command line every installed program shares: --help and --version
// print and end the program (status 0) before it starts anything; an option
// the program does not know ends it with status 2 and a message on standard
// error. A desktop program also checks for a display before its application
// object is made, so that without one it says so and ends with status 1
// instead of aborting.
//
// Read from argv as main() receives it, before any application object
// exists (a window system's start is what --help must not reach).
class ProgramOptions
{
public:
    // program: the command's name; synopsis: what follows it in the usage
    // line ("[FILE]"); summary: one line on what the program does.
    ProgramOptions(QString program, QString synopsis, QString summary);

    // An option of the program's own, kept as it was: "--share" with the
    // value name "PATH" takes the next argument (or "--share=PATH").
    ProgramOptions &option(const QString &name, const QString &valueName, const QString &help);
    // A desktop program: the window system's own options (-platform NAME,
    // -display NAME, -style NAME, ...) pass, and a display is required.
    ProgramOptions &desktop();
    // Arguments that are not options (files, folders) are taken; without
    // this, one is refused as an unknown option is.
    ProgramOptions &operands();

    // The usage text --help prints.
    QString usage() const;
    // The status the program ends with now (the reason printed), or none
    // when it goes on. For a desktop program that goes on, a failure of the
    // window system to open the display, until displayOpened(), ends the
    // program with status 1 and a plain message.
    std::optional<int> handle(int argc, char **argv) const;
    // The application object exists: the window system's own faults are
    // its own again.
    static void displayOpened();

    // Why no display can be reached from this environment (empty when one
    // may be): no DISPLAY or WAYLAND_DISPLAY for the platform in use. A
    // platform that needs none (offscreen) always passes.
    static QString missingDisplay(const QStringList &arguments);

private:
    struct Option
    {
        QString name;
        QString valueName;
        QString help;
    };

    const Option *find(const QString &name) const;

    QString mProgram;
    QString mSynopsis;
    QString mSummary;
    QList<Option> mOptions;
    bool mDesktop = false;
    bool mOperands = false;
};
