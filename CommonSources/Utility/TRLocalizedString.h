#pragma once
#include <QHash>
#include <QString>
#include <QStringList>

// The key resource: every path, file name, program name and display name the
// programs use is a key of Resources/Localizable.plist, built into the
// programs. KAVORA_RESOURCES_DIR may name a folder whose Localizable.plist is
// read instead. The administrator's overrides, /etc/kavora/Overrides.plist
// (below KAVORA_ROOT), are read over it: a text entry there wins over the
// shipped one in every program. A damaged or untrusted overrides file is
// reported on standard error and the shipped values hold.
//
// The resource is read once, on the first look-up, and kept for the life of
// the process; look-ups are safe from any thread.

// The value of the key: the empty text for a null key, the key itself when
// the resource has no entry for it (or could not be read). A value that is an
// absolute path is put below KAVORA_ROOT at every look-up; a template that
// starts with "%@" takes its folder from the first argument (a home folder or
// a volume, already below the root) and is returned as it is.
QString TRLocalizedString(const QString &key);

// Fills the "%@" placeholders of a template in order with the arguments.
// A template of an account's place in root's state folder whose account
// KVAccountFolderName refuses gives a path below its device file instead,
// with a trace line.
// Surplus arguments are ignored; placeholders without an argument stay "%@".
// Inserted text is never scanned again, so an argument may itself be "%@".
QString TRFormatTemplate(const QString &pattern, const QStringList &arguments);

// TRLocalizedString of the key filled with the arguments.
QString TRLocalizedPath(const QString &key, const QStringList &arguments);

namespace TRLocalizedStringResource {

// Path of the resource file the process reads: the override folder's
// Localizable.plist when that file exists, else the built-in copy.
QString resourceFilePath();

// Reads the resource at that path as it stands (no root prefix applied).
// Entries whose value is not a text are left out. Empty on failure, with a
// message in *error.
QHash<QString, QString> read(QString *error = nullptr);

// Where the administrator's overrides are looked for.
QString overridesFilePath();
// The administrator's text entries (empty when there is no file). A file
// that cannot be read, is no dictionary, or that someone other than root
// (or this process's user) could have written gives no entries and the
// reason in *error.
QHash<QString, QString> readOverrides(QString *error = nullptr);
// The table the look-ups use: the resource with the overrides over it;
// *overridesError as readOverrides gives it.
QHash<QString, QString> effectiveTable(QString *overridesError = nullptr);

// The display language of the process ("fr", "de", "es"; "en" or empty
// for the resource's own texts). Texts of the language's table
// (Localizable.<code>.plist beside the resource) take the place of the
// resource's; paths and keys the table lacks stay as they are. Set by the
// application at start from the user's choice.
void setLanguage(const QString &code);
QString language();
// The language table's text for a text, or a null text when the table
// has none (or the language is English).
QString translation(const QString &text);

// The preferred-language list stored for a language choice: the chosen one
// first, then the others in the order each language's speakers most often
// read next. Any code but "fr", "de" and "es" gives English first.
QStringList languageOrder(const QString &code);

// Keys whose value is a fragment appended to a home folder (it starts with
// "/" but is not a path of its own), so it is never put below the root.
bool isHomeRelativeKey(const QString &key);

} // namespace TRLocalizedStringResource
