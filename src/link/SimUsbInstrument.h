#pragma once
// A simulated QM724 plugged in over USB: the simulator's instrument, on a thread of its own,
// behind a simulated HID device of a SimHidBackend. Output reports go to the instrument,
// its input reports come back to whoever reads the device. Header-only: whoever uses it
// links qm724sim (the demo and the tests do; the links library does not).
//
//   SimHidBackend backend;
//   SimUsbInstrument sim(backend);          // plugged in at once
//   sim.Unplug(); sim.Plug();               // pull it out and put it back

#include "link/SimHidBackend.h"
#include "sim/SimHost.h"

#include <QMetaObject>
#include <QPointer>

// How the simulated instrument presents itself on the bus.
struct SimUsbIdentity {
    QString product = QStringLiteral("QM724 USB HID");
    quint16 vendorId = 0x72A0;
    quint16 productId = 1234;
};

class SimUsbInstrument {
public:
    using Identity = SimUsbIdentity;

    explicit SimUsbInstrument(SimHidBackend &backend, const qmsim::Config &config = qmsim::Config::defaults(),
                              Identity identity = {})
        : backend_(&backend), identity_(std::move(identity)), host_(config) {
        Plug();
    }
    ~SimUsbInstrument() { Unplug(); }
    SimUsbInstrument(const SimUsbInstrument &) = delete;
    SimUsbInstrument &operator=(const SimUsbInstrument &) = delete;

    void Plug() {
        if (!backend_ || !path_.isEmpty()) return;
        HidDeviceInfo info;
        info.product = identity_.product;
        info.vendorId = identity_.vendorId;
        info.productId = identity_.productId;
        info.outputReportLength = 65; // report number and 64 bytes, as the HID services report it
        qmsim::SimHost *host = &host_;
        const auto attached = backend_->Attach(info, [host](const QByteArray &report) {
            // The instrument reads a 64-byte report: report number and 63 frame bytes.
            host->sendUsbReport(report.left(64));
        });
        path_ = attached.path;
        input_ =
            QObject::connect(&host_, &qmsim::SimHost::usbInput, &host_, attached.input, Qt::DirectConnection);
    }
    void Unplug() {
        QObject::disconnect(input_);
        if (backend_ && !path_.isEmpty()) backend_->Remove(path_);
        path_.clear();
    }
    bool IsPlugged() const { return !path_.isEmpty(); }
    QString Path() const { return path_; }
    const Identity &Id() const { return identity_; }
    qmsim::SimHost &Host() { return host_; }

private:
    QPointer<SimHidBackend> backend_;
    Identity identity_;
    qmsim::SimHost host_;
    QString path_;
    QMetaObject::Connection input_;
};
