#pragma once
// A simulated QM724 plugged in over USB: the simulator's instrument, on a thread of its own,
// behind a simulated HID device of a SimHidBackend. Output reports go to the instrument,
// its input reports come back to whoever reads the device. Header-only, in the adapter library
// qm724simusb, which only the demo and the tests link (the links library knows no simulator).
//
//   SimHidBackend backend;
//   SimUsbInstrument sim(backend);          // plugged in at once
//   sim.unplug(); sim.plug();               // pull it out and put it back

#include "simusb/SimHidBackend.h"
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
        : m_backend(&backend), m_identity(std::move(identity)), m_host(config) {
        plug();
    }
    ~SimUsbInstrument() { unplug(); }
    SimUsbInstrument(const SimUsbInstrument &) = delete;
    SimUsbInstrument &operator=(const SimUsbInstrument &) = delete;

    void plug() {
        if (!m_backend || !m_path.isEmpty()) return;
        HidDeviceInfo info;
        info.product = m_identity.product;
        info.vendorId = m_identity.vendorId;
        info.productId = m_identity.productId;
        info.outputReportLength = 65; // report number and 64 bytes, as the HID services report it
        qmsim::SimHost *host = &m_host;
        const auto attached = m_backend->attach(info, [host](const QByteArray &report) {
            // The instrument reads a 64-byte report: report number and 63 frame bytes.
            host->sendUsbReport(report.left(64));
        });
        m_path = attached.path;
        m_input =
            QObject::connect(&m_host, &qmsim::SimHost::usbInput, &m_host, attached.input, Qt::DirectConnection);
    }
    void unplug() {
        QObject::disconnect(m_input);
        if (m_backend && !m_path.isEmpty()) m_backend->remove(m_path);
        m_path.clear();
    }
    bool isPlugged() const { return !m_path.isEmpty(); }
    QString path() const { return m_path; }
    const Identity &id() const { return m_identity; }
    qmsim::SimHost &host() { return m_host; }

private:
    QPointer<SimHidBackend> m_backend;
    Identity m_identity;
    qmsim::SimHost m_host;
    QString m_path;
    QMetaObject::Connection m_input;
};
