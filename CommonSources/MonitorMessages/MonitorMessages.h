#pragma once
#include <QHash>
#include <QString>

// Turns the sync engine's message ids into the texts the monitor shows.
//
// The engine sends "T" ids (tool tips, message 500) and "N" ids (notices,
// message 501), one per line, each with up to four fields after "||" and
// optionally "::" and a path below the Devar Ereze folder. The texts are the
// "MonitorMessages" table shipped with the monitor, keyed by the id alone
// (no fields) or by the id, "-" and the field count. Anything whose first
// line is not an id of the table (a daemon message name, a plain sentence)
// comes back unchanged.
class MonitorMessages
{
public:
    // The table built into the monitor, in the language texts are shown in.
    static QHash<QString, QString> builtInTable();

    // The text the monitor shows for an id that takes no fields, in the
    // language shown: what the engine's resting and failure states are
    // recognised by.
    static QString textForID(const QString &id) { return builtInTable().value(id, id); }

    // A note about the account's storage running out, in English or in the
    // language shown: it offers an upgrade and stays longer.
    static bool isQuotaNote(const QString &text)
    {
        return text.startsWith(QLatin1String("You have exceeded")) || text.startsWith(textForID(QStringLiteral("N1011")));
    }

    // syncFolder: the absolute Devar Ereze folder that "::" paths are put
    // below (no trailing "/").
    static QString GetMessageforID(const QString &text, const QString &syncFolder,
                                   const QHash<QString, QString> &table = builtInTable());
};
