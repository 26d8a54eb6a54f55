"""The simulated quorlinku.dll alone, called by busprobe.exe under Wine: what
it serves, what it traces, how it reports a bad machine file, and how its
test hook holds one access.

    python3 -m quorlink_e2e.library_contract    (exit status 0 when all held)
"""

import subprocess
import sys
import time

from .paths import Scratch, windows_bin
from .wine import Screen, prepared_prefix

TWO_DEVICES = """\
00:02.0 first
00: 86 80 c0 29 00 00 00 00
10: 08 10 00 e0 ff ff ff ff
ff0: 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10

0001:00:03.0 another domain: never served
00: 11 11 11 11

00:03.0 replaced below
00: 22 22 22 22

00:03.0 the later one counts
00: 33 33 33 33
"""

# (name, machine text or None, calls, expected stdout lines, expected trace
#  lines, a text the library's note must hold or None)
CASES = [
    ("reads little-endian words and single bytes",
     TWO_DEVICES, "in32 0 2 0 0 in8 0 2 0 0x11 in32 0 2 0 0x12",
     ["29c08086", "5a 10 5a", "ffffe000"],
     ["in32 00:02.0 000 = 29c08086", "in8 00:02.0 011 = 10", "in32 00:02.0 012 = ffffe000"], None),
    ("bytes past 0xfff and on bus 256 read all ones",
     TWO_DEVICES, "in32 0 2 0 0xffe in32 0 2 0 0x1000 in32 256 2 0 0",
     ["ffff100f", "ffffffff", "ffffffff"],
     ["in32 00:02.0 ffe = ffff100f", "in32 00:02.0 1000 = ffffffff",
      "in32 100:02.0 000 = ffffffff"], None),
    ("another domain is ignored, a repeated address replaces",
     TWO_DEVICES, "in32 0 3 0 0", ["33333333"], ["in32 00:03.0 000 = 33333333"], None),
    ("a config write changes what later reads see; an empty slot ignores it",
     TWO_DEVICES, "out32 0 2 0 0x0c 0x00004001 in32 0 2 0 0x0c out32 0 9 0 0 0 in32 0 9 0 0",
     ["00004001", "ffffffff"],
     ["out32 00:02.0 00c = 00004001", "in32 00:02.0 00c = 00004001",
      "out32 00:09.0 000 = 00000000", "in32 00:09.0 000 = ffffffff"], None),
    ("a memory write is traced",
     TWO_DEVICES, "mem32 0xe0001030 0", [], ["mem32 e0001030 = 00000000"], None),
    ("no machine file named: an empty machine, no note",
     None, "in32 0 0 0 0", ["ffffffff"], ["in32 00:00.0 000 = ffffffff"], None),
    ("a malformed data line: one note naming the file and the line, an empty machine",
     "00:02.0 x\n00: 86 80\n10: 8 10\n", "in32 0 2 0 0", ["ffffffff"],
     ["in32 00:02.0 000 = ffffffff"], "machine.lspci: line 3"),
    ("a file that cannot be read: one note naming it, an empty machine",
     "(missing)", "in32 0 2 0 0", ["ffffffff"], ["in32 00:02.0 000 = ffffffff"],
     "nowhere.lspci"),
]


# (hold, calls, index of the call that is held or None, expected trace).
# Each held call follows one of another kind, or at another place, that
# must pass; a second call of the held access passes too.
HOLDS = [
    ("in32 00:02.0 000", "in8 0 2 0 0 in32 0 2 0 0 in32 0 2 0 0", 1,
     ["in8 00:02.0 000 = 86", "in32 00:02.0 000 = 29c08086", "in32 00:02.0 000 = 29c08086"]),
    ("in8 00:02.0 011", "in32 0 2 0 0x11 in8 0 2 0 0x11", 1,
     ["in32 00:02.0 011 = ffe00010", "in8 00:02.0 011 = 10"]),
    ("out32 00:02.0 00c", "in32 0 2 0 0x0c out32 0 2 0 0x0c 0x4001", 1,
     ["in32 00:02.0 00c = ffffffff", "out32 00:02.0 00c = 00004001"]),
    ("mem32 e0001030", "mem32 0xe0001034 0 mem32 0xe0001030 0", 1,
     ["mem32 e0001034 = 00000000", "mem32 e0001030 = 00000000"]),
    ("in32 00:09.0 000", "in32 0 2 0 0", None, ["in32 00:02.0 000 = 29c08086"]),
]


def _probe_lines(data: bytes):
    text = data.decode("latin-1")
    return [line.strip() for line in text.replace("\r\n", "\n").split("\n") if line.strip()]


