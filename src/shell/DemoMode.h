#pragma once
// The demo start: one simulated instrument inside the tool, reachable the three ways a real
// one is: attached over USB on a simulated HID bus, listening for TCP on 127.0.0.1, and on a
// pseudo-terminal as a serial port.

#include "simusb/SimHidBackend.h"
#include "simusb/SimUsbInstrument.h"

#include <QString>

#include <memory>

class MainWindow;

class DemoInstrument {
public:
    DemoInstrument() = default;
    SimHidBackend &bus() { return m_bus; }
    SimUsbInstrument &usbInstrument() { return m_usb; }
    qmsim::SimHost &host() { return m_usb.host(); }

private:
    SimHidBackend m_bus;
    SimUsbInstrument m_usb{m_bus};
};

// Starts the simulated instrument and points the window at it; call before the window is
// shown, and keep the result until the window is gone. USB stays chosen (the instrument is
// attached, "联机" finds it); the host field holds "127.0.0.1:<port>" for "RJ45"; the
// pseudo-terminal is the first entry of the serial port box, when one could be opened.
// nullptr (with the reason) when the TCP side cannot listen.
std::unique_ptr<DemoInstrument> startDemo(MainWindow &window, QString *error);
