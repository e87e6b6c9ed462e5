#pragma once
// The record of one channel: the module fitted there, its ranges and its latest reading.

#include "device/RangeCatalog.h"

#include <QFile>
#include <QtGlobal>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

struct ChannelRecord {
    QString moduleName; // 8 characters from the module-name reply, untrimmed
    qint64 recordNo = 0; // number of the next log line
    bool logOpen = false;
    std::unique_ptr<QFile> logFile;
    int rawValue = 0;   // parameter reply, sub-code 0
    int moduleType = 0; // 16, 32, 33, 48, 64; 0 when none was reported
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

    bool isOutputModule() const { return moduleType == 16 || moduleType == 48; }
    bool isMeasureModule() const { return moduleType == 32 || moduleType == 33 || moduleType == 64; }
};
