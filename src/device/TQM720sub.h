#pragma once
// The record of one channel: the module fitted there, its ranges and its latest reading.

#include "device/TQm720dw.h"

#include <QFile>
#include <QtGlobal>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

struct TQM720sub {
    QString ModuleName; // 8 characters from the module-name reply, untrimmed
    qint64 RecordNo = 0; // number of the next log line
    bool LogOpen = false;
    std::unique_ptr<QFile> LogFile;
    int RawValue = 0;   // parameter reply, sub-code 0
    int ModuleType = 0; // 16, 32, 33, 48, 64; 0 when none was reported
    bool Present = false;
    std::vector<TQm720dw> Ranges;
    double CompTemp = 0; // compensation temperature, parameter reply sub-code 1
    double CompTemp2 = 0;
    QString LogFolder;
    double LimitA = 0, LimitB = 0; // parameter reply, sub-code 3
    double Value = 0;              // last measured value
    QString ValueText;             // last reading as text (value, or 16-character switch text)
    int RangeCode = 0;
    int PulseCount = 0;
    double PulseVolt = 0;
    std::array<std::uint8_t, 17> Switches{}; // 1..16, index 0 unused

    bool isOutputModule() const { return ModuleType == 16 || ModuleType == 48; }
    bool isMeasureModule() const { return ModuleType == 32 || ModuleType == 33 || ModuleType == 64; }
};