def _trace(prefix):
    trace_file = prefix.drive_c / "trace.txt"
    raw = trace_file.read_bytes().decode("latin-1") if trace_file.exists() else ""
    return [line for line in raw.split("\n") if line]


def check_cases(prefix, probe) -> int:
    failures = 0
    for name, text, calls, out, trace, note in CASES:
        machine = prefix.drive_c / "machine.lspci"
        (prefix.drive_c / "trace.txt").unlink(missing_ok=True)
        env = {"QUORLINKU_TRACE": "C:\\trace.txt"}
        if text == "(missing)":
            env["QUORLINKU_MACHINE"] = "C:\\nowhere.lspci"
        elif text is not None:
            machine.write_text(text)
            env["QUORLINKU_MACHINE"] = "C:\\machine.lspci"
        done = prefix.run([probe, *calls.split()], extra_env=env, check=False)
        got_out = _probe_lines(done.stdout)
        lines = _trace(prefix)
        notes = [l for l in lines if l.startswith("quorlinku:")]
        accesses = [l for l in lines if not l.startswith("quorlinku:")]
        problems = []
        if done.returncode != 0:
            problems.append(f"busprobe exit {done.returncode}: {done.stderr.decode()}")
        if got_out != out:
            problems.append(f"values {got_out}, expected {out}")
        if accesses != trace:
            problems.append(f"trace {accesses}, expected {trace}")
        if note is None and notes:
            problems.append(f"unexpected note {notes}")
        if note is not None:
            stderr = done.stderr.decode(errors="replace")
            if len(notes) != 1 or note not in notes[0]:
                problems.append(f"trace note {notes}, expected one holding {note!r}")
            if note not in stderr:
                problems.append(f"standard error {stderr!r} does not name {note!r}")
        failures += report(name, problems)
    return failures


HOLD_MS = 20000


def check_holds(prefix, probe, work) -> int:
    """The hook: while the held access waits, nothing of it is traced and the
    caller does not go on; once the file is gone, every call is served."""
    failures = 0
    hold_file = prefix.drive_c / "hold"
    (prefix.drive_c / "machine.lspci").write_text(TWO_DEVICES)
    for hold, calls, held, trace in HOLDS:
        name = f"hold at {hold}" if held is not None else f"hold at {hold}, never reached"
        (prefix.drive_c / "trace.txt").unlink(missing_ok=True)
        hold_file.unlink(missing_ok=True)
        env = {"QUORLINKU_TRACE": "C:\\trace.txt", "QUORLINKU_MACHINE": "C:\\machine.lspci",
               "QUORLINKU_HOLD": hold, "QUORLINKU_HOLD_FILE": "C:\\hold"}
        problems = []
        with open(work / "probe.out", "wb") as out, open(work / "probe.err", "wb") as err:
            probe_run = prefix.start([probe, *calls.split()], extra_env=env,
                                     stdin=subprocess.DEVNULL, stdout=out, stderr=err)
            try:
                if held is not None:
                    deadline = time.monotonic() + HOLD_MS / 1000
                    while not hold_file.exists() and time.monotonic() < deadline:
                        time.sleep(0.01)
                    if not hold_file.exists():
                        problems.append("the hold file never came")
                    if _trace(prefix) != trace[:held]:
                        problems.append(f"traced while held: {_trace(prefix)}, expected "
                                        f"{trace[:held]}")
                    if probe_run.poll() is not None:
                        problems.append(f"the caller went on while held (exit {probe_run.poll()})")
                    hold_file.unlink(missing_ok=True)
                code = probe_run.wait(HOLD_MS / 1000)
            except subprocess.TimeoutExpired:
                probe_run.kill()
                code = probe_run.wait(10)
                problems.append("busprobe never ended")
        if code != 0:
            problems.append(f"busprobe exit {code}: {(work / 'probe.err').read_bytes()!r}")
        if _trace(prefix) != trace:
            problems.append(f"trace {_trace(prefix)}, expected {trace}")
        if hold_file.exists():
            problems.append("the hold file was made again")
        failures += report(name, problems)
    return failures


def report(name, problems) -> int:
    for p in problems:
        print(f"FAIL {name}: {p}")
    if not problems:
        print(f"ok {name}")
    return int(bool(problems))


def main():
    probe = windows_bin() / "busprobe.exe"
    if not probe.is_file() or not (windows_bin() / "quorlinku.dll").is_file():
        print(f"FAIL: missing {probe} or quorlinku.dll: build the Windows tree first")
        return 1
    scratch = Scratch("library_contract")
    with prepared_prefix(scratch.path / "prefix", Screen.NONE) as prefix:
        failures = check_cases(prefix, probe) + check_holds(prefix, probe, scratch.path)
    print(f"library_contract: {scratch.finish(held=not failures)}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
