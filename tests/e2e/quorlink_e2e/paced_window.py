"""The progress window painted at its frame rate, seen from outside.

The bar moves at every slot but is painted at most once a frame; what the
user sees must never be a stale frame where it matters, and the window must
still answer at once. Two cases, each a run of the real program under Wine
held at one access by the simulated library (QUORLINKU_HOLD):

  warning_frame     a walk of 112 slots after the last status text ends at a
                    device marked incompatible: while the warning box is up,
                    the screen shows the bar at the stop's position (16 of
                    32) and the status text as it stood when it was painted
  cancel_long_walk  Cancel pressed in the middle of a long walk closes the
                    window at once: it is gone while the run goes on, long
                    before the walk's end, and the run still ends whole

    python3 -m quorlink_e2e.paced_window names | run NAME [--keep]
"""

import subprocess
import sys
import time
from pathlib import Path

from . import display, logfile
from .checks import WARNING_CAPTION
from .driver import UiDriver
from .machine import bridge, machine_text, plain, quorlink_bridge
from .paths import Scratch, windows_bin
from .registry import Settings
from .runner import (IDCANCEL, IDOK, PROGRAM, RUN_MS, WINDOW_MS, hold_file, let_go,
                     missing_binaries, wait_for_hold)
from .wine import prepared_prefix

BAR, STATUS = 1000, 1001
# How long the screen may take to show what the program painted.
PAINT_WAIT_S = 5.0

# warning_frame: the Quorlink bridge at 0:0 leads to bus 1, whose two
# ordinary bridges lead to the empty buses 2 and 3; on bus 0, device 16 is
# marked incompatible. From the bridge's status text to the stop the bar
# steps 32 + 1 + 32 + 1 + 30 (bus 1) + 1 + 15 (bus 0) = 112 times: 16 of 32.
MARKED = 0x1234ABCD
WARNING_MACHINE = machine_text(
    [quorlink_bridge(0, 0, 1), bridge(1, 0, 2), bridge(1, 1, 3),
     plain(0, 16, MARKED, "Device marked incompatible")],
    "A walk of 112 slots after the last status text, then a compatibility stop.")
WARNING_STOP_POSITION = 16
WARNING_STATUS = "Quorlink Interface found at PCI bus 0 device 0"
# Held where the walk enters bus 1: the status text painted, no step yet.
WARNING_HOLD = "in32 01:00.0 000"

# cancel_long_walk: bus 0 holds the Quorlink bridge 0:0 to bus 1, where eight
# ordinary bridges lead to the empty buses 2-9 (256 slots without a pause),
# then twelve more Quorlink bridges 0:1-0:12 to the empty buses 10-21, each
# followed by its 200 ms pause: some 2.4 s of walk after the stretch.
LATER_BRIDGES = 12
CANCEL_MACHINE = machine_text(
    [quorlink_bridge(0, 0, 1)] + [bridge(1, d, d + 2) for d in range(8)]
    + [quorlink_bridge(0, d, d + 9) for d in range(1, LATER_BRIDGES + 1)],
    "A long walk: 256 slots without a pause, then twelve bridges with their pauses.")
# Held in the middle of the stretch without pauses.
CANCEL_HOLD = "in32 05:00.0 000"
# The window must be gone before the walk reaches the bus behind the third of
# the later bridges: two pauses (400 ms) after the stretch at the least.
CANCEL_TOO_LATE = "in32 0c:00.0 000"


