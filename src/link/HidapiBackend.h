#pragma once
// Real HID devices through hidapi (hidraw on Linux), with hot-plug notifications from
// HidHotplug.

#include "link/HidBackend.h"

class HidHotplug;

class HidapiBackend : public HidBackend {
    Q_OBJECT
public:
    explicit HidapiBackend(QObject *parent = nullptr);
    ~HidapiBackend() override;

    QList<HidDeviceInfo> enumerate() override;
    std::unique_ptr<HidHandle> open(const HidDeviceInfo &info, QString *error) override;
    bool usesUdev() const;

    // Output report length assumed when the device's report descriptor cannot be read:
    // report number 0 and 64 data bytes.
    static constexpr int DefaultOutputReportLength = 65;

private:
    HidHotplug *m_hotplug = nullptr;
};
