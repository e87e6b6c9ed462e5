"""Drives the simulated instrument through python/qm724.py; run by batch_test.cpp.

usage: python_driver.py PYTHON_DIR QM724CTL HOST:PORT
"""
import sys

sys.path.insert(0, sys.argv[1])
from qm724 import QM724, QM724Error  # noqa: E402

ctl, target = sys.argv[2], sys.argv[3]
with QM724(["--tcp", target], ctl=ctl) as rig:
    assert rig.machine == "72400001", rig.machine
    for value in (2.5, -1.25, 0.1):
        rig.output(1, "10V", abs(value))
        got = rig.read(7, "±10V")
        assert isinstance(got, float) and abs(got - abs(value)) < 1e-3, got
    rig.output(5, "开关(+24V)", "1000000000000011")
    assert rig.read(6, "开关(无源)") == "1000000000000011"
    rig.output(4, "RTD-Pt100", 100)
    readings = list(rig.stream(10, "RTD-Pt100 3线", seconds=0.3))
    assert readings and all(ch == 10 and abs(v - 100) < 0.01 for ch, v in readings), readings[:3]
    assert rig.net_get()["mask"] == "255.255.255.0"
    assert 15 < rig.comp(1) < 35
    try:
        rig.read(15, "±10V")
        raise SystemExit("a read of an empty channel succeeded")
    except QM724Error as e:
        assert e.exit == 2 and "no module" in str(e), e
    assert rig.read(7, "±10V") > 0  # the batch goes on after a failed line
    # A value outside its range is a usage error, and nothing is sent.
    rig.output(1, "10V", 2.5)
    try:
        rig.output(1, "10V", 12)
        raise SystemExit("a value outside its range was taken")
    except QM724Error as e:
        assert e.exit == 2 and "outside range" in str(e), e
    assert abs(rig.read(7, "±10V") - 2.5) < 1e-2
code = rig.close()
assert code == 2, code  # the failed line shows in the exit code
print("all good")
