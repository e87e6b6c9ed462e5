/*
 * Tests the reply decoder of Device through a RecordingView fake, which records readings, switch
 * states, record numbers, trace lines and log failures. Each fixture test builds a Device bound to
 * that view and marks channels present with a module type through fit. It then feeds raw reply
 * bytes to decode and checks channel fields and what the view recorded. The tests cover the range
 * catalog, instrument and channel replies, measured-value scaling and text, switch bits, random
 * input, tracing, and per-channel log files that split while decoding goes on.
 */
#include "device/Device.h"
#include "support/Wait.h"
#include "base/Helpers.h"
#include "support/fakes.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {
// Forwards to decode with -1 as the default reply length; AnyBytesAreSafe passes lengths that
// disagree with the buffer size.
void feed(Device &d, const QByteArray &bytes, int replyLen = -1) {
    d.decode(bytes, replyLen);
}

// view is declared before d, so it is constructed before d, which receives its address.
struct Decoder : ::testing::Test {
    RecordingView view;
    Device d{&view};
    // Makes a channel look as if its module-type reply had already been decoded; buildRangeList
    // runs after moduleType is set.
    void fit(int ch, int type) {
        d.channel(ch).present = true;
        d.channel(ch).moduleType = type;
        buildRangeList(d.channel(ch));
    }
};
} // namespace

// Types 0 and 17 have no table and give an empty list. Type 48's two entries share one code, so
// code alone cannot tell them apart. findRange returns nullptr for an unknown key, which callers
// must check.
TEST(Catalog, ListsPerModuleType) {
    EXPECT_EQ(rangeCatalog(16).size(), 27u);
    EXPECT_EQ(rangeCatalog(32).size(), 3u);
    EXPECT_EQ(rangeCatalog(33).size(), 10u);
    EXPECT_EQ(rangeCatalog(48).size(), 2u);
    EXPECT_EQ(rangeCatalog(64).size(), 2u);
    EXPECT_TRUE(rangeCatalog(0).empty());
    EXPECT_TRUE(rangeCatalog(17).empty());
    for (const auto &r : rangeCatalog(16))
        EXPECT_NE(r.code, 8);
    EXPECT_EQ(rangeCatalog(16).front().name, "通道关");
    EXPECT_EQ(rangeCatalog(16).front().unit, "－");
    EXPECT_EQ(rangeCatalog(33).back().code, 216);
    EXPECT_EQ(rangeCatalog(48)[0].code, rangeCatalog(48)[1].code);
    const RangeItem *k = findRange(16, "TC-K");
    ASSERT_TRUE(k);
    EXPECT_EQ(k->code, 103);
    EXPECT_EQ(k->low, -240);
    EXPECT_EQ(findRange(33, "216")->name, "RTD-Pt100 4线");
    EXPECT_EQ(findRange(64, "开关(+24V)")->code, 1);
    EXPECT_EQ(findRange(16, "nope"), nullptr);
}

// The reply holds three ten-byte blocks, and only channels named in a block change. Channel 3's 27
// preset ranges end up as exactly 3, so the decoder replaces the list rather than appending to it.
TEST_F(Decoder, ModuleTypesMarkOnlyTheNamedChannels) {
    fit(4, 33);
    d.channel(3).ranges = rangeCatalog(16); // replaced whole
    feed(d,
         fromHex("00 55 03 20 00 00 00 00 00 00  00 55 05 40 00 00 00 00 00 00  00 55 00 10 00 00 00 00 00 00"));
    EXPECT_TRUE(d.channel(3).present);
    EXPECT_EQ(d.channel(3).moduleType, 32);
    EXPECT_EQ(d.channel(3).ranges.size(), 3u);
    EXPECT_EQ(d.channel(5).moduleType, 64);
    EXPECT_EQ(d.channel(5).ranges.size(), 2u);
    EXPECT_EQ(d.channel(4).moduleType, 33); // untouched
    EXPECT_FALSE(d.channel(6).present);
    // A type outside the catalog: present, no ranges.
    feed(d, fromHex("00 55 06 07 00 00 00 00 00 00"));
    EXPECT_TRUE(d.channel(6).present);
    EXPECT_TRUE(d.channel(6).ranges.empty());
}

