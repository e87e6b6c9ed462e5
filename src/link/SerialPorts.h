#pragma once
// The serial ports offered to the operator.

#include <QStringList>

// The system's serial port names ("ttyS0", "ttyUSB0", ...), each once, in natural order.
QStringList listSerialPorts();
// Names each once, in natural order: digit runs compare by value, so ttyUSB2 comes before
// ttyUSB10.
QStringList sortPortNames(QStringList names);
bool naturalLess(const QString &a, const QString &b);
// Windows keeps its serial ports as registry values whose data name the port ("COM3"). The
// port numbers they hold, 1 to 200, ascending, each once, as decimal texts.
QStringList portNumbersFromRegistry(const QStringList &values);
