#pragma once
#include <QList>
#include <QString>
#include <QVariantMap>

// The XML items of the polling flow: one "item" element per record, whose
// attributes carry the values.
class DashboardItem
{
public:
    DashboardItem() = delete;

    // The attributes of every element that has any, in document order; a
    // text that is not XML gives those read before the fault.
    static QList<QVariantMap> attributedElements(const QString &xml);
    // The first of them; empty when there is none.
    static QVariantMap firstAttributes(const QString &xml);
    // The text with "&", '"', "'", ">" and "<" escaped ("&" first, so that
    // an entity already there is escaped again).
    static QString xmlEscapeCharacters(const QString &text);
    // `<item a="v" .../>` with the values escaped, in the order given.
    static QString item(const QList<std::pair<QString, QString>> &attributes);
};