def _start(prefix, machine: str, hold: str, settings: Settings):
    drive = prefix.drive_c
    for folder in ("quorlink", "run", "scenario"):
        (drive / folder).mkdir(exist_ok=True)
    prefix.import_reg(settings.reg_text())
    machine_file = drive / "scenario" / "machine.lspci"
    machine_file.write_text(machine, encoding="latin-1")
    trace = drive / "scenario" / "trace.txt"
    trace.unlink(missing_ok=True)
    (drive / "quorlink" / "quorlink.log").unlink(missing_ok=True)
    hold_file(prefix).unlink(missing_ok=True)
    env = {"QUORLINKU_MACHINE": prefix.windows_path(machine_file),
           "QUORLINKU_TRACE": prefix.windows_path(trace),
           "QUORLINKU_HOLD": hold,
           "QUORLINKU_HOLD_FILE": prefix.windows_path(hold_file(prefix))}
    program = prefix.start([windows_bin() / PROGRAM], cwd=drive / "run", extra_env=env,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
    return program, trace, drive / "quorlink" / "quorlink.log"


def _end(program, problems):
    try:
        if program.wait(RUN_MS / 1000) != 0:
            problems.append(f"exit code {program.returncode}")
    except subprocess.TimeoutExpired:
        problems.append("the program did not end")
        program.kill()
        program.wait(10)


def _pixels(image: Path, x: int, y: int, width: int, height: int) -> bytes:
    """The rectangle's pixels, three bytes each, row after row."""
    return subprocess.run(["convert", str(image), "-crop", f"{width}x{height}+{x}+{y}",
                           "+repage", "-depth", "8", "rgb:-"],
                          check=True, timeout=30, capture_output=True).stdout


def _client(ui, progress, control):
    r = ui.rect(ui.child(progress, control))
    return r["client_x"], r["client_y"], r["client_width"], r["client_height"]


def _bar_fill(shot: Path, bar) -> tuple:
    """(filled pixels, inner width) along the bar's middle row. The bar draws
    a one-pixel frame inside its client area, then its blocks from the left
    in one colour over another: the fill ends at the last pixel of the
    colour the first block has."""
    x, y, width, height = bar
    inner = width - 2
    row = _pixels(shot, x + 1, y + height // 2, inner, 1)
    colours = [row[i:i + 3] for i in range(0, len(row), 3)]
    if len(colours) != inner or colours[0] == colours[-1]:
        return 0, inner
    last = max(i for i, c in enumerate(colours) if c == colours[0])
    return last + 1, inner


def _window_at_hold(prefix, ui, program, hold, problems):
    """The progress window once the run stands at its hold; None (the run
    let go and ended, the problem told) when either never comes."""
    progress = ui.wait_progress(WINDOW_MS)
    if progress is not None and wait_for_hold(prefix):
        return progress
    let_go(prefix)
    _end(program, problems)
    problems.append(f"the progress window never showed, or the run never reached {hold}")
    return None


def warning_frame(prefix, out: Path) -> list:
    problems = []
    program, _, log = _start(prefix, WARNING_MACHINE, WARNING_HOLD,
                             Settings(devices={f"{MARKED:08X}": {"doCompatibilityCheck": 1}}))
    with UiDriver(prefix) as ui:
        progress = _window_at_hold(prefix, ui, program, WARNING_HOLD, problems)
        if progress is None:
            return problems
        status = _client(ui, progress, STATUS)
        bar = _client(ui, progress, BAR)
        held = out / "held.png"
        display.screenshot(prefix.display, held)
        let_go(prefix)
        box = ui.wait_caption(WARNING_CAPTION, WINDOW_MS)
        if box is None:
            _end(program, problems)
            return problems + ["the warning box never showed"]
        reading = ui.bar(progress)
        if reading != (WARNING_STOP_POSITION, 0, 32):
            problems.append(f"the bar reads {reading}, not ({WARNING_STOP_POSITION}, 0, 32)")
        # Out of the way of the progress window, which the box was centred on.
        r = ui.rect(box)
        width, height, _ = display.SCREEN
        ui.move(box, width - r["width"] - 8, height - r["height"] - 8)
        want = WARNING_STOP_POSITION / 32
        deadline = time.monotonic() + PAINT_WAIT_S
        while True:
            shot = out / "warning.png"
            display.screenshot(prefix.display, shot)
            filled, inner = _bar_fill(shot, bar)
            # One block and its gap either way: the bar fills in whole blocks.
            block = (bar[3] - 2) * 2 // 3 + 2
            bar_ok = abs(filled - want * inner) <= block + 1
            text_ok = _pixels(shot, *status) == _pixels(held, *status)
            if (bar_ok and text_ok) or time.monotonic() > deadline:
                break
            time.sleep(0.1)
        if not bar_ok:
            problems.append(f"under the warning box the bar shows {filled} of {inner} pixels "
                            f"filled, not the stop's {WARNING_STOP_POSITION} of 32 "
                            f"({want * inner:.0f} pixels, within {block + 1}): a stale frame "
                            f"({shot})")
        if not text_ok:
            problems.append(f"under the warning box the status text is not the one painted "
                            f"with {WARNING_STATUS!r} ({held}, {shot})")
        if display.crop_colours(held, *status) < 2:
            problems.append(f"no status text at the hold ({held})")
        ui.click(box, IDOK)
        if not ui.wait_gone(progress, WINDOW_MS):
            problems.append("the progress window stayed after the run")
    _end(program, problems)
    texts, _ = logfile.parse(log.read_bytes()) if log.exists() else ([], [])
    if texts[-2:] != [f"Detected incompatible device 0x{MARKED:08x} at PCI bus 0 device 16",
                      "Quorlink Utility exiting"]:
        problems.append(f"the log does not end with the stop and the exit: {texts[-3:]}")
    return problems


def cancel_long_walk(prefix, out: Path) -> list:
    problems = []
    program, trace, log = _start(prefix, CANCEL_MACHINE, CANCEL_HOLD, Settings())
    with UiDriver(prefix) as ui:
        progress = _window_at_hold(prefix, ui, program, CANCEL_HOLD, problems)
        if progress is None:
            return problems
        # Pressed while the run stands inside the walk; seen when it goes on.
        ui.click(progress, IDCANCEL)
        let_go(prefix)
        gone = ui.wait_gone(progress, WINDOW_MS)
        running = program.poll() is None
        walked = trace.read_text(encoding="latin-1") if trace.exists() else ""
        if not gone:
            problems.append("Cancel did not close the progress window")
        elif not running or f"{CANCEL_TOO_LATE} = " in walked:
            problems.append(f"the window went only late in the walk (the run "
                            f"{'had ended' if not running else 'had reached ' + CANCEL_TOO_LATE})")
    _end(program, problems)
    texts, _ = logfile.parse(log.read_bytes()) if log.exists() else ([], [])
    found = sum(t.startswith("Quorlink Interface found at") for t in texts)
    if found != LATER_BRIDGES + 1 or texts[-1:] != ["Quorlink Utility exiting"]:
        problems.append(f"the run did not go on to its end after Cancel: {found} bridges "
                        f"logged, last line {texts[-1:]}")
    return problems


CASES = {"warning_frame": warning_frame, "cancel_long_walk": cancel_long_walk}


def main(argv) -> int:
    if argv[:1] == ["names"]:
        print("\n".join(CASES))
        return 0
    if len(argv) < 2 or argv[0] != "run" or argv[1] not in CASES:
        print(__doc__, file=sys.stderr)
        return 2
    name = argv[1]
    problems = missing_binaries()
    scratch = Scratch(f"paced-{name}")
    if not problems:
        with prepared_prefix(scratch.path / "prefix") as prefix:
            problems += CASES[name](prefix, scratch.path)
    files = scratch.finish(held=not problems, keep="--keep" in argv)
    for problem in problems:
        print(f"FAIL {name}: {problem}")
    print(f"{'FAIL' if problems else 'ok'} {name}: {files}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