// The machine number is read as text from the reply. The network reply fills the twelve netInfo
// entries one byte each, in order.
TEST_F(Decoder, InstrumentLevelReplies) {
    feed(d, fromHex("00 30 37 32 34 00 00 00 00 00"));
    EXPECT_EQ(d.machineNumber(), "724");
    feed(d, fromHex("00 30 20 37 32 34 30 30 30 31"));
    EXPECT_EQ(d.machineNumber(), "7240001");
    feed(d, fromHex("00 41 C0 A8 00 0A C0 A8 00 01 FF FF 00 00"));
    EXPECT_EQ(d.netInfo(), (std::array<int, 12>{192, 168, 0, 10, 192, 168, 0, 1, 255, 255, 0, 0}));
    // Cut short: the missing bytes read as 0, nothing beyond the reply is read.
    feed(d, fromHex("00 41 0A 0B 0C 0D 0E 0F 10 11"));
    // Index 7 takes the last byte the ten-byte reply holds, and index 8 is the first entry left at
    // zero.
    EXPECT_EQ(d.netInfo()[7], 0x11);
    EXPECT_EQ(d.netInfo()[8], 0);
}

// Channel 9 was never fitted, so its name block is ignored. Parameter values are scaled by 1/100:
// 0x0929 = 2345 gives 23.45 and 0x0064 = 100 gives 1.0.
TEST_F(Decoder, ChannelParametersAndNames) {
    fit(2, 16);
    feed(d, fromHex("02 30 D6 B8 CA E4 B3 F6 31 36  09 30 41 42 43 44 45 46 47 48"));
    EXPECT_EQ(d.channel(2).moduleName, "指输出16"); // GBK text
    EXPECT_TRUE(d.channel(9).moduleName.isEmpty()); // not present
    feed(d, fromHex("02 02 01 00 09 29 00 64 00 00"));
    EXPECT_DOUBLE_EQ(d.channel(2).compTemp, 23.45);
    EXPECT_DOUBLE_EQ(d.channel(2).compTemp2, 1.0);
    feed(d, fromHex("02 02 00 00 FF FF FF FE 00 00"));
    // rawValue is a signed 32-bit read: 0xFFFFFFFE gives -2, not 4294967294.
    EXPECT_EQ(d.channel(2).rawValue, -2);
    feed(d, fromHex("02 02 02 00 00 00 01 00 00 00"));
    EXPECT_EQ(d.paramText(), "256");
    feed(d, fromHex("02 02 03 00 00 64 00 C8 00 00"));
    EXPECT_DOUBLE_EQ(d.channel(2).limitA, 1.0);
    EXPECT_DOUBLE_EQ(d.channel(2).limitB, 2.0);
}

