#pragma once
#include <QIcon>
#include <QString>

// The status item's images, drawn here so that they follow the item's size:
// the product's mark (a cloud with an upward arrow), the same with a pause
// sign, with an upgrade badge, and five frames of the sync animation whose
// arrow rises through the cloud. Monochrome variants are dark or light for
// light or dark bars.
namespace KVMonitorIcons {

enum class Glyph { Normal, Paused, Upgrade, Sync1, Sync2, Sync3, Sync4, Sync5 };
constexpr int kSyncFrames = 5;

QIcon icon(Glyph glyph, bool monochrome, bool lightOnDark);
// The image's name as the desktop's icon themes know it ("kavora-monitor",
// "kavora-monitor-paused", ...; monochrome ones end in "-symbolic").
QString name(Glyph glyph, bool monochrome);

} // namespace KVMonitorIcons
