"""Drives "qm724ctl --sim serve" through PyVISA's pure-Python backend; run by scpi_server_test.cpp.

usage: scpi_pyvisa.py PORT
"""
import sys
import time

import pyvisa

port = int(sys.argv[1])
rm = pyvisa.ResourceManager("@py")
inst = rm.open_resource(f"TCPIP::127.0.0.1::{port}::SOCKET",
                        read_termination="\n", write_termination="\n", timeout=10000,
                        encoding="utf-8")  # range names such as "±10V" are UTF-8

idn = inst.query("*IDN?").split(",")
assert idn[1] == "QM724" and idn[2] == "72400001", idn

# An output read back on the measuring channel wired to it.
inst.write('SOUR1:RANG "10V";LEV 3.25')
got = float(inst.query('MEAS? "±10V",(@7)'))
assert abs(got - 3.25) < 1e-2, got

# An error in the queue, then the queue empty again.
inst.write("SOUR1:VOLTS 2")
err = inst.query("SYST:ERR?")
assert err.startswith("-113,"), err
assert inst.query("SYST:ERR?") == '0,"No error"'

# Continuous reading at the simulator's full rate, read buffered for 10 s: nothing lost,
# every reading in order.
inst.write('SENS7:RANG "±10V";RATE 2000')
inst.write("INIT (@7)")
seq = 0
lost = 0
fetches = 0
start = time.monotonic()


def drain():
    global seq, lost, fetches
    fields = inst.query("FETC:BUFF?").split(",")
    fetches += 1
    lost += int(fields[0])
    n = int(fields[1])
    assert len(fields) == 2 + 3 * n, (len(fields), n)
    for i in range(2, len(fields), 3):
        assert fields[i] == "7", fields[i]
        s = int(fields[i + 1])
        assert s == seq + 1, (s, seq)
        seq = s
        value = float(fields[i + 2])
        assert abs(value - 3.25) < 0.05, value


while time.monotonic() - start < 10:
    drain()
    time.sleep(0.05)
inst.write("ABOR")
elapsed = time.monotonic() - start
drain()
count = int(inst.query("FETC:COUN? (@7)"))
dropped = int(inst.query("FETC:DROP?"))
assert lost == 0, lost
assert dropped == 0, dropped
assert count == seq, (count, seq)
assert seq > 1000, seq  # it did run at the 2000-a-second rate (how fast is bench/'s business)
assert inst.query("SYST:ERR?") == '0,"No error"'
print(f"buffered read: {seq} readings in {elapsed:.1f} s ({seq / elapsed:.0f}/s), "
      f"{fetches} fetches, none lost")
inst.close()
print("all good")
