"""Drive a QM724 instrument from Python, through ``qm724ctl --json batch`` or a running
``qm724ctl serve``.

One connection and one handshake for the whole session; every method sends one line and
returns the result as Python values. Standard library only.

    from qm724 import QM724

    with QM724(["--tcp", "192.168.1.225"]) as rig:      # starts qm724ctl batch
        rig.output(1, "10V", 2.5)
        print(rig.read(7, "±10V"))              # 2.5
        for channel, value in rig.stream(7, "±10V", seconds=2):
            print(channel, value)

    with QM724(scpi="localhost:5025") as rig:           # talks to a running qm724ctl serve
        rig.output(1, "10V", 2.5)                         # the same methods, the same values
        print(rig.query("MEAS:VOLT? (@7)"))               # and any SCPI line

A value outside its range raises QM724Error with exit 2 in both modes, and nothing is sent.
"""

import json
import shlex
import socket
import subprocess
import time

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

    def __init__(self, connection=None, ctl="qm724ctl", trace=False, scpi=None, timeout=10.0):
        self._scpi = None
        if scpi is not None:
            self._scpi = _ScpiLink(scpi, timeout)
            self.machine = self._scpi.query("*IDN?").split(",")[2]
            return
        if connection is None:
            raise QM724Error("give the connection (e.g. [\"--sim\"]) or scpi=\"host:port\"", 2)
        args = [ctl] + list(connection) + (["--trace"] if trace else []) + ["--json", "batch"]
        self._proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                      encoding="utf-8", bufsize=1)
        self._line = 0
        connected = self._result(0)
        self.machine = connected.get("machine")

    # -- commands -----------------------------------------------------------------------------
    def info(self):
        """The machine number and the fitted channels with their ranges (a dict)."""
        if self._scpi:
            types = [int(t) for t in self._scpi.query("SYST:MOD?").split(",")]
            return {"machine": self.machine,
                    "channels": [{"channel": n, "module": t} for n, t in enumerate(types, 1) if t]}
        return self.command("info")

    def query(self, line):
        """SCPI mode: one query line, its answer as text (QM724Error when it failed)."""
        return self._need_scpi().query(line)

    def write(self, line):
        """SCPI mode: one command line (QM724Error when it failed)."""
        self._need_scpi().write(line)

    def output(self, channel, range, value, volts=None, pulses=None):
        """Outputs a number, or a 16-character switch pattern on a switch output."""
        if self._scpi:
            pulse = []
            if volts is not None:
                pulse.append("PULS:VOLT %s" % float(volts))
            if pulses is not None:
                pulse.append("PULS:COUN %d" % int(pulses))
            if isinstance(value, str) and len(value) == 16 and set(value) <= {"0", "1"}:
                what = 'PATT "%s"' % value
            else:
                what = "LEV %r" % float(value)
            self._scpi.write("SOUR%d:%s" % (int(channel), ";".join(pulse + ["RANG %s" % _quoted(range), what])))
            return {"channel": int(channel), "range": range, "value": value}
        words = ["output", channel, range, value]
        if volts is not None:
            words += ["--volts", volts]
        if pulses is not None:
            words += ["--pulses", pulses]
        return self.command(*words)

    def read(self, channel, range):
        """One reading: a float, or the 16-character switch text of a switch input."""
        if self._scpi:
            answer = self._scpi.query("MEAS? %s,(@%d)" % (_quoted(range), int(channel)))
            if answer.startswith('"'):
                return answer.strip('"')
            return float(answer) / self._scpi.factor(int(channel), range)
        r = self.command("read", channel, range)
        return r["switches"] if "switches" in r else r["value"]

    def set_range(self, channel, range):
        if self._scpi:
            kind = self._scpi.query("SYST:MOD:KIND? (@%d)" % int(channel))
            node = "SOUR" if kind in ("OUTP", "SOUT") else "SENS"
            self._scpi.write("%s%d:RANG %s" % (node, int(channel), _quoted(range)))
            return {"channel": int(channel), "range": range}
        return self.command("range", channel, range)

    def rate(self, channel, range, per_second):
        if self._scpi:
            self._scpi.write("SENS%d:RANG %s;RATE %s" % (int(channel), _quoted(range), per_second))
            return {"channel": int(channel), "range": range, "rate": per_second}
        return self.command("rate", channel, range, per_second)

    def comp(self, channel):
        """The compensation temperature of an output channel in °C."""
        if self._scpi:
            return float(self._scpi.query("SOUR%d:COMP?" % int(channel)))
        return self.command("comp", channel)["celsius"]

    def net_get(self):
        """{"ip": ..., "gateway": ..., "mask": ...}"""
        if self._scpi:
            ip, gateway, mask = (f.strip('"') for f in self._scpi.query("SYST:COMM:LAN?").split(","))
            return {"ip": ip, "gateway": gateway, "mask": mask}
        r = self.command("net", "get")
        return {k: r[k] for k in ("ip", "gateway", "mask")}

    def net_set(self, ip, gateway, mask):
        if self._scpi:
            self._scpi.write("SYST:COMM:LAN %s,%s,%s" % (_quoted(ip), _quoted(gateway), _quoted(mask)))
            return {"ip": ip, "gateway": gateway, "mask": mask}
        return self.command("net", "set", ip, gateway, mask)

    def reconnect(self):
        if self._scpi:
            raise QM724Error("the server keeps its own link to the instrument", 2)
        return self.command("reconnect")

    def stream(self, *channels_and_ranges, seconds, log=None):
        """Continuous reading: yields (channel, value) as readings arrive, for `seconds`.

        stream(7, "±10V", 8, "±1V", seconds=2). A switch input yields its switch text. Read the
        iterator to its end before the next command; QM724Error at the end if the run failed.
        """
        if self._scpi:
            yield from self._scpi_stream(channels_and_ranges, seconds)
            return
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
        """Any command line as words; returns its JSON result as a dict (batch mode)."""
        if self._scpi:
            raise QM724Error("command() is for batch mode: use query() or write() over SCPI", 2)
        return self._result(self._send(words))

    def _need_scpi(self):
        if not self._scpi:
            raise QM724Error("query() and write() need scpi=\"host:port\"", 2)
        return self._scpi

    def _scpi_stream(self, channels_and_ranges, seconds):
        pairs = list(zip(channels_and_ranges[0::2], channels_and_ranges[1::2]))
        link = self._scpi
        for channel, name in pairs:
            link.write("CONF %s,(@%d)" % (_quoted(name), int(channel)))
        factors = {int(c): link.factor(int(c), r) for c, r in pairs}
        link.write("INIT (@%s)" % ",".join(str(int(c)) for c, _ in pairs))
        end = time.monotonic() + float(seconds)
        try:
            while True:
                last = time.monotonic() >= end
                if last:
                    link.write("ABOR")
                fields = _fields(link.query("FETC:BUFF?"))
                for i in range(2, len(fields), 3):
                    channel, value = int(fields[i]), fields[i + 2]
                    if value.startswith('"'):
                        yield channel, value.strip('"')
                    else:
                        yield channel, float(value) / factors[channel]
                if last:
                    return
                time.sleep(0.05)
        finally:
            if time.monotonic() < end:
                link.write("ABOR")

    # -- the process --------------------------------------------------------------------------
    def close(self):
        """Ends the batch (returns qm724ctl's exit code), or the SCPI connection (returns 0)."""
        if self._scpi:
            self._scpi.close()
            return 0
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


