"""The demo behind ./run: the program on the bundled demo machine, in a
private prefix under build/wine/demo, with the log going to build/demo/.
Shows the window on $DISPLAY when there is one, else under Xvfb; saves a
screenshot; prints the log and the bus writes of the run.

    python3 -m quorlink_e2e.demo
"""

import os
import subprocess
import sys

from . import display, logfile, tracefile
from .driver import UiDriver
from .paths import FIXTURES, build_root, windows_bin
from .registry import Settings
from .runner import LIBRARY, PROGRAM, RUN_MS, WINDOW_MS
from .wine import Screen, prepared_prefix

DEMO_MACHINE = FIXTURES / "machines" / "demo.lspci"
# The screenshot is taken when this status shows: the run still has its
# pauses ahead (200 ms, then 250 ms per controller).
SHOT_STATUS = "Quorlink Interface found at"


def _describe(access) -> str:
    if access.kind == "mem32":
        return f"STOCR cleared: 0 written to physical address {access.address:#010x}"
    if access.kind == "out32" and access.offset == 0x0C:
        return (f"cache line size of {access.bus:02x}:{access.device:02x}.{access.function} "
                f"set to {access.value & 0xFF}")
    return "configuration write"


def main():
    bin_dir = windows_bin()
    for needed in (PROGRAM, LIBRARY, "uidriver.exe"):
        if not (bin_dir / needed).is_file():
            print(f"demo: {bin_dir / needed} is missing; build the Windows tree", file=sys.stderr)
            return 1
    out = build_root() / "demo"
    out.mkdir(parents=True, exist_ok=True)
    for old in ("quorlink.log", "trace.txt", "screenshot.png", "progress-window.png"):
        (out / old).unlink(missing_ok=True)

    own_display = os.environ.get("DISPLAY") or None
    if own_display and not display.reachable(own_display):
        print(f"demo: display {own_display} does not answer; using a private Xvfb",
              file=sys.stderr)
        own_display = None
    # The machine's own zone: the log shows the time of the one who watches.
    with prepared_prefix(build_root() / "wine" / "demo", own_display or Screen.PRIVATE,
                         zone=None) as prefix:
        settings = Settings(base={"InstallDir": prefix.windows_path(out)})
        prefix.import_reg(settings.reg_text())
        env = {"QUORLINKU_MACHINE": prefix.windows_path(DEMO_MACHINE),
               "QUORLINKU_TRACE": prefix.windows_path(out / "trace.txt")}
        (prefix.drive_c / "run").mkdir(exist_ok=True)
        with UiDriver(prefix) as ui, open(out / "program-output.txt", "wb") as log:
            program = prefix.start([bin_dir / PROGRAM], cwd=prefix.drive_c / "run",
                                   extra_env=env, stdin=subprocess.DEVNULL, stdout=log,
                                   stderr=log)
            window = ui.wait_progress(WINDOW_MS)
            if window:
                _shoot(ui, window, prefix.display, out)
            else:
                print("demo: the progress window never showed; no screenshot", file=sys.stderr)
            code = program.wait(RUN_MS / 1000)

    where = f"display {own_display}" if own_display else "a private Xvfb display"
    print(f"QuorlinkOptimizer.exe ran on the demo machine ({DEMO_MACHINE.name}), its window "
          f"on {where}, and ended with exit code {code}.")
    print(f"Screenshot: {out / 'screenshot.png'} (window alone: {out / 'progress-window.png'})")
    log_path = out / "quorlink.log"
    print(f"\nThe log, {log_path}:")
    if log_path.exists():
        data = log_path.read_bytes()
        sys.stdout.write(data.decode("latin-1").replace("\r\n", "\n"))
        problems = logfile.parse(data)[1]
        for p in problems:
            print(f"  (log format: {p})")
    else:
        print("  (no log was written)")
    trace_path = out / "trace.txt"
    accesses, notes, _ = tracefile.parse(trace_path.read_text() if trace_path.exists() else "")
    writes = [a for a in accesses if a.is_write]
    print(f"\nBus writes of the run ({len(accesses) - len(writes)} reads not shown; "
          f"the whole trace: {trace_path}):")
    for a in writes:
        print(f"  {a.line():34}  {_describe(a)}")
    for n in notes:
        print(f"  {n}")
    return 0 if code == 0 and log_path.exists() else 1


def _shoot(ui: UiDriver, window: str, shown_on: str, out):
    """Waits for the bridge's status text, then takes the screen and cuts
    the progress window out of it."""
    texts, _, gone = [], [], False
    while not gone and not any(t.startswith(SHOT_STATUS) for t in texts):
        t, _, gone = ui.watch(window, 50)
        texts += t
    if gone:
        return
    rect = ui.rect(window)
    display.screenshot(shown_on, out / "screenshot.png")
    display.crop(out / "screenshot.png", rect["x"], rect["y"], rect["width"], rect["height"],
                 out / "progress-window.png")


if __name__ == "__main__":
    sys.exit(main())
