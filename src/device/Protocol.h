#pragma once
// Wire constants of the instrument protocol: frames and replies are runs of 10-byte blocks.

#include <cstdint>

namespace qm {
constexpr int BlockSize = 10;
constexpr int BufferSize = 163;    // command and reply buffers
constexpr int MaxFrameBlocks = 16; // blocks that fit the command buffer
constexpr int PacketSize = 64;     // serial packet, USB report (with its report number)
constexpr int PacketStride = 60;   // frame bytes carried per packet/report (six blocks)
constexpr int ChannelCount = 16;

constexpr std::uint8_t CmdChannel = 0x00;
constexpr std::uint8_t CmdNetWrite = 0x01;
constexpr std::uint8_t CmdParam = 0x02;
constexpr std::uint8_t CmdTempOut = 0x03;
constexpr std::uint8_t CmdIdent = 0x30;   // '0'
constexpr std::uint8_t CmdNetRead = 0x41; // 'A'
constexpr std::uint8_t CmdRate = 0x50;    // 'P'
constexpr std::uint8_t CmdModules = 0x55; // 'U'

// The module types the instrument reports, and what each kind of module does.
constexpr int ModuleOutput = 16;    // outputs a value, a temperature or pulses
constexpr int ModuleMeasure32 = 32; // measures (two ranges)
constexpr int ModuleMeasure33 = 33; // measures (the full list)
constexpr int ModuleSwitchOut = 48; // sets 16 switches
constexpr int ModuleSwitchIn = 64;  // reads 16 switches

// A type the instrument can report (a block naming another is no module).
constexpr bool isKnownModule(int type) {
    return type == ModuleOutput || type == ModuleMeasure32 || type == ModuleMeasure33 ||
           type == ModuleSwitchOut || type == ModuleSwitchIn;
}
// Its row is an output row ("输"): the operator sets what it sends.
constexpr bool isOutputModule(int type) {
    return type == ModuleOutput || type == ModuleSwitchOut;
}
// Its row is a measurement row ("测"): it answers reads and measures continuously.
constexpr bool isMeasureModule(int type) {
    return type == ModuleMeasure32 || type == ModuleMeasure33 || type == ModuleSwitchIn;
}
// Its readings are numbers (a switch input's are 16 switch states).
constexpr bool measuresValues(int type) {
    return type == ModuleMeasure32 || type == ModuleMeasure33;
}
constexpr bool isSwitchModule(int type) {
    return type == ModuleSwitchOut || type == ModuleSwitchIn;
}

constexpr int RangeOff = 28;  // "通道关"
constexpr int RangeFreq = 12; // "50000Hz"
constexpr int RangePulseVolt = 13;
constexpr int RangePulseCount = 14;

enum TransportKind { TransportTcp = 0, TransportUsb = 1, TransportSerial = 2 };

constexpr int DefaultTcpPort = 8080;
} // namespace qm
