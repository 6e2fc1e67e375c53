/*
 * Marshals the status item's structs to and from D-Bus arguments. Each pair of operators writes
 * and reads the same fields in the same order, and that order is the wire signature, so the two
 * sides have to change together. registerStatusItemDBusTypes hands the operators to QtDBus and has
 * to run before a value of these types crosses the bus; the menu exporter and the bus item both
 * call it first in their constructors.
 */
#include "KavoraMonitor/StatusItem/DBusMenuTypes.h"

#include <QDBusMetaType>
#include <QDBusVariant>

// Goes out as (iiay).
QDBusArgument &operator<<(QDBusArgument &argument, const KVDBusImage &image)
{
    argument.beginStructure();
    argument << image.width << image.height << image.pixels;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, KVDBusImage &image)
{
    argument.beginStructure();
    argument >> image.width >> image.height >> image.pixels;
    argument.endStructure();
    return argument;
}

// Goes out as (sa(iiay)ss), the images using the operator above.
QDBusArgument &operator<<(QDBusArgument &argument, const KVDBusToolTip &tip)
{
    argument.beginStructure();
    argument << tip.iconName << tip.images << tip.title << tip.description;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, KVDBusToolTip &tip)
{
    argument.beginStructure();
    argument >> tip.iconName >> tip.images >> tip.title >> tip.description;
    argument.endStructure();
    return argument;
}

// Goes out as (ia{sv}av). Children are wrapped in variants because a D-Bus signature cannot
// describe a type that contains itself; each one is marshalled by this same operator, down to the
// nodes without children.
QDBusArgument &operator<<(QDBusArgument &argument, const KVDBusMenuLayoutItem &item)
{
    argument.beginStructure();
    argument << item.id << item.properties;
    // The element type is named up front so that a node without children still writes a properly
    // typed empty array.
    argument.beginArray(qMetaTypeId<QDBusVariant>());
    for (const KVDBusMenuLayoutItem &child : item.children)
        argument << QDBusVariant(QVariant::fromValue(child));
    argument.endArray();
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, KVDBusMenuLayoutItem &item)
{
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.beginArray();
    // A target that is used again must not keep its earlier children.
    item.children.clear();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        KVDBusMenuLayoutItem node;
        // A structure inside a variant arrives still marshalled, as a QDBusArgument, and is
        // unpacked by this operator calling itself.
        qvariant_cast<QDBusArgument>(child.variant()) >> node;
        item.children.append(node);
    }
    argument.endArray();
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const KVDBusMenuItemProperties &item)
{
    argument.beginStructure();
    argument << item.id << item.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, KVDBusMenuItemProperties &item)
{
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const KVDBusMenuItemKeys &item)
{
    argument.beginStructure();
    argument << item.id << item.names;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, KVDBusMenuItemKeys &item)
{
    argument.beginStructure();
    argument >> item.id >> item.names;
    argument.endStructure();
    return argument;
}

void registerStatusItemDBusTypes()
{
    // The static's initialiser runs on the first call only. Inner types are registered before the
    // lists and structs built on them, as an outer type's signature is worked out from theirs.
    static const bool registered = [] {
        qDBusRegisterMetaType<KVDBusImage>();
        qDBusRegisterMetaType<KVDBusImageList>();
        qDBusRegisterMetaType<KVDBusToolTip>();
        qDBusRegisterMetaType<KVDBusMenuLayoutItem>();
        qDBusRegisterMetaType<KVDBusMenuItemProperties>();
        qDBusRegisterMetaType<KVDBusMenuItemPropertiesList>();
        qDBusRegisterMetaType<KVDBusMenuItemKeys>();
        qDBusRegisterMetaType<KVDBusMenuItemKeysList>();
        return true;
    }();
    Q_UNUSED(registered);
}