def _quoted(text):
    return '"%s"' % str(text).replace('"', '""')


def _fields(answer, separator=","):
    """An answer cut at the separators outside quoted strings."""
    out, field, quoted = [], "", False
    for ch in answer:
        if ch == '"':
            quoted = not quoted
        if ch == separator and not quoted:
            out.append(field)
            field = ""
        else:
            field += ch
    out.append(field)
    return out


class _ScpiLink:
    """One connection to a running ``qm724ctl serve``; every line ends with SYSTem:ERRor? so
    that a failed command is known at once."""

    def __init__(self, address, timeout):
        host, _, port = str(address).rpartition(":")
        host = host.strip("[]") or "localhost"
        try:
            self._sock = socket.create_connection((host, int(port)), timeout=timeout)
        except (OSError, ValueError) as e:
            raise QM724Error("cannot reach the SCPI server at %s: %s" % (address, e)) from None
        self._file = self._sock.makefile("rwb")
        self._factors = {}
        # Range names as the catalog has them ("±10V"), as the batch mode takes them.
        self.write('SYST:LANG "UTF8"')

    def _line(self, text):
        # Two lines, each answered by exactly one line: "*OPC?" first makes the command line
        # answer even when it holds no query or stops at a syntax error; the second gives its
        # error, and puts the catalog's names back after a *RST.
        try:
            self._file.write(b"*CLS;*OPC?;" + text.encode("utf-8") + b"\n")
            self._file.write(b'SYST:LANG "UTF8";:SYST:ERR?\n')
            self._file.flush()
            answer = self._file.readline()
            error = self._file.readline()
        except OSError as e:
            raise QM724Error("the SCPI server did not answer: %s" % e) from None
        if not answer or not error:
            raise QM724Error("the SCPI server closed the connection")
        error = error.decode("utf-8").rstrip("\r\n")
        code = int(error.split(",", 1)[0])
        if code != 0:
            # Command and execution errors are the caller's (usage, exit 2); the instrument's
            # own troubles (201 and up) are the link's (exit 1).
            raise QM724Error("%s (%s)" % (error, text), 2 if -300 < code < 0 else 1)
        return answer.decode("utf-8").rstrip("\r\n")[len("1;"):]

    def write(self, text):
        self._line(text)

    def query(self, text):
        return self._line(text)

    def factor(self, channel, range):
        """The factor from the range's own unit to base units (mV: 0.001)."""
        key = (channel, range)
        if key not in self._factors:
            unit = _fields(self.query("SYST:RANG:INFO? (@%d),%s" % (channel, _quoted(range))))[3].strip('"')
            self._factors[key] = 1e-3 if unit in ("mV", "mA") else 1.0
        return self._factors[key]

    def close(self):
        try:
            self._file.close()
            self._sock.close()
        except OSError:
            pass
