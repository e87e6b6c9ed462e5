/*
 * Tests the USB HID layer: which devices count as instruments, the chooser text, the output report
 * length read from a report descriptor, and QmHidDevice driven by SimHidBackend. It also covers
 * the real hidapi backend and the hotplug watcher in polling mode. SimHidBackend.attach registers
 * a fake device and returns its path and an input function, and the test copies that path into the
 * HidDeviceInfo it opens. QmHidDevice writes through the backend's handle, reads on a thread of
 * its own and hands reports to the thread of the QObject given as context.
 */
#include "link/HidBackend.h"
#include "support/Wait.h"
#include "link/HidHotplug.h"
#include "link/HidapiBackend.h"
#include "link/QmHidDevice.h"
#include "simusb/SimHidBackend.h"
#include "base/Helpers.h"

#include <QStringList>
#include <QThread>

#include <gtest/gtest.h>

TEST(HidRules, AcceptanceByProductStringOrVendorId) {
    // A device counts if its product string holds "724" or if its vendor ID, as four hex digits,
    // starts with "72".
    const struct {
        const char *product;
        quint16 vendor;
        bool accepted;
    } cases[] = {
        {"QM724 USB HID", 0x1234, true}, // "724" in the product string, whatever the vendor
        {"Generic HID", 0x72A0, true},   // vendor 72xx, whatever the product string
        {"Generic HID", 0x7200, true},        {"Generic HID", 0x72FF, true},
        {"Generic HID", 0x0072, false}, // hex text 0072 does not begin with 72
        {"Generic HID", 0x7300, false},       {"QM72-4", 0x1234, false},
        {"USB Optical Mouse", 0x046D, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isQm724Device(c.product, c.vendor), c.accepted) << c.product << ' ' << c.vendor;
}

TEST(HidRules, ChooserLineAndHexId) {
    // The vendor ID is four upper-case hex digits with leading zeros; the product ID appears as
    // plain decimal, so 7 stays "7".
    EXPECT_EQ(chooserLine(0x72A0, 1234), "VID:72A0  PID:1234");
    EXPECT_EQ(chooserLine(0x0072, 7), "VID:0072  PID:7");
    EXPECT_EQ(hexId(0xabcd), "ABCD");
}

TEST(HidRules, OutputReportLengthFromDescriptor) {
    // The expected length is the largest output report in bytes plus one: 64 gives 65, and the
    // larger of 32 and 8 gives 33. No output report, a cut descriptor or an empty one gives 0.
    const struct {
        const char *name;
        QByteArray descriptor;
        int length;
    } cases[] = {
        // Vendor page, 64-byte input and output reports, no report id.
        {"unnumbered 64",
         QByteArray::fromHex(
             "06 00 FF 09 01 A1 01 15 00 26 FF 00 75 08 95 40 09 01 81 02 95 40 09 01 91 02 C0"),
         65},
        // Two numbered output reports of 32 and 8 bytes: the larger counts.
        {"numbered",
         QByteArray::fromHex("06 00 FF 09 01 A1 01 85 02 75 08 95 20 15 00 26 FF 00 09 01 91 02 85 03 75 08 "
                             "95 08 09 01 91 02 C0"),
         33},
        // Push/pop keep the report size across a nested part.
        {"push pop", QByteArray::fromHex("06 00 FF 09 01 A1 01 75 08 A4 75 01 95 08 91 01 B4 95 3F 91 02 C0"),
         65},
        {"input only", QByteArray::fromHex("0501090206A101750895038102C0"), 0},
        {"truncated", QByteArray::fromHex("0600FF0901A101750895"), 0},
        {"empty", QByteArray(), 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(outputReportLength(c.descriptor), c.length) << c.name;
}

TEST(HidDevice, ReportsArePaddedToTheOutputReportLength) {
    SimHidBackend backend;
    QList<QByteArray> written;
    HidDeviceInfo info;
    info.product = "QM724";
    // The report length of 70 exceeds the 64 bytes written, so the device must pad 6 zero bytes.
    info.outputReportLength = 70;
    const auto attached = backend.attach(info, [&](const QByteArray &r) { written << r; });
    info.path = attached.path;
    QObject context;
    QString error;
    QmHidDevice device(info, backend.open(info, &error), &context);
    ASSERT_TRUE(device.isOpen()) << error.toStdString();
    QByteArray report(64, '\0');
    report[1] = 0x30;
    EXPECT_TRUE(device.writeReport(report));
    ASSERT_EQ(written.size(), 1);
    EXPECT_EQ(written[0], report + QByteArray(6, '\0'));
    // Pulled out: writes fail, the read thread gets errors and keeps going without spinning.
    backend.remove(attached.path);
    // After removal the write returns false.
    EXPECT_FALSE(device.writeReport(report));
}

TEST(HidDevice, ReportsReachTheHandlerOnTheUiThreadInOrder) {
    SimHidBackend backend;
    HidDeviceInfo info;
    info.product = "QM724";
    const auto attached = backend.attach(info);
    info.path = attached.path;
    QObject context;
    QmHidDevice device(info, backend.open(info, nullptr), &context);
    QList<QByteArray> got;
    bool onUiThread = true;
    // onUiThread stays true only if every call ran on the thread of context.
    device.setDataHandler([&](const QByteArray &r) {
        onUiThread = onUiThread && QThread::currentThread() == context.thread();
        got << r;
    });
    for (int i = 0; i < 50; ++i)
        attached.input(QByteArray(64, char(i)));
    // This allows up to 400 waits of 5 ms, two seconds in all, while events run so that queued
    // deliveries reach the handler.
    for (int i = 0; i < 400 && got.size() < 50; ++i)
        waitProcessingEvents(5);
    ASSERT_EQ(got.size(), 50);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(got[i], QByteArray(64, char(i)));
    EXPECT_TRUE(onUiThread);
}

TEST(HidapiBackend, EnumeratesWhatThisMachineHas) {
    // No USB bus here: the list may be empty, but enumeration and a failed open must work.
    HidapiBackend backend;
    const auto devices = backend.enumerate();
    for (const auto &d : devices)
        EXPECT_FALSE(d.path.isEmpty());
    HidDeviceInfo missing;
    missing.path = "/dev/hidraw-none";
    QString error;
    // A path that does not exist gives nullptr and an error that names the path.
    EXPECT_EQ(backend.open(missing, &error), nullptr);
    EXPECT_TRUE(error.contains("/dev/hidraw-none")) << error.toStdString();
}

TEST(HidHotplug, PollingFallbackReportsChangesOnly) {
    QStringList present{"/dev/hidraw0"};
    // With false as the second argument, the watcher polls the given lister instead of using udev.
    HidHotplug hotplug([&] { return present; }, false, nullptr);
    EXPECT_FALSE(hotplug.usesUdev());
    int changes = 0;
    QObject::connect(&hotplug, &HidHotplug::changed, [&] { ++changes; });
    // Each wait outlasts one poll interval; an unchanged list must raise no signal, and one added
    // path exactly one.
    waitProcessingEvents(HidHotplug::PollIntervalMs + 300);
    EXPECT_EQ(changes, 0);
    present << "/dev/hidraw1";
    waitProcessingEvents(HidHotplug::PollIntervalMs + 300);
    EXPECT_EQ(changes, 1);
}
