#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// An administrator's complete data for its sub-accounts, an XML document
// "<Admin><User id=...>...</User>...</Admin>", read at construction: per
// user id, the attributes of each child element under the element's key
// (for "nxttrftime", "email", "mailnoti" and "freq" the name, "_" and the
// element's "bksetname", so that every backup set keeps its own; a
// "DefaultBackupSet" or "LocalBackupSet" of type "bkpset" is no setting of
// this computer and is dropped). A later element of the same key replaces
// an earlier one; element text is not read.
class adminConsoleDataParseOperation
{
public:
    explicit adminConsoleDataParseOperation(const QByteArray &xmlData);

    // User id -> element key -> attribute name -> text. A broken document
    // keeps the users that were complete before the fault.
    const QVariantMap &parsedDict() const { return mParsedDict; }
    // The user ids in document order; nothing at all for a broken document.
    const std::optional<QStringList> &parsedData() const { return mParsedData; }

private:
    QVariantMap mParsedDict;
    std::optional<QStringList> mParsedData;
};
