#pragma once
// The record of one channel: the module fitted there, its ranges and its latest reading.

#include "device/Protocol.h"
#include "device/RangeCatalog.h"

#include <QStringList>
#include <QtGlobal>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

struct ChannelRecord {
    QString moduleName; // 8 characters from the module-name reply, untrimmed
    qint64 recordNo = 0; // number of the next log line
    bool logOpen = false; // the channel's log takes lines (kept by the device from its ChannelLog)
    int rawValue = 0;   // parameter reply, sub-code 0
    int moduleType = 0; // qm::ModuleOutput ... qm::ModuleSwitchIn; 0 when none was reported
    bool present = false;
    std::vector<RangeItem> ranges;
    double compTemp = 0; // compensation temperature, parameter reply sub-code 1
    double compTemp2 = 0;
    QString logFolder;
    double limitA = 0, limitB = 0; // parameter reply, sub-code 3
    double value = 0;              // last measured value
    QString valueText;             // last reading as text (value, or 16-character switch text)
    int rangeCode = 0;
    int pulseCount = 0;
    double pulseVolt = 0;
    std::array<std::uint8_t, 17> switches{}; // 1..16, index 0 unused

    // The range block last sent to the channel's module by a command (a range switch, a single
    // read, a start or stop of continuous reading), and how many such blocks went so far. The
    // stop of continuous reading learns from them what reached a started channel after the start.
    struct SentRange {
        RangeItem range;
        QString rangeText; // the range box's text (the 24 V flag of a switch input)
        bool read = false; // with a read bit: a switch without one ends continuous measurement
    };
    SentRange rangeSent;
    quint64 rangeBlocksSent = 0;

    bool isOutputModule() const { return qm::isOutputModule(moduleType); }
    bool isMeasureModule() const { return qm::isMeasureModule(moduleType); }
};
