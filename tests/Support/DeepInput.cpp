/*
 * Builds nested property lists as bytes, with loops alone. The binary ones start as a table of
 * child indexes, which binaryList() writes out as header, objects, offset table and trailer.
 */
#include "tests/Support/DeepInput.h"

#include <QList>

namespace {

void appendBigEndian(QByteArray &bytes, quint64 value, int width)
{
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8)
        bytes.append(char((value >> shift) & 0xff));
}

// A binary list whose objects are arrays of references to later objects:
// children[i] lists object i's elements.
QByteArray binaryList(const QList<QList<quint64>> &children)
{
    const quint64 objects = quint64(children.size());
    // Wide enough for the highest index: 255 objects take one byte, 256 take two, 65536 take four.
    const int referenceWidth = objects > 0xffff ? 4 : (objects > 0xff ? 2 : 1);
    QByteArray bytes("bplist00");
    QList<quint64> offsets;
    for (const QList<quint64> &elements : children) {
        offsets << quint64(bytes.size());
        // The marker's low four bits hold a count up to 14; 15 says that an integer with the count
        // follows, here of four bytes.
        if (elements.size() < 15) {
            bytes.append(char(0xa0 | elements.size()));
        } else {
            bytes.append(char(0xaf));
            bytes.append(char(0x12));
            appendBigEndian(bytes, quint64(elements.size()), 4);
        }
        for (quint64 element : elements)
            appendBigEndian(bytes, element, referenceWidth);
    }
    const quint64 table = quint64(bytes.size());
    for (quint64 offset : offsets)
        appendBigEndian(bytes, offset, 4);
    // The trailer's 32 bytes: padding, offset width, reference width, object count, root object 0,
    // start of the offset table.
    bytes.append(QByteArray(6, '\0'));
    bytes.append(char(4));
    bytes.append(char(referenceWidth));
    appendBigEndian(bytes, objects, 8);
    appendBigEndian(bytes, 0, 8);
    appendBigEndian(bytes, table, 8);
    return bytes;
}

} // namespace

QByteArray deepXmlList(int depth)
{
    QByteArray xml("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n");
    // Each level adds 7 + 8 bytes of tags, and the closing text 10.
    xml.reserve(xml.size() + qsizetype(depth) * 15 + 10);
    for (int i = 0; i < depth; ++i)
        xml.append("<array>");
    for (int i = 0; i < depth; ++i)
        xml.append("</array>");
    xml.append("\n</plist>\n");
    return xml;
}

QByteArray deepBinaryList(int depth)
{
    QList<QList<quint64>> children(depth);
    // Depth 3 gives {1}, {2}, {}; a depth of at least 1 is needed for root object 0 to exist.
    for (int i = 0; i + 1 < depth; ++i)
        children[i] = {quint64(i + 1)};
    return binaryList(children);
}

QByteArray doublingBinaryList(int levels)
{
    QList<QList<quint64>> children(levels + 1);
    // Two levels give {1, 1}, {2, 2}, {}: three objects that unfold into 1 + 2 + 4 = 7 values.
    for (int i = 0; i < levels; ++i)
        children[i] = {quint64(i + 1), quint64(i + 1)};
    return binaryList(children);
}
