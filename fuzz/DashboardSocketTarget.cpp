// What the dashboard's WebSocket channel sends the daemon: each text frame,
// Base64 of a JSON object, decoded as the channel decodes it before it acts.
#include "KavoraDaemon/RemoteChannels/DashboardEnvelope.h"
#include "fuzz/FuzzInput.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const DashboardSocketFrame frame = DashboardSocketFrame::fromText(QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size)));
    // Only a frame the channel acts on may carry an object, and only one it
    // could decode has bytes for the trace.
    if (!frame.object.isEmpty() && frame.kind != DashboardSocketFrame::Frame && frame.kind != DashboardSocketFrame::Heartbeat)
        std::abort();
    if (frame.decoded.isEmpty() && frame.kind > DashboardSocketFrame::NotBase64)
        std::abort();
    return 0;
}
