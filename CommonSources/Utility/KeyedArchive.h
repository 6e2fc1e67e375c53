#pragma once
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

// Keyed archives: an object graph stored as a binary property list with the
// keys "$archiver", "$version", "$top" and "$objects". Every object lives
// once in "$objects" (index 0 is "$null") and is referred to by a UID;
// class descriptions ("$classname", "$classes") are objects of their own.
//
// Value kinds:
// - an archived object (KeyedArchiveObject): its fields in order; bool and
//   integer fields are stored in the object's own dictionary, texts, dates,
//   arrays and objects as references;
// - text <-> string object; QDateTime <-> NSDate ("NS.time", seconds since
//   2001-01-01 UTC); QVariantList <-> NSMutableArray ("NS.objects");
//   QVariantMap <-> NSMutableDictionary ("NS.keys", "NS.objects");
// - integers, reals and bools inside arrays are stored as plain values in
//   "$objects" (number objects).
struct KeyedArchiveObject
{
    QString className;
    // The class and its ancestors, most derived first; the class name alone
    // when empty.
    QStringList classChain;
    QList<QPair<QString, QVariant>> fields;

    QVariant value(const QString &key) const;
    bool contains(const QString &key) const;
};
Q_DECLARE_METATYPE(KeyedArchiveObject)

namespace KeyedArchive {

// The archive of one root value stored under the top-level key.
QByteArray archive(const QString &topKey, const QVariant &root);

// The value stored under the top-level key: an invalid QVariant when the
// data is no keyed archive or lacks the key (then *hasKey is false). Objects
// of classes other than arrays, dictionaries, dates and strings come back as
// KeyedArchiveObject. A reference loop or a broken reference fails the whole
// read with a message in *error.
QVariant unarchive(const QByteArray &data, const QString &topKey, bool *hasKey = nullptr, QString *error = nullptr);

} // namespace KeyedArchive