// Byte 3 carries the range code and bytes 4..7 the magnitude, whose top bit is a flag. Worked
// case: 0x000186A0 = 100000 with code 0 gives 1. Code 200 with the flag set and 1000 gives -10.
// Very small values are written in exponent form, as in "5E-6".
TEST_F(Decoder, MeasuringReadings) {
    fit(7, 33);
    const struct {
        const char *block;
        int code;
        double value;
        const char *text;
    } cases[] = {
        {"07 00 00 00 00 01 86 A0 00 00", 0, 1, "1"},
        {"07 00 00 01 00 01 86 A0 00 00", 1, -1, "-1"},
        {"07 00 00 21 00 01 86 A0 00 00", 1, -1, "-1"}, // bits 5..7 ignored
        {"07 00 00 00 00 03 D0 90 00 00", 0, 2.5, "2.5"},
        {"07 00 00 02 00 00 00 7B 00 00", 2, 0.0123, "0.0123"},
        {"07 00 00 04 00 00 00 05 00 00", 4, 0.000005, "5E-6"},
        {"07 00 00 06 00 00 30 39 00 00", 6, 1.2345, "1.2345"},
        {"07 00 00 0B 00 07 A1 20 00 00", 11, 500, "500"}, // 11 is not negated
        {"07 00 00 C8 80 00 03 E8 00 00", 200, -10, "-10"},
        {"07 00 00 D8 00 00 03 E8 00 00", 216, 10, "10"},
        {"07 00 00 00 80 00 00 00 00 00", 0, 0, "0"},     // the flag bit is no magnitude
    };
    for (const auto &c : cases) {
        feed(d, fromHex(c.block));
        EXPECT_EQ(d.channel(7).rangeCode, c.code) << c.block;
        EXPECT_DOUBLE_EQ(d.channel(7).value, c.value) << c.block;
        EXPECT_EQ(d.channel(7).valueText, c.text) << c.block;
        ASSERT_FALSE(view.readings.isEmpty());
        EXPECT_EQ(view.readings.back(), std::make_pair(7, QString(c.text)));
    }
    // A range code no measuring module reports cannot be scaled: no reading at all (set aside
    // and counted), never the last value again as a new one.
    const qsizetype shown = view.readings.size();
    const quint64 discarded = d.discardedBytes();
    for (const char *block : {"07 00 20 C9 00 00 03 E8 00 00", "07 00 10 1C 00 00 03 E8 00 00"}) {
        feed(d, fromHex(block));
        EXPECT_EQ(view.readings.size(), shown) << block;
    }
    EXPECT_EQ(d.discardedBytes(), discarded + 20);
    // Rejected blocks do not overwrite rangeCode, so it keeps the code of the last accepted case.
    EXPECT_EQ(d.channel(7).rangeCode, 0);
}

// Random magnitudes stay below 0x80000000 so the flag bit is set only by i & 1. The first 20
// rounds use 0..19 to cover zero and tiny values. The check is that the text always equals
// floatToText of the stored value for every accepted code.
TEST_F(Decoder, ReadingTextMatchesTheGeneralFormOfTheValue) {
    fit(7, 33);
    auto *rng = QRandomGenerator::global();
    for (int code : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 200, 216}) {
        for (int i = 0; i < 300; ++i) {
            const quint32 mag = i < 20 ? quint32(i) : rng->bounded(0x7FFFFFFF);
            QByteArray b = fromHex("07 00 20 00 00 00 00 00 00 00");
            b[3] = char(code);
            b[4] = char((mag >> 24) | (i & 1 ? 0x80 : 0));
            b[5] = char(mag >> 16), b[6] = char(mag >> 8), b[7] = char(mag);
            feed(d, b);
            ASSERT_EQ(d.channel(7).valueText, floatToText(d.channel(7).value)) << code << " " << mag;
        }
    }
}

// Channel 6 is a switch module, and its two data bytes give sixteen switches, indexed 1..16. The
// text puts switch 16 first, so only the outer characters of "1000000000000001" are 1.
TEST_F(Decoder, SwitchReadingsAndSkippedBlocks) {
    fit(6, 64);
    fit(8, 16);
    feed(d, fromHex("06 00 00 01 80 01 00 00 00 00  08 00 00 00 00 00 00 00 00 00  "
                "11 00 00 00 00 00 00 00 00 00  0C 00 00 00 00 00 00 00 00 00"));
    EXPECT_EQ(d.channel(6).valueText, "1000000000000001");
    for (int k = 1; k <= 16; ++k)
        EXPECT_EQ(d.channel(6).switches[k], (k == 1 || k == 16) ? 1 : 0) << k;
    ASSERT_TRUE(view.switches.count(6));
    EXPECT_EQ(view.switches[6][16], 1);
    // Output module, channel 17 and an absent channel are skipped.
    EXPECT_EQ(view.readings.size(), 1);
    // Without the running mark every reading sets the record counter to 1.
    EXPECT_EQ(view.recordNos[6], 1);
}

