#pragma once
// Setting up what a device expects, as the frames that ask for it would: tests that hand the
// device replies directly (without sending the questions over a link) say first what it asked.
#include "device/Device.h"
#include "device/Frame.h"

#include <initializer_list>

// A run of continuous reading on these channels (fitted with measuring modules) in this range.
inline void expectRun(Device &d, std::initializer_list<int> channels, int rangeCode = 0) {
    Frame f;
    for (int c : channels) {
        if (d.channel(c).moduleType == qm::ModuleSwitchIn)
            f.addSwitch(c, ReadMode::Continuous, false, QStringLiteral("1111111111111111"));
        else
            f.addRangeSelect(c, rangeCode, ReadMode::Continuous);
    }
    d.expectReplies(f);
}

// A single read of a channel in this range.
inline void expectRead(Device &d, int channel, int rangeCode = 0) {
    Frame f;
    f.addRangeSelect(channel, rangeCode, ReadMode::Once);
    d.expectReplies(f);
}
