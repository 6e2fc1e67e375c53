#pragma once
#include <QDBusArgument>
#include <QList>
#include <QMetaType>
#include <QVariantMap>

// The wire types of a status item and of its exported menu on the session
// bus: an image (width, height, ARGB32 in network byte order), a tool tip
// (icon name, images, title, text), a menu layout node (id, properties,
// children as variants of nodes) and a node's properties.
struct KVDBusImage
{
    int width = 0;
    int height = 0;
    QByteArray pixels;
};
using KVDBusImageList = QList<KVDBusImage>;

struct KVDBusToolTip
{
    QString iconName;
    KVDBusImageList images;
    QString title;
    QString description;
};

struct KVDBusMenuLayoutItem
{
    int id = 0;
    QVariantMap properties;
    QList<KVDBusMenuLayoutItem> children;
};

struct KVDBusMenuItemProperties
{
    int id = 0;
    QVariantMap properties;
};
using KVDBusMenuItemPropertiesList = QList<KVDBusMenuItemProperties>;

struct KVDBusMenuItemKeys
{
    int id = 0;
    QStringList names;
};
using KVDBusMenuItemKeysList = QList<KVDBusMenuItemKeys>;

Q_DECLARE_METATYPE(KVDBusImage)
Q_DECLARE_METATYPE(KVDBusToolTip)
Q_DECLARE_METATYPE(KVDBusMenuLayoutItem)
Q_DECLARE_METATYPE(KVDBusMenuItemProperties)
Q_DECLARE_METATYPE(KVDBusMenuItemKeys)

QDBusArgument &operator<<(QDBusArgument &argument, const KVDBusImage &image);
const QDBusArgument &operator>>(const QDBusArgument &argument, KVDBusImage &image);
QDBusArgument &operator<<(QDBusArgument &argument, const KVDBusToolTip &tip);
const QDBusArgument &operator>>(const QDBusArgument &argument, KVDBusToolTip &tip);
QDBusArgument &operator<<(QDBusArgument &argument, const KVDBusMenuLayoutItem &item);
const QDBusArgument &operator>>(const QDBusArgument &argument, KVDBusMenuLayoutItem &item);
QDBusArgument &operator<<(QDBusArgument &argument, const KVDBusMenuItemProperties &item);
const QDBusArgument &operator>>(const QDBusArgument &argument, KVDBusMenuItemProperties &item);
QDBusArgument &operator<<(QDBusArgument &argument, const KVDBusMenuItemKeys &item);
const QDBusArgument &operator>>(const QDBusArgument &argument, KVDBusMenuItemKeys &item);

// Registers every type above with the bus layer (once).
void registerStatusItemDBusTypes();
