#pragma once
#include <QString>
#include <QStringList>

// One record of the daily log index: fifteen texts, empty when new.
class LogNode
{
public:
    // The property names, in the order of the flattened record.
    static const QStringList &elementNames();

    QString value(const QString &name) const;
    // False (and nothing set) for a name the record does not know.
    bool setValue(const QString &name, const QString &value);

    QString datetime() const { return value(QStringLiteral("datetime")); }
    QString uname() const { return value(QStringLiteral("uname")); }
    QString files() const { return value(QStringLiteral("files")); }
    QString filesinsync() const { return value(QStringLiteral("filesinsync")); }
    QString status() const { return value(QStringLiteral("status")); }
    QString duration() const { return value(QStringLiteral("duration")); }
    QString optype() const { return value(QStringLiteral("optype")); }
    QString content() const { return value(QStringLiteral("content")); }
    QString lpath() const { return value(QStringLiteral("lpath")); }
    QString logfile() const { return value(QStringLiteral("logfile")); }
    QString logname() const { return value(QStringLiteral("logname")); }
    QString alert() const { return value(QStringLiteral("alert")); }
    QString size() const { return value(QStringLiteral("size")); }
    QString backedupfiles() const { return value(QStringLiteral("backedupfiles")); }
    QString mpc() const { return value(QStringLiteral("mpc")); }

    // The record as a "record" element, one tab-indented line per value,
    // values escaped, optype as a decimal number.
    QString flattenSelfToXML() const;
    // The summary companion of the record's log file; null when unreadable.
    QString fetchSummary() const;
    // The name of an operation code; null for an unknown code.
    static QString getOpName(int code);
    // The day name of the record's log file ("MM-dd-yyyy", with "_cdp" for
    // code 7 and "_sync" for code 12).
    QString getLogName() const;
    bool isSyncNode() const;

private:
    QString mValues[15];
};
