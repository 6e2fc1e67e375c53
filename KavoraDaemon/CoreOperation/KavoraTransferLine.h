#pragma once
#include "CommonSources/StovaLib/FileTransferData.h"

#include <QString>
#include <QStringView>

#include <array>

// The values of one transfer line that the output parser reads. An XML-form
// line is read field by field as views into the line: only what the
// progress record keeps is copied, and a figure is read where it stands.
// A value with character entities is decoded and kept here; so are the
// values of a record filled by the line parser (flat lines, link lines).
//
// Absent and empty differ as in the parser's records: text() of an absent
// field is null, of an empty value empty.
class KavoraTransferLine
{
public:
    // The fields are the line parser's transfer fields (FileTransferData::Offset ...).
    using Field = FileTransferData::Field;
    static constexpr int FieldCount = FileTransferData::FieldCount;

    // An XML-form line from its "<": every attribute this kind knows; the
    // last of a repeated one counts.
    void readXml(QStringView line);
    // The fields of a record the line parser filled.
    void readRecord(const FileTransferData &record);

    bool has(Field field) const { return mPresent[field]; }
    // The decoded value; null when absent.
    QStringView view(Field field) const { return mViews[field]; }
    QString text(Field field) const;

private:
    // Keys beyond this place are looked up by name each time.
    static constexpr qsizetype kKeysKept = 2 * FieldCount;
    static constexpr qsizetype kUnknownKey = -2;
    struct KeyAt
    {
        QString key;
        qsizetype field = kUnknownKey;
    };

    void clear();
    // The field of the key at this place of a line's attributes; -1 for a
    // key the kind does not know.
    qsizetype fieldAt(qsizetype position, QStringView key);
    void setRaw(Field field, QStringView raw);
    void setOwned(Field field, const QString &value);

    std::array<bool, FieldCount> mPresent{};
    std::array<QStringView, FieldCount> mViews{};
    // Decoded values and record values that the views point into.
    std::array<QString, FieldCount> mOwned;
    // The keys of the last lines by their places, and their fields.
    std::array<KeyAt, kKeysKept> mKeyAt;
};
