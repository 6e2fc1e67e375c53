/*
 * Writes small system files under a temporary root and checks what the machine's identity is read
 * as, including which file is used when the preferred one holds nothing usable. The files can be
 * rewritten between calls within a test, and the next call has to give the new content.
 */
#include "Platform/MachineIdentity.h"
#include "tests/Support/QtPrinters.h"
#include "tests/Support/TempRoot.h"

#include <gtest/gtest.h>

TEST(MachineIdentity, MachineIdFromTheRootedFileOrTheBusCopy)
{
    TempRoot root;
    root.writeFile("etc/machine-id", "3d1219c7c4c5404aaa1f6d2a48adfda4\n");
    root.writeFile("var/lib/dbus/machine-id", "00112233445566778899aabbccddeeff\n");
    EXPECT_EQ(MachineIdentity::machineId(), "3d1219c7c4c5404aaa1f6d2a48adfda4");
    // This word is no id, so the bus copy answers, and once that is empty too the result is an
    // empty string.
    root.writeFile("etc/machine-id", "uninitialized\n");
    EXPECT_EQ(MachineIdentity::machineId(), "00112233445566778899aabbccddeeff");
    root.writeFile("var/lib/dbus/machine-id", "");
    EXPECT_EQ(MachineIdentity::machineId(), QString());
}

TEST(MachineIdentity, SerialNumberSkipsFirmwarePlaceholders)
{
    TempRoot root;
    struct Case
    {
        QByteArray product;
        QByteArray board;
        QString expected;
    };
    // The board's serial stands in when the product's is blank or filler: "\n" with "BRD-2" gives
    // "BRD-2". Filler in both gives an empty string, and a slash does not disqualify a serial.
    const Case cases[] = {
        {"C02XK1ABJG5H\n", "BRD-1\n", "C02XK1ABJG5H"},
        {"To Be Filled By O.E.M.\n", "BRD-1\n", "BRD-1"},
        {"\n", "BRD-2", "BRD-2"},
        {"Default string", "0000000", ""},
        {"System Serial Number", "", ""},
        {"AB/12", "", "AB/12"},
    };
    for (const Case &c : cases) {
        // Both files are rewritten for each case, so no serial is left from the one before.
        root.writeFile("sys/class/dmi/id/product_serial", c.product);
        root.writeFile("sys/class/dmi/id/board_serial", c.board);
        EXPECT_EQ(MachineIdentity::serialNumber(), c.expected) << c.product.constData();
    }
}

TEST(MachineIdentity, ModelVendorProcessorAndMemory)
{
    TempRoot root;
    // With an empty product name the board's name is the model, until a product name is written
    // below.
    root.writeFile("sys/class/dmi/id/product_name", "");
    root.writeFile("sys/class/dmi/id/board_name", "X570 AORUS\n");
    root.writeFile("sys/class/dmi/id/sys_vendor", "Example Computers Ltd.\n");
    root.writeFile("proc/cpuinfo", "processor\t: 0\nvendor_id\t: Example\nmodel name\t: Example CPU @ 3.00GHz\n\n"
                                   "processor\t: 1\nmodel name\t: Example CPU @ 3.00GHz\n");
    root.writeFile("proc/meminfo", "MemTotal:       16318504 kB\nMemFree:         1000 kB\n");
    EXPECT_EQ(MachineIdentity::modelName(), "X570 AORUS");
    root.writeFile("sys/class/dmi/id/product_name", "Model 7\n");
    EXPECT_EQ(MachineIdentity::modelName(), "Model 7");
    EXPECT_EQ(MachineIdentity::vendorName(), "Example Computers Ltd.");
    EXPECT_EQ(MachineIdentity::processorName(), "Example CPU @ 3.00GHz");
    // The file counts in units of 1024 bytes: 16318504 kB is 16710148096 bytes, more than 32 bits
    // hold.
    EXPECT_EQ(MachineIdentity::memoryBytes(), 16318504LL * 1024);
    EXPECT_GE(MachineIdentity::processorCount(), 1);
}
