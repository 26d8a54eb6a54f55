#!/usr/bin/env python3
"""Times the Windows program under Wine against Wine's own start.

The whole run on four machines: the run example (a bridge at 0:14, one
controller: 64 slots), two Quorlink bridges (96 slots), the demo machine
(about 200) and the large tree of the native walk benchmark written as a
machine file (255 buses, 8,160 slots). "Own time" is the wall time minus
the pauses the run is told to make (300 ms, 200 ms per Quorlink bridge the
walk reports, 250 ms per tuned controller, counted from the run's own log);
the floor is trivial.exe started the same way in the same prefix. Beside
it stands a second floor, window_floor.exe: the same imports and the same
window made from the program's own template, painted and closed, so that
what the run adds to the mere making of its window shows apart from what
any window costs under Wine. Then the exe's size and the peak resident set
of each process beside the trivial program's.

    python3 bench/wine_timing.py [--runs N] [--tree-runs N] [--only NAME ...]
                                 [--build LABEL=DIR ...]

Each machine is timed in rounds: trivial.exe, then every build once, so
that each ratio comes from starts taken side by side; the figures are
medians. --build times other builds of the program (a folder holding
QuorlinkOptimizer.exe and quorlinku.dll) beside each other, for A/B
comparisons; without it, the Windows tree's bin/ is timed.

Uses the end-to-end harness (tests/e2e) for the prefix and the display.
"""

import argparse
import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "tests" / "e2e"))

from quorlink_e2e import logfile  # noqa: E402
from quorlink_e2e.machine import controller, machine_text, quorlink_bridge  # noqa: E402
from quorlink_e2e.paths import FIXTURES, build_root, windows_bin  # noqa: E402
from quorlink_e2e.registry import Settings  # noqa: E402
from quorlink_e2e.runner import PROGRAM  # noqa: E402
from quorlink_e2e.wine import prepared_prefix  # noqa: E402

TRIVIAL = "trivial.exe"
WINDOW_FLOOR = "window_floor.exe"
LIBRARY = "quorlinku.dll"
QUORLINK = 0x6A523B7D
EXE_SIZE_TARGET = 512 * 1024
RSS_TARGET = 1.5  # peak resident set, times the trivial program's


def config_lines(space: bytes):
    for offset in range(0, len(space), 16):
        row = " ".join(f"{b:02x}" for b in space[offset:offset + 16])
        yield f"{offset:02x}: {row}"


def device(bus, slot, ident, header=0x00, secondary=0, bar0=0, word40=0, word0c=0):
    space = bytearray(0x50)
    space[0:4] = ident.to_bytes(4, "little")
    space[0x0C:0x10] = word0c.to_bytes(4, "little")
    space[0x0E] = header
    space[0x10:0x14] = bar0.to_bytes(4, "little")
    space[0x19] = secondary
    space[0x40:0x44] = word40.to_bytes(4, "little")
    return [f"{bus:02x}:{slot:02x}.0 device", *config_lines(bytes(space)), ""]


def large_tree():
    """The machine and the per-device keys of bench/large_tree.cpp."""
    lines, keys = ["# The large tree of the walk benchmark."], {f"{QUORLINK:08X}": {"isTesk": 0}}
    bridges, buses, controllers = 0, 255, 0
    for k in range(buses):
        if 2 * k + 1 < buses:
            lines += device(k, 0, QUORLINK, 0x01, 2 * k + 1)
            bridges += 1
        if 2 * k + 2 < buses:
            lines += device(k, 1, 0x0B011111, 0x01, 2 * k + 2)
            bridges += 1
    for i in range(2000 - bridges):
        bus, slot = i % buses, 2 + i // buses
        controller = i % 35 == 1 and controllers < 50
        ident = ((0x1000 + i) << 16 | 0x3B7D) if controller else ((0x2000 + i) << 16 | 0x1111)
        if controller:
            lines += device(bus, slot, ident, bar0=0xE0000000 + (i << 12), word40=0x80,
                            word0c=0x4008)
            controllers += 1
        else:
            lines += device(bus, slot, ident)
        if controller or i % 12 == 0:
            values = {"doCompatibilityCheck": 0}
            if controller:
                values.update(isTesk=2, doCacheLine=1, doSTOCR=1)
            keys[f"{ident & 0xFFFFFFFF:08X}"] = values
    return "\n".join(lines) + "\n", keys


# Targets of own time over the floor; None: measured, no target.
MACHINES = [
    ("run example", 1.3),
    ("two bridges", None),
    ("demo machine", 1.5),
    ("large tree", 3.0),
]


def machine_files(work: Path):
    """{name: (machine file, per-device keys)}."""
    tree_text, tree_keys = large_tree()
    (work / "large_tree.lspci").write_text(tree_text)
    (work / "two_bridges.lspci").write_text(machine_text(
        [quorlink_bridge(0, 3, 1, revision=0x02), quorlink_bridge(0, 14, 2), controller(2, 0)],
        "Two Quorlink bridges, the second of revision 2, a controller behind it."))
    return {"run example": (FIXTURES / "machines" / "run_example.lspci", {}),
            "two bridges": (work / "two_bridges.lspci", {}),
            "demo machine": (FIXTURES / "machines" / "demo.lspci", {}),
            "large tree": (work / "large_tree.lspci", tree_keys)}


