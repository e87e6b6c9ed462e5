// The qm724-sim program: its command line, and a full-load run whose stats file, written on
// SIGTERM, accounts for every reading that arrived.

#include "raw_client.h"
#include "sim/Options.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using namespace qmsim;

// Each case runs the parser on its arguments and expects a `ParseResult`. The optional check
// inspects the parsed options, and it only runs when the parser returned `Run`.
TEST(QmsimOptions, CommandLines) {
    struct Case {
        QStringList args;
        ParseResult result;
        bool (*check)(const Options &);
    };
    const Case cases[] = {
        {{},
         ParseResult::Run,
         [](const Options &o) {
             // With no arguments the program serves TCP only, on localhost port 8080, with no
             // pseudo-terminal.
             return o.tcp && !o.pty && o.tcpAddress == QHostAddress::LocalHost && o.tcpPort == 8080;
         }},
        {{"--tcp", "18080"}, ParseResult::Run, [](const Options &o) { return o.tcpPort == 18080; }},
        {{"--tcp", "[::1]:0"},
         ParseResult::Run,
         [](const Options &o) { return o.tcpAddress == QHostAddress::LocalHostIPv6 && o.tcpPort == 0; }},
        {{"--pty-link", "/tmp/x"}, ParseResult::Run, [](const Options &o) { return !o.tcp && o.pty; }},
        {{"--machine", "AB12", "--name", "3=通道三号"},
         ParseResult::Run,
         [](const Options &o) {
             // `--name 3=...` lands in `names[2]`, so the number before `=` is a channel counted
             // from one. The name is kept as encoded bytes: eight bytes here for four characters.
             return o.config.machineNumber == "AB12" &&
                    o.config.names[2] == QByteArray::fromHex("CDA8B5C0C8FDBAC5");
         }},
        {{"--layout", "33,33,33,33,33,33,33,33,33,33,33,33,33,33,0,0", "--no-wiring"},
         ParseResult::Run,
         [](const Options &o) {
             // A layout needs all sixteen entries. A zero entry leaves that channel unnamed, and
             // `--no-wiring` empties the wiring list.
             return o.config.modules[0] == 33 && o.config.names[15].isEmpty() && o.config.wiring.isEmpty();
         }},
        {{"--wire", "13:11", "--split", "--delay", "20", "--close-after", "3"},
         ParseResult::Run,
         [](const Options &o) {
             const Faults &f = o.config.faults;
             return o.config.wiring == QList<QPair<int, int>>{{13, 11}} && f.split && f.delayMs == 20 &&
                    f.closeAfter == 3;
         }},
        {{"--stray", "4"},
         ParseResult::Run,
         [](const Options &o) {
             const Faults::Stray &s = o.config.faults.stray;
             // A bare number sets only `every`. The rest keep their defaults: five bytes
             // `0700000000`, placed alone, on every reply rather than readings only.
             return s.every == 4 && s.length == 5 && s.bytes == QByteArray::fromHex("0700000000") &&
                    s.place == Faults::Stray::Place::Alone && !s.readingsOnly;
         }},
        {{"--stray", "every=2,len=7,bytes=abCD,place=inside,on=readings"},
         ParseResult::Run,
         [](const Options &o) {
             const Faults::Stray &s = o.config.faults.stray;
             return s.every == 2 && s.length == 7 && s.bytes == QByteArray::fromHex("ABCD") &&
                    s.place == Faults::Stray::Place::Inside && s.readingsOnly;
         }},
        {{"--stray", "every=3,bytes=0700200000,place=between"},
         ParseResult::Run,
         [](const Options &o) {
             const Faults::Stray &s = o.config.faults.stray;
             // When `len` is omitted, the length stays at five, matching the five bytes given.
             return s.every == 3 && s.length == 5 && s.place == Faults::Stray::Place::Between;
         }},
        {{"--stray", "len=19,every=1,place=glued,on=all"},
         ParseResult::Run,
         [](const Options &o) {
             const Faults::Stray &s = o.config.faults.stray;
             // Without `bytes=`, the byte pattern stays empty while the length comes from `len`.
             return s.every == 1 && s.length == 19 && s.bytes.isEmpty() &&
                    s.place == Faults::Stray::Place::Glued;
         }},
        {{"--cut-writes", "5"},
         ParseResult::Run,
         [](const Options &o) { return o.config.faults.cutWrites == 5; }},
        {{"--cut-writes", "random"},
         ParseResult::Run,
         [](const Options &o) { return o.config.faults.cutWrites == Faults::CutRandom; }},
        {{"--help"}, ParseResult::Help, nullptr},
        {{"--stray", "0"}, ParseResult::Error, nullptr},
        {{"--stray", "every=1"}, ParseResult::Error, nullptr},
        {{"--stray", "every=0,len=3"}, ParseResult::Error, nullptr},
        {{"--stray", "every=1,len=20"}, ParseResult::Error, nullptr},
        {{"--stray", "every=1,len=0"}, ParseResult::Error, nullptr},
        {{"--stray", "every=1,bytes=00112233445566778899001122334455667788AA"}, ParseResult::Error, nullptr},
        {{"--stray", "every=1,len=3,bytes=0G"}, ParseResult::Error, nullptr},
        {{"--stray", "every=1,len=3,bytes=123"}, ParseResult::Error, nullptr},
        {{"--stray", "every=1,len=3,place=under"}, ParseResult::Error, nullptr},
        {{"--stray", "every=1,len=3,on=names"}, ParseResult::Error, nullptr},
        {{"--stray", "every=1,len=3,colour=red"}, ParseResult::Error, nullptr},
        {{"--stray", "every=1,,len=3"}, ParseResult::Error, nullptr},
        {{"--cut-writes", "0"}, ParseResult::Error, nullptr},
        {{"--cut-writes", "some"}, ParseResult::Error, nullptr},
        {{"--machine", "123456789"}, ParseResult::Error, nullptr},
        {{"--name", "3=通道通道X"}, ParseResult::Error, nullptr},
        {{"--layout", "16,16"}, ParseResult::Error, nullptr},
        {{"--layout", "16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,17"}, ParseResult::Error, nullptr},
        {{"--tcp", "host.example:80"}, ParseResult::Error, nullptr},
        {{"--wire", "1-7"}, ParseResult::Error, nullptr},
        {{"--bogus"}, ParseResult::Error, nullptr},
    };
    for (const Case &c : cases) {
        Options o;
        QString message;
        // The program name is put in front as the first argument, as a real command line would
        // have it.
        const ParseResult r = parseOptions(QStringList{"qm724-sim"} + c.args, o, message);
        // The arguments and the parser's message are printed so a failing case can be told apart
        // from the others.
        EXPECT_EQ(r, c.result) << c.args.join(' ').toStdString() << ": " << message.toStdString();
        // Help and error cases carry no check, and a mismatched result already failed above.
        if (c.check && r == ParseResult::Run) {
            EXPECT_TRUE(c.check(o)) << c.args.join(' ').toStdString();
        }
    }
}