// All sixteen channels are present, with odd channels measuring (type 33) and even ones switching
// (type 64). Every third buffer gets a channel byte of 0..17 and a plausible second byte, so the
// random data reaches the block paths. The test passes only by not crashing.
TEST_F(Decoder, AnyBytesAreSafe) {
    for (int c = 1; c <= 16; ++c)
        fit(c, c % 2 ? 33 : 64);
    auto *rng = QRandomGenerator::global();
    for (int i = 0; i < 3000; ++i) {
        QByteArray b(rng->bounded(0, 164), '\0');
        for (auto &ch : b)
            ch = char(rng->bounded(256));
        if (i % 3 == 0 && b.size() > 1) b[0] = char(rng->bounded(18)), b[1] = char(rng->bounded(4) ? 0 : 2);
        // The lengths cycle through the real size, a negative value, one far past the buffer, and
        // 163, which is often past it.
        const int lens[] = {int(b.size()), -7, 500, 163};
        feed(d, b, lens[i % 4]);
    }
    SUCCEED();
}

// With tracing on, one reply gives two lines. The first is a two-character label followed by "XX "
// for each byte, so ten bytes give 2 + 30 characters. The second line is two spaces.
TEST_F(Decoder, TraceLineOfAReply) {
    view.trace = true;
    feed(d, fromHex("00 30 37 32 34 30 30 30 30 31"));
    ASSERT_EQ(view.traceLines.size(), 2);
    EXPECT_EQ(view.traceLines[0], "收：00 30 37 32 34 30 30 30 30 31 ");
    EXPECT_EQ(view.traceLines[0].size(), 2 + 30);
    EXPECT_EQ(view.traceLines[1], "  ");
    view.trace = false;
    feed(d, fromHex("00 30 37 32 34 30 30 30 30 31"));
    // With tracing off, nothing more is added.
    EXPECT_EQ(view.traceLines.size(), 2);
}

// Replies that arrive while a log split waits for its next file are decoded in order, and
// none is lost or logged twice.
TEST_F(Decoder, RepliesDuringALogSplitKeepTheirOrder) {
    // recordsPerFileSetting 1 with split starts a new file after every record. The test relies on
    // the event loop running while a split waits, so the 200 ms timer delivers the second reply
    // inside the first feed call.
    QTemporaryDir dir;
    fit(7, 33);
    fit(8, 33);
    d.setContinuousRun(true);
    view.split = true;
    view.recordsPerFileSetting = 1;
    d.channel(7).logFolder = d.channel(8).logFolder = dir.path();
    d.channel(7).recordNo = d.channel(8).recordNo = 1;
    ASSERT_TRUE(d.openChannelLog(7));
    ASSERT_TRUE(d.openChannelLog(8));
    // The second reply arrives while the first one's splits wait for the next second.
    QTimer::singleShot(200,
                       [&] { feed(d, fromHex("07 00 20 00 00 00 00 03 00 00  08 00 20 00 00 00 00 04 00 00")); });
    feed(d, fromHex("07 00 20 00 00 00 00 01 00 00  08 00 20 00 00 00 00 02 00 00"));
    waitProcessingEvents(1200); // the second reply's splits
    QStringList order;
    for (const auto &r : view.readings)
        order << QStringLiteral("%1=%2").arg(r.first).arg(r.second);
    // Value n with code 0 reads as n times 0.00001, so the order shows that no reply overtook
    // another.
    EXPECT_EQ(order, QStringList({"7=0.00001", "8=0.00002", "7=0.00003", "8=0.00004"}));
    // Every reading is in a file: two files per channel, one line each.
    for (int ch : {7, 8}) {
        const QStringList files =
            QDir(dir.path()).entryList({QStringLiteral("ch%1_*.txt").arg(ch)}, QDir::Files);
        QStringList values;
        for (const QString &f : files) {
            QFile file(dir.filePath(f));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            // A log line's third tab-separated field is the value.
            values << QString::fromLatin1(file.readAll()).section('\t', 2).trimmed();
        }
        // Drops empty entries so that only files holding a reading are counted.
        values.removeAll(QString());
        EXPECT_EQ(values.size(), 2) << ch;
    }
    EXPECT_TRUE(view.logFailures.isEmpty());
}