def run_once(prefix, exe, env, cwd, bound_s=900):
    """(wall seconds, peak resident KiB) of one start of exe to its end."""
    start = time.monotonic()
    program = prefix.start([exe], cwd=cwd, extra_env=env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    while True:
        pid, status, usage = os.wait4(program.pid, os.WNOHANG)
        if pid:
            break
        if time.monotonic() - start > bound_s:
            program.kill()
            raise RuntimeError(f"{exe.name} did not end within {bound_s} s")
        time.sleep(0.002)
    wall = time.monotonic() - start
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        raise RuntimeError(f"{exe} ended with exit code {code}")
    return wall, usage.ru_maxrss


def mandated_pauses_ms(log: bytes) -> int:
    texts, _ = logfile.parse(log)
    bridges = sum(t.startswith("Quorlink Interface found at") for t in texts)
    tuned = sum(t.strip().startswith("Optimized TESK device") for t in texts)
    return 300 + 200 * bridges + 250 * tuned


def parse_builds(given):
    builds = []
    for option in given or [f"build={windows_bin()}"]:
        label, _, folder = option.rpartition("=")
        folder = Path(folder).resolve()
        builds.append((label or folder.name, folder))
    return builds


def load_average() -> str:
    try:
        return " ".join(Path("/proc/loadavg").read_text().split()[:3])
    except OSError:
        return "unknown"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5, help="rounds on each short machine")
    parser.add_argument("--tree-runs", type=int, default=3, help="rounds on the large tree")
    parser.add_argument("--only", nargs="+", choices=[name for name, _ in MACHINES],
                        help="time only these machines")
    parser.add_argument("--build", action="append", metavar="LABEL=DIR",
                        help="a folder with the program and the library; repeat for A/B")
    args = parser.parse_args()
    builds = parse_builds(args.build)
    floor_exe = windows_bin() / TRIVIAL
    window_exe = windows_bin() / WINDOW_FLOOR
    for _, folder in builds:
        for needed in (folder / PROGRAM, folder / LIBRARY, floor_exe, window_exe):
            if not needed.is_file():
                print(f"wine timing: {needed} is missing; build the Windows tree",
                      file=sys.stderr)
                return 1

    work = build_root() / "bench-wine"
    work.mkdir(parents=True, exist_ok=True)
    files = machine_files(work)
    chosen = [(name, target) for name, target in MACHINES if not args.only or name in args.only]

    rows = []  # (machine, target, build, wall, pauses, floor, window floor, rss, floor rss)
    load_before = load_average()
    with prepared_prefix(work / "prefix") as prefix:
        cwd = prefix.drive_c
        log_dir = prefix.drive_c / "quorlink"
        log_dir.mkdir(exist_ok=True)
        for name, target in chosen:
            machine, keys = files[name]
            prefix.import_reg(Settings(base={"InstallDir": prefix.windows_path(log_dir)},
                                       devices=keys).reg_text())
            env = {"QUORLINKU_MACHINE": prefix.windows_path(machine)}
            rounds = args.tree_runs if name == "large tree" else args.runs
            floor, window, runs = [], [], {label: [] for label, _ in builds}
            pauses = {}
            for _ in range(rounds):
                floor.append(run_once(prefix, floor_exe, {}, cwd))
                window.append(run_once(prefix, window_exe, {}, cwd))
                for label, folder in builds:
                    runs[label].append(run_once(prefix, folder / PROGRAM, env, cwd))
                    log = (log_dir / "quorlink.log").read_bytes()
                    pauses[label] = mandated_pauses_ms(log) / 1000
            floor_wall = statistics.median(w for w, _ in floor)
            window_wall = statistics.median(w for w, _ in window)
            floor_rss = max(r for _, r in floor)
            for label, _ in builds:
                wall = statistics.median(w for w, _ in runs[label])
                rss = max(r for _, r in runs[label])
                rows.append((name, target, label, wall, pauses[label], floor_wall, window_wall,
                             rss, floor_rss))

    print(f"\nwine: medians of {args.runs} rounds ({args.tree_runs} on the large tree); floor = "
          f"{TRIVIAL} started in the same rounds; load average {load_before} before, "
          f"{load_average()} after, {os.cpu_count()} cores")
    print(f"{'run':<14} {'build':<10} {'wall':>9} {'pauses':>9} {'own':>9} {'floor':>8} "
          f"{'ratio':>7} {'target':>7} {'window':>8} {'ratio':>7} {'peak RSS':>9} {'x floor':>8}")
    for name, target, label, wall, pauses, floor, window, rss, floor_rss in rows:
        own = wall - pauses
        goal = f"{target:.1f}x" if target else "-"
        print(f"{name:<14} {label:<10} {wall * 1000:7.0f}ms {pauses * 1000:7.0f}ms "
              f"{own * 1000:7.0f}ms {floor * 1000:6.0f}ms {own / floor:6.2f}x {goal:>7} "
              f"{window * 1000:6.0f}ms {own / window:6.2f}x "
              f"{rss / 1024:6.1f}MiB {rss / floor_rss:7.2f}x")
    print(f"floor: {TRIVIAL}; window: {WINDOW_FLOOR}, the same window made, painted and closed")
    print(f"peak RSS target: within {RSS_TARGET}x of {TRIVIAL}'s")
    for label, folder in builds:
        size = (folder / PROGRAM).stat().st_size
        print(f"{PROGRAM} ({label}) size: {size / 1024:.0f} KiB "
              f"(target at most {EXE_SIZE_TARGET // 1024} KiB)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
