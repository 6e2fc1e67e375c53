#pragma once
#include <QByteArray>

#include <optional>

// One-shot deflate and inflate of a whole buffer through zlib.
namespace ZlibCodec {

// zlib's window-bits convention picks the framing.
constexpr int kRaw = -15;      // bare deflate data (zip entries)
constexpr int kGzip = 15 + 16; // gzip member (deflate only)
constexpr int kAnyHeader = 15 + 32; // zlib or gzip, detected (inflate only)

std::optional<QByteArray> deflate(const QByteArray &data, int windowBits);
// Nothing when the data is not complete, valid compressed data, or when it
// would grow beyond maxSize bytes (no bound when negative).
std::optional<QByteArray> inflate(const QByteArray &data, int windowBits, qsizetype maxSize = -1);

} // namespace ZlibCodec
