#!/usr/bin/env python3
"""Times the Windows program under Wine against Wine's own start.

The whole run on the demo machine and on the large tree (the tree of the
native walk benchmark, written as a machine file), wall time minus the
pauses the run is told to make (300 ms, 200 ms per Quorlink bridge the walk
reports, 250 ms per tuned controller, counted from the run's own log),
beside trivial.exe started the same way in the same prefix; then the exe's
size and the peak resident set of each process.

    python3 bench/wine_timing.py [--runs N] [--tree-runs N]

Uses the end-to-end harness (tests/e2e) for the prefix and the display.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "tests" / "e2e"))

from quorlink_e2e import display, logfile  # noqa: E402
from quorlink_e2e.paths import FIXTURES, build_root, windows_bin  # noqa: E402
from quorlink_e2e.registry import Settings  # noqa: E402
from quorlink_e2e.runner import PROGRAM, template  # noqa: E402

TRIVIAL = "trivial.exe"
QUORLINK = 0x6A523B7D
EXE_SIZE_TARGET = 512 * 1024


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
    program.returncode = os.waitstatus_to_exitcode(status)
    return wall, usage.ru_maxrss


def mandated_pauses_ms(log: bytes) -> int:
    texts, _ = logfile.parse(log)
    bridges = sum(t.startswith("Quorlink Interface found at") for t in texts)
    tuned = sum(t.strip().startswith("Optimized TESK device") for t in texts)
    return 300 + 200 * bridges + 250 * tuned


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5, help="starts of each short run")
    parser.add_argument("--tree-runs", type=int, default=1,
                        help="starts on the large tree (each pauses some 38 s by itself)")
    args = parser.parse_args()
    bin_dir = windows_bin()
    for needed in (PROGRAM, TRIVIAL, "quorlinku.dll"):
        if not (bin_dir / needed).is_file():
            print(f"wine timing: {bin_dir / needed} is missing; build the Windows tree",
                  file=sys.stderr)
            return 1

    work = build_root() / "bench-wine"
    work.mkdir(parents=True, exist_ok=True)
    tree_text, tree_keys = large_tree()
    (work / "large_tree.lspci").write_text(tree_text)
    machines = [("demo machine", FIXTURES / "machines" / "demo.lspci", {}, args.runs),
                ("large tree", work / "large_tree.lspci", tree_keys, args.tree_runs)]

    rows = []
    with display.Xvfb() as screen:
        prefix = template().ensure().copy_to(work / "prefix", screen.name)
        try:
            prefix.start_server()
            cwd = prefix.drive_c
            log_dir = prefix.drive_c / "quorlink"
            log_dir.mkdir(exist_ok=True)
            trivial = [run_once(prefix, bin_dir / TRIVIAL, {}, cwd) for _ in range(args.runs)]
            floor = statistics.median(w for w, _ in trivial)
            for name, machine, keys, starts in machines:
                prefix.import_reg(Settings(base={"InstallDir": prefix.windows_path(log_dir)},
                                           devices=keys).reg_text())
                env = {"QUORLINKU_MACHINE": prefix.windows_path(machine)}
                runs = [run_once(prefix, bin_dir / PROGRAM, env, cwd) for _ in range(starts)]
                pauses = mandated_pauses_ms((log_dir / "quorlink.log").read_bytes()) / 1000
                wall = statistics.median(w for w, _ in runs)
                rows.append((name, wall, pauses, max(r for _, r in runs)))
        finally:
            prefix.stop_server()

    trivial_rss = max(r for _, r in trivial)
    print(f"\nwine: medians of {args.runs} starts ({args.tree_runs} on the large tree); "
          f"floor = {TRIVIAL} started the same way in the same prefix")
    print(f"{'run':<26} {'wall':>9} {'pauses':>9} {'own':>9} {'floor':>9} {'ratio':>7} target")
    for name, wall, pauses, _ in rows:
        own = wall - pauses
        print(f"{name:<26} {wall * 1000:7.0f}ms {pauses * 1000:7.0f}ms {own * 1000:7.0f}ms "
              f"{floor * 1000:7.0f}ms {own / floor:6.2f}x   1.1x")
    size = (bin_dir / PROGRAM).stat().st_size
    print(f"{PROGRAM} size: {size / 1024:.0f} KiB (target at most {EXE_SIZE_TARGET // 1024} KiB)")
    for name, _, _, rss in rows:
        print(f"peak resident set, {name}: {rss / 1024:.1f} MiB "
              f"(trivial.exe {trivial_rss / 1024:.1f} MiB, {(rss - trivial_rss) / 1024:+.1f} MiB)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
