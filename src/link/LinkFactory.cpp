/*
 * Maps a transport number to a new link owned by `parent`; any other transport gives nullptr.
 */
#include "link/LinkFactory.h"

#include "device/Protocol.h"
#include "link/SerialLink.h"
#include "link/TcpLink.h"

InstrumentLink *createLink(int transport, QObject *parent) {
    switch (transport) {
    case qm::TransportTcp:
        return new TcpLink(parent);
    case qm::TransportSerial:
        return new SerialLink(parent);
    default:
        return nullptr;
    }
}
