"""A data-acquisition script as one is written for a multi-channel instrument, through PyVISA
with its default (ASCII) encoding, against "qm724ctl --sim serve"; then the same instrument
through python/qm724.py's SCPI mode. Run by scpi_server_test.cpp.

usage: scpi_pyvisa_daq.py PORT PYTHON_DIR
"""
import sys
import time

import pyvisa

port, python_dir = int(sys.argv[1]), sys.argv[2]
rm = pyvisa.ResourceManager("@py")
inst = rm.open_resource(f"TCPIP::127.0.0.1::{port}::SOCKET",
                        read_termination="\n", write_termination="\n", timeout=10000)
assert inst.encoding == "ascii", inst.encoding


def no_error():
    err = inst.query("SYST:ERR?")
    assert err == '0,"No error"', err


def near(text, want, tolerance):
    assert text[0] in "+-" and "E" in text, text  # NR3
    got = float(text)
    assert abs(got - want) <= tolerance, (text, want)


assert inst.query("*IDN?").split(",")[1] == "QM724"
inst.write("*RST;*CLS")

# Configure by function, in base units; the outputs 1-4 are wired to 7-10.
inst.write("CONF:VOLT:DC 10,(@7,8)")
assert inst.query("CONF? (@7,8)") == '"VOLT +1.000000E+01","VOLT +1.000000E+01"'
inst.write("SOUR:VOLT 2.5,(@1)")
near(inst.query("MEAS:VOLT:DC? (@7)"), 2.5, 0.01)
inst.write("SOUR:VOLT 1500 mV,(@1)")
near(inst.query("READ? (@7)"), 1.5, 0.01)
inst.write("SOUR:CURR 12.5 mA,(@2)")
near(inst.query("MEAS:CURR? (@8)"), 0.0125, 1e-4)
inst.write("SOUR:RES 250,(@3)")
near(inst.query("MEAS:RES? (@9)"), 250, 0.5)
near(inst.query("MEAS:FRES? (@9)"), 250, 0.5)
inst.write("SENS:RATE 2000,(@7,8)")
assert inst.query("SENS:RATE? (@7,8)") == "2000,2000"
no_error()

# A value out of range is refused, and nothing reaches the output.
inst.write("SOUR:VOLT 12,(@1)")
assert inst.query("SYST:ERR?").startswith("-222,")
near(inst.query("MEAS:VOLT? (@7)"), 1.5, 0.01)
inst.write('SOUR1:RANG "P10V";LEV 12')
assert inst.query("SYST:ERR?").startswith("-222,")
near(inst.query("MEAS:VOLT? (@7)"), 1.5, 0.01)

# Whatever goes wrong, the answers stay ASCII (the session would crash on anything else).
inst.write("CONF 99,(@7)")
assert inst.query("SYST:ERR?").startswith("-224,")
inst.write_raw('SOUR1:RANG "九V"\n'.encode("utf-8"))
assert inst.query("SYST:ERR?").startswith("-224,")
assert inst.query("SYST:RANG? (@7)").startswith('"OFF",28,"PM10V",0,')
assert inst.query("SYST:MOD:NAME? (@1,7)")
assert inst.query("SYST:RANG:INFO? (@9),\"R500_3W\"") == '10,+0.000000E+00,+5.000000E+02,"OHM"'
no_error()

# Continuous reading of two channels in volts, read buffered: NR3 values in base units.
inst.write("SOUR:VOLT 50 mV,(@1);:CONF:VOLT 0.1,(@7);:CONF:VOLT 10,(@8);:SENS:RATE 400,(@7,8)")
inst.write("INIT (@7,8)")
deadline = time.monotonic() + 30
while min(int(n) for n in inst.query("FETC:COUN? (@7,8)").split(",")) < 20:
    assert time.monotonic() < deadline, "no readings"
    time.sleep(0.02)
inst.write("ABOR")
fields = inst.query("FETC:BUFF?").split(",")
assert fields[0] == "0" and int(fields[1]) >= 40, fields[:2]
for i in range(2, len(fields), 3):
    if fields[i] == "7":
        near(fields[i + 2], 0.05, 0.002)

# A scan of two channels, 100 readings each, that stops by itself; R? takes them out as a
# definite-length block with time and channel.
inst.write("SOUR:VOLT 2.5,(@1);:CONF:VOLT 10,(@7,8);:SENS:RATE 400,(@7,8)")
no_error()
inst.write("ROUT:SCAN (@7,8);:TRIG:COUN 100;:FORM:READ:TIME ON;:FORM:READ:CHAN ON")
assert inst.query("ROUT:SCAN?;:TRIG:COUN?") == "(@7,8);100"
inst.write("INIT")
deadline = time.monotonic() + 60
while True:  # a channel of a running scan refuses a rate: once taken, the scan has ended
    err = inst.query("SENS7:RATE 400;:SYST:ERR?")
    if err == '0,"No error"':
        break
    assert err.startswith("-221,") and time.monotonic() < deadline, err
    time.sleep(0.05)
assert inst.query("DATA:POIN?") == "200"
block = inst.query("R?")
digits = int(block[1])
assert block[0] == "#" and int(block[2:2 + digits]) == len(block) - 2 - digits, block[:20]
fields = block[2 + digits:].split(",")
assert len(fields) == 3 * 200, len(fields)
times = {"7": [], "8": []}
for i in range(0, len(fields), 3):
    value, stamp, channel = fields[i:i + 3]
    times[channel].append(float(stamp))
    if channel == "7":
        near(value, 2.5, 0.01)
assert len(times["7"]) == 100 and len(times["8"]) == 100
assert all(t == sorted(t) for t in times.values()), "time stamps go back"
assert inst.query("DATA:POIN?") == "0"
no_error()

# *RST forgets the configuration; the outputs keep driving.
assert inst.query("*RST;*CLS;SYST:ERR?") == '0,"No error"'
assert inst.query("CONF? (@7);:ROUT:SCAN?;:TRIG:COUN?;:FORM:READ:TIME?") == '"";(@);9.9E+37;0'
near(inst.query("MEAS:VOLT? (@7)"), 2.5, 0.01)
inst.close()

# The Python module over the same server: the batch mode's methods, the same values.
sys.path.insert(0, python_dir)
from qm724 import QM724, QM724Error  # noqa: E402

with QM724(scpi=f"127.0.0.1:{port}") as rig:
    assert rig.machine == "72400001", rig.machine
    rig.output(1, "10V", 2.5)
    got = rig.read(7, "±10V")
    assert isinstance(got, float) and abs(got - 2.5) < 0.01, got
    rig.output(1, "100mV", 50)
    assert abs(rig.read(7, "±100mV") - 50) < 0.5  # in the range's own unit, as the batch mode
    try:
        rig.output(1, "10V", 12)
        raise SystemExit("a value out of range was taken")
    except QM724Error as e:
        assert e.exit == 2 and "-222" in str(e), e
    assert abs(rig.read(7, "±100mV") - 50) < 0.5  # nothing was sent
    rig.output(5, "开关(+24V)", "1000000000000011")
    assert rig.read(6, "开关(无源)") == "1000000000000011"
    assert 15 < rig.comp(1) < 35
    readings = list(rig.stream(7, "±100mV", seconds=0.3))
    assert readings and all(ch == 7 and abs(v - 50) < 0.5 for ch, v in readings), readings[:3]
    near(rig.query("MEAS:VOLT? 0.1,(@7)"), 0.05, 0.002)
print("all good")
