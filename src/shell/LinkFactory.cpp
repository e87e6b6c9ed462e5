/*
 * Creates the link object for a transport number, and supplies the serial port names, which here
 * are none.
 */
#include "shell/LinkFactory.h"

#include "device/Protocol.h"
#include "link/TcpLink.h"

QmLink *CreateLink(int transport, QObject *parent) {
    switch (transport) {
    case qm::TransportTcp:
        return new TcpLink(parent);
    // Any transport other than TCP gets nullptr, so callers must handle having no link.
    default:
        return nullptr;
    }
}

QStringList ListSerialPorts() {
    return {};
}
