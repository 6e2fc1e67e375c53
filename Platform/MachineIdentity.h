#pragma once
#include <QString>

// What identifies this computer and describes its hardware.
//
// Every file is read from its rooted copy when KAVORA_ROOT is set and that
// copy exists, else from the system (so a test can fix any value, while a
// rooted run without copies still sees the real machine). An unreadable
// value is empty; the caller decides what stands in for it.
class MachineIdentity
{
public:
    // The machine identifier of /etc/machine-id (else the message bus's copy
    // in /var/lib/dbus/machine-id): 32 lower-case hexadecimal digits. Empty
    // when neither holds a valid one.
    static QString machineId();

    // The hardware serial number from the firmware tables (product serial,
    // else board serial). Reading it needs root. Placeholders that firmware
    // ships instead of a number ("To Be Filled By O.E.M.", "Default string",
    // "0", ...) count as unreadable, since many machines share them.
    static QString serialNumber();

    // Model and maker from the firmware tables (product name, else board
    // name; system vendor).
    static QString modelName();
    static QString vendorName();

    // The processor's model name, the number of processors online and the
    // installed memory in bytes (0 when unknown).
    static QString processorName();
    static int processorCount();
    static qint64 memoryBytes();
};
