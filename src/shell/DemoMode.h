#pragma once
// The demo start: a simulated instrument inside the tool, reached over TCP on 127.0.0.1.

#include <QString>

#include <memory>

class Tfmmain;
namespace qmsim {
class SimHost;
}

// Starts the simulated instrument on a free loopback port and points the window at it:
// "RJ45" chosen, "127.0.0.1:<port>" in the host field. nullptr (with the reason) when it
// cannot listen. Call after the window was shown.
std::unique_ptr<qmsim::SimHost> StartDemo(Tfmmain &window, QString *error);