// The line starts with the record number before increment (17), and the view then gets 18. The
// value 0x01E240 = 123456 with code 0 gives 1.23456. The file name carries a 14-digit stamp, and
// the line ends in CRLF.
TEST_F(Decoder, LogLineFormatAndSplit) {
    QTemporaryDir dir;
    fit(9, 32);
    d.setContinuousRun(true);
    d.channel(9).logFolder = dir.path();
    d.channel(9).recordNo = 17;
    ASSERT_TRUE(d.openChannelLog(9));
    feed(d, fromHex("09 00 20 00 00 01 E2 40 00 00"));
    EXPECT_EQ(view.recordNos[9], 18);
    ASSERT_TRUE(d.closeChannelLog(9));
    const QStringList files = QDir(dir.path()).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(QRegularExpression("^ch9_\\d{14}\\.txt$").match(files[0]).hasMatch())
        << files[0].toStdString();
    QFile f(dir.filePath(files[0]));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray line = f.readAll();
    EXPECT_TRUE(QRegularExpression("^17   \\t\\d\\d:\\d\\d:\\d\\d:\\d{3}   \\t1.23456\\r\\n$")
                    .match(QString::fromLatin1(line))
                    .hasMatch())
        << line.toStdString();
    // A file that cannot be created is reported, and the channel stays unlogged.
    d.channel(9).logFolder = dir.filePath("missing/folder");
    QString error;
    EXPECT_FALSE(d.openChannelLog(9, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(d.channel(9).logOpen);
}

// Files split faster than one a second: decoding never waits, and every reading still
// reaches a file; file names stay distinct.
TEST_F(Decoder, FastSplitsNeitherWaitNorLoseReadings)
{
    // Two records per file with ten readings forces several splits within one second. Decoding
    // must still return quickly (under 500 ms) and keep the lines that wait for the next file.
    QTemporaryDir dir;
    fit(7, 33);
    d.setContinuousRun(true);
    view.split = true;
    view.recordsPerFileSetting = 2;
    d.channel(7).logFolder = dir.path();
    d.channel(7).recordNo = 1;
    ASSERT_TRUE(d.openChannelLog(7));
    QElapsedTimer t;
    t.start();
    for (int i = 1; i <= 10; ++i) {
        QByteArray b = fromHex("07 00 20 00 00 00 00 00 00 00");
        b[7] = char(i);
        feed(d, b);
    }
    EXPECT_LT(t.elapsed(), 500);
    waitProcessingEvents(1100); // one split finishes
    ASSERT_TRUE(d.closeChannelLog(7)); // the kept lines go into a file before it closes
    QStringList values;
    // Sorting by name puts the files in creation order, so the values read back in feed order.
    const QStringList files = QDir(dir.path()).entryList({"ch7_*.txt"}, QDir::Files, QDir::Name);
    EXPECT_GE(files.size(), 2);
    for (const QString &f : files) {
        QFile file(dir.filePath(f));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        for (const QByteArray &line : file.readAll().split('\n'))
            if (!line.trimmed().isEmpty()) values << QString::fromLatin1(line).section('\t', 2).trimmed();
    }
    QStringList expected;
    // Building the expected text with floatToText avoids hard-coding its format.
    for (int i = 1; i <= 10; ++i) expected << floatToText(i * 0.00001);
    EXPECT_EQ(values, expected);
    EXPECT_TRUE(view.logFailures.isEmpty());
}
