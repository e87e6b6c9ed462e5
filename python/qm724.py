"""Drive a QM724 instrument from Python through ``qm724ctl --json batch``.

One connection and one handshake for the whole session; every method sends one line to the
batch and returns the result as Python values. Standard library only.

    from qm724 import QM724

    with QM724(["--tcp", "192.168.1.225"]) as rig:
        rig.output(1, "10V", 2.5)
        print(rig.read(7, "±10V"))              # 2.5
        for channel, value in rig.stream(7, "±10V", seconds=2):
            print(channel, value)
"""

import json
import shlex
import subprocess

__all__ = ["QM724", "QM724Error"]


class QM724Error(Exception):
    """A command failed. ``exit`` is 1 for the link or the instrument, 2 for a usage error."""

    def __init__(self, message, exit=1, result=None):
        super().__init__(message)
        self.exit = exit
        self.result = result or {}


class QM724:
    """A running ``qm724ctl CONNECTION --json batch``.

    connection: the connection options as a list, e.g. ["--tcp", "192.168.1.225:8080"],
    ["--serial", "/dev/ttyUSB0"], ["--usb"] or ["--sim"]. ctl: the qm724ctl program.
    Raises QM724Error when the handshake fails.
    """

    def __init__(self, connection, ctl="qm724ctl", trace=False):
        args = [ctl] + list(connection) + (["--trace"] if trace else []) + ["--json", "batch"]
        self._proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                      encoding="utf-8", bufsize=1)
        self._line = 0
        connected = self._result(0)
        self.machine = connected.get("machine")

    # -- commands -----------------------------------------------------------------------------
    def info(self):
        """The machine number and the fitted channels with their ranges (a dict)."""
        return self.command("info")

    def output(self, channel, range, value, volts=None, pulses=None):
        """Outputs a number, or a 16-character switch pattern on a switch output."""
        words = ["output", channel, range, value]
        if volts is not None:
            words += ["--volts", volts]
        if pulses is not None:
            words += ["--pulses", pulses]
        return self.command(*words)

    def read(self, channel, range):
        """One reading: a float, or the 16-character switch text of a switch input."""
        r = self.command("read", channel, range)
        return r["switches"] if "switches" in r else r["value"]

    def set_range(self, channel, range):
        return self.command("range", channel, range)

    def rate(self, channel, range, per_second):
        return self.command("rate", channel, range, per_second)

    def comp(self, channel):
        """The compensation temperature of an output channel in °C."""
        return self.command("comp", channel)["celsius"]

    def net_get(self):
        """{"ip": ..., "gateway": ..., "mask": ...}"""
        r = self.command("net", "get")
        return {k: r[k] for k in ("ip", "gateway", "mask")}

    def net_set(self, ip, gateway, mask):
        return self.command("net", "set", ip, gateway, mask)

    def reconnect(self):
        return self.command("reconnect")

    def stream(self, *channels_and_ranges, seconds, log=None):
        """Continuous reading: yields (channel, value) as readings arrive, for `seconds`.

        stream(7, "±10V", 8, "±1V", seconds=2). A switch input yields its switch text. Read the
        iterator to its end before the next command; QM724Error at the end if the run failed.
        """
        words = ["stream", *channels_and_ranges, "--seconds", seconds]
        if log is not None:
            words += ["--log", log]
        line = self._send(words)
        while True:
            obj = self._next_object()
            if obj.get("reading") and obj.get("line") == line:
                yield obj["channel"], obj.get("switches", obj.get("value"))
                continue
            self._check(obj, line)
            return

    def command(self, *words):
        """Any command line as words; returns its JSON result as a dict."""
        return self._result(self._send(words))

    # -- the process --------------------------------------------------------------------------
    def close(self):
        """Ends the batch; returns qm724ctl's exit code."""
        if self._proc.stdin and not self._proc.stdin.closed:
            self._proc.stdin.close()
        code = self._proc.wait()
        self._proc.stdout.close()
        return code

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def _send(self, words):
        if self._proc.poll() is not None:
            raise QM724Error("qm724ctl has ended (exit code %d)" % self._proc.returncode)
        self._line += 1
        self._proc.stdin.write(" ".join(shlex.quote(str(w)) for w in words) + "\n")
        self._proc.stdin.flush()
        return self._line

    def _next_object(self):
        text = self._proc.stdout.readline()
        if not text:
            raise QM724Error("qm724ctl ended without an answer (exit code %s)" % self._proc.wait())
        return json.loads(text)

    def _result(self, line):
        while True:
            obj = self._next_object()
            if obj.get("line") == line and "ok" in obj:
                return self._check(obj, line)

    @staticmethod
    def _check(obj, line):
        if obj.get("line") != line:
            raise QM724Error("answer for line %s while waiting for line %s" % (obj.get("line"), line))
        if not obj.get("ok"):
            raise QM724Error(obj.get("error", "failed"), obj.get("exit", 1), obj)
        return obj