// This starts the real binary, streams all sixteen channels at full rate, stops them, then sends
// SIGTERM. It checks that the stats file written on exit matches, channel by channel, the readings
// the client counted.
TEST(QmsimProgram, StreamsSixteenChannelsAndAccountsForEveryReadingOnSigterm) {
    QString bin = qEnvironmentVariable("QM724_TEST_BIN");
    // The environment variable, when set, overrides the build-time directory of the binary.
    if (bin.isEmpty()) bin = QStringLiteral(QM724_SIM_BIN_DIR);
    QTemporaryDir dir;
    const QString statsFile = dir.filePath("stats.json");
    QProcess sim;
    // Port 0 lets the system pick a free port. Thirty-three in every layout slot makes all sixteen
    // channels the same module type.
    sim.start(bin + "/qm724-sim", {"--tcp", "127.0.0.1:0", "--stats", statsFile, "--layout",
                                   "33,33,33,33,33,33,33,33,33,33,33,33,33,33,33,33"});
    ASSERT_TRUE(sim.waitForStarted());
    // The first line on stdout is the banner naming the chosen port, so the test waits for it
    // before connecting.
    ASSERT_TRUE(sim.waitForReadyRead(5000));
    const QString banner = QString::fromLocal8Bit(sim.readLine());
    const QRegularExpressionMatch m = QRegularExpression("listening on 127.0.0.1:(\\d+)").match(banner);
    ASSERT_TRUE(m.hasMatch()) << banner.toStdString();

    RawClient client;
    ASSERT_TRUE(client.connectTo(quint16(m.captured(1).toUInt())));
    client.send(hex("00300000000000000000"));
    // Only the first ten bytes are compared, because the module-type blocks follow the machine
    // number in the same stream.
    EXPECT_EQ(client.take(150).left(10), hex("00303732343030303031"));

    QByteArray rates, start, stop;
    // Each command block is the channel number followed by nine bytes. Here all three frames hold
    // sixteen blocks, one for each channel 1 to 16.
    for (int ch = 1; ch <= 16; ++ch) {
        const char c = char(ch);
        rates += QByteArray(1, c) + hex("500012000000000000"); // 2000 readings per second
        start += QByteArray(1, c) + hex("002000000000000000");
        stop += QByteArray(1, c) + hex("000000000000000000");
    }
    client.send(rates);
    client.send(start);
    const QByteArray readings = client.collect(1000);
    client.send(stop);
    // Readings still in flight after the stop are gathered for 300 ms, so `tail` holds every
    // reading the simulator sent.
    const QByteArray tail = readings + client.collect(300);

    // The stats file is written only on this signal, and the process is expected to exit normally
    // with code 0.
    sim.terminate(); // SIGTERM
    ASSERT_TRUE(sim.waitForFinished(5000));
    EXPECT_EQ(sim.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sim.exitCode(), 0);

    QFile file(statsFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject stats = QJsonDocument::fromJson(file.readAll()).object();
    // Indexed by channel number, so element 0 stays unused and channels 1 to 16 index directly.
    std::array<qint64, 17> received{};
    // Readings are whole 10-byte blocks whose first byte is the channel. For example, 3200 bytes
    // means 320 readings tallied by their first byte.
    ASSERT_EQ(tail.size() % 10, 0);
    for (qsizetype i = 0; i < tail.size(); i += 10)
        ++received[quint8(tail[i])];
    const QJsonArray channels = stats["channels"].toArray();
    ASSERT_EQ(channels.size(), 16);
    for (const QJsonValue &v : channels) {
        const QJsonObject c = v.toObject();
        // Each channel's reported `readings_sent` must equal what arrived, with none dropped and
        // at least one reading received.
        EXPECT_EQ(c["readings_sent"].toInteger(), received[c["channel"].toInt()]) << c["channel"].toInt();
        EXPECT_EQ(c["readings_dropped"].toInteger(), 0);
        EXPECT_GT(received[c["channel"].toInt()], 0);
    }
}
