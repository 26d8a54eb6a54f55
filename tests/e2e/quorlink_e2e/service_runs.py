"""The program started by Wine's service manager, as the boot task starts it
at every start: in a window station nobody sees (no WSF_VISIBLE), where a
box would wait for ever. Each row takes a desktop scenario of scenarios.py
and starts the same machine and settings through `sc create` / `sc start`:
the run must end by itself with the log and the bus writes of the desktop
run, and show no box. Two rows more: a run killed where it stands keeps the
lines it logged, and a second start while a run waits at the notice
touches nothing.

    python3 -m quorlink_e2e.service_runs names
    python3 -m quorlink_e2e.service_runs run NAME [--keep]

What Wine does, and what the rows rely on: the service manager takes its
environment from HKLM\\System\\CurrentControlSet\\Control\\Session Manager\\
Environment when it starts (so the simulator's variables go there, and the
wineserver is started again); `sc start` returns when the process ends, or
after 10 seconds, when the service manager ends a process that never
answered it (the program is no service; `sc start` reports a failure either
way, and gives no exit code). So a run must end, by itself, well within
those 10 seconds; its end is seen from the process list, within a bound.
"""

import dataclasses
import os
import re
import shutil
import signal
import subprocess
import sys
import time
from dataclasses import dataclass
from pathlib import Path
from typing import Callable, Optional

from . import eventlog, logfile, outcomes, scenarios, testzone, tracefile
from .checks import NOTICE_CAPTION, RunResult, check_run
from .driver import UiDriver
from .paths import Scratch, catalogue_header, windows_bin
from .registry import BASE_KEY_SHORT, INSTALL_DIR
from .runner import (BOX_TEXT, IDOK, PROGRAM, WINDOW_MS, hold_file, let_go, missing_binaries,
                     wait_for_hold)
from .scenario import NO_FILE, NOT_CHECKED, Expect, Run, Scenario
from .wine import Prefix, prepared_prefix

SERVICE = "QuorlinkBootRun"
ENVIRONMENT_KEY = (r"HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control"
                   r"\Session Manager\Environment")

# Bounds in seconds. The service manager ends a process after 10 s: a run
# that must end by itself has to be gone before that.
SC_TIMEOUT = 40
SERVICE_LIMIT = 10
GONE_TIMEOUT = 30
# A start that ends before the run (no library, another run busy) takes a
# fraction of a second; one that shows a box lives until the limit.
QUICK_END = 8

# The second start's exit code, and the check's for a link a run would tune
# (README).
EXIT_ALREADY_RUNNING = 3
EXIT_WOULD_CHANGE = 4
CHECK_PROGRAM = "QuorlinkCheck.exe"
# A start that waits for the mark is still there this long after it came.
WAITING_SEEN = 2


def already_running_text() -> str:
    text = catalogue_header().read_text()
    return re.search(r'#define QL_ALREADY_RUNNING\s+"([^"]*)"', text).group(1)


def product_name() -> str:
    text = catalogue_header().read_text()
    return re.search(r'#define QL_PRODUCT_NAME\s+"([^"]*)"', text).group(1)


@dataclass
class Row:
    name: str
    doc: str
    desktop: str                     # the desktop scenario whose machine and settings it takes
    change: dict = dataclasses.field(default_factory=dict)   # Expect fields put in
    without_library: bool = False
    quick: bool = False              # no log to show the end: it must come before the limit
    kill_at: Optional[str] = None    # an access: the run is killed while it stands there
    special: Optional[Callable] = None


def _unseen(expect: Expect, change: dict) -> Expect:
    """The desktop run's expectations without what only a window shows;
    the exit code is not to be had from the service manager."""
    values = dict(status=None, bar_range=None, bar_stays=None, exit_code=NOT_CHECKED)
    values.update(change)
    return dataclasses.replace(expect, **values)


def _killed_expect() -> dict:
    """The run example killed at its STOCR write: every line before it, and
    not one after; the trace ends with the access before it."""
    trace = scenarios.run_example_trace()
    held = trace.index("mem32 e0001030 = 00000000")
    return dict(log=scenarios.RUN_EXAMPLE_LOG[:6], trace=trace[:held],
                writes=scenarios.RUN_EXAMPLE_WRITES[:1])


def rows():
    return [
        Row("no_bridge", "No bridge, notice allowed: no notice, the three lines, the flag left.",
            "notice_unticked_ok"),
        Row("incompatible",
            "A device marked incompatible: no warning box, its line, and the walk stops there.",
            "compatibility_stop_deep"),
        Row("tuned", "The run example: the eight lines and both writes.", "run_example"),
        Row("no_library", "No quorlinku.dll beside the program: no box, no log, no bus access.",
            "library_missing", change=dict(log=NO_FILE), without_library=True, quick=True),
        Row("killed_mid_run",
            "The run killed while it stands at the STOCR write: the six lines logged before.",
            "run_example", change=_killed_expect(), kill_at="mem32 e0001030"),
        Row("second_start_while_one_waits",
            "A run waits at the notice on the desktop: a second desktop start (its box "
            "answered) touches nothing; a start by the service manager waits, touching "
            "nothing, and runs whole once the first has ended.",
            "notice_unticked_ok", special=_second_start),
        Row("boot_run_while_a_check_holds",
            "Monitoring's check holds the mark when the boot task starts: the boot run "
            "waits for it and then tunes, whole.",
            "run_example", special=_boot_run_while_a_check_holds),
    ]


# -- the service manager ----------------------------------------------------

def _services_errors(prefix: Prefix) -> Path:
    """Where the programs the service manager starts write their standard
    error, Wine's account of their events among it."""
    return prefix.path.parent / "services.stderr"


def _set_environment(prefix: Prefix, env: dict):
    """The variables for every process the service manager starts from now:
    written where it reads them, then the server started again, its
    services' standard error (and so the programs') into a file."""
    lines = ["REGEDIT4", "", f"[{ENVIRONMENT_KEY}]"]
    lines += [f'"{k}"="' + v.replace("\\", "\\\\") + '"' for k, v in env.items()]
    prefix.import_reg("\n".join(lines) + "\n", name="environment.reg")
    prefix.stop_server()
    _services_errors(prefix).unlink(missing_ok=True)
    prefix.start_server(errors=_services_errors(prefix))


def _events(path: Path, result: RunResult = None):
    """Wine's account of the events in a file of standard error; kept in
    result (for check_run) when one is given."""
    text = path.read_text(encoding="utf-8", errors="replace") if path.exists() else ""
    calls, problems = eventlog.parse(text)
    if result is not None:
        result.events, result.event_problems = calls, problems
    return calls, problems


def _processes(prefix: Prefix, exe_name: str) -> list:
    """Pids of this prefix's processes running exe_name: Wine gives each its
    Windows command line, and the prefix is in its environment."""
    mark = f"WINEPREFIX={prefix.path}".encode()
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            command = (entry / "cmdline").read_bytes().split(b"\0")[0].strip()
            if not command.lower().endswith(exe_name.lower().encode()):
                continue
            if mark in (entry / "environ").read_bytes().split(b"\0"):
                found.append(int(entry.name))
        except OSError:
            continue
    return found


def _wait_gone(prefix: Prefix, exe_name: str, others: set, seconds: float) -> set:
    """Waits until no process of exe_name but others runs; those left."""
    deadline = time.monotonic() + seconds
    while True:
        left = set(_processes(prefix, exe_name)) - others
        if not left or time.monotonic() > deadline:
            return left
        time.sleep(0.05)


def _service_start(prefix: Prefix, exe_windows: str, problems: list, started: Callable = None):
    """sc create (once) and sc start; started(), when given, runs while sc
    waits. Returns the seconds from the start to the process's end. Runs of
    the program that were there before are left alone."""
    others = set(_processes(prefix, PROGRAM))
    if prefix.run(["sc", "query", SERVICE], check=False).returncode != 0:
        prefix.run(["sc", "create", SERVICE, "binPath=", f'"{exe_windows}"', "type=", "own",
                    "start=", "demand"])
    began = time.monotonic()
    sc = prefix.start(["sc", "start", SERVICE], stdin=subprocess.DEVNULL,
                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        if started is not None:
            started()
        sc.wait(SC_TIMEOUT)
    except subprocess.TimeoutExpired:
        problems.append(f"sc start did not return within {SC_TIMEOUT} s")
        sc.kill()
        sc.wait(10)
    left = _wait_gone(prefix, PROGRAM, others, GONE_TIMEOUT)
    if left:
        problems.append(f"the program still runs {GONE_TIMEOUT} s after sc start returned")
        for pid in left:
            os.kill(pid, signal.SIGKILL)
    return time.monotonic() - began


# -- one row ------------------------------------------------------------------

def _paths(prefix: Prefix):
    drive = prefix.drive_c
    (drive / "scenario").mkdir(exist_ok=True)
    return drive / "scenario" / "machine.lspci", drive / "scenario" / "trace.txt"


def _log_path(prefix: Prefix, run: Run) -> Path:
    base = run.settings.base if run.settings and run.settings.base else {}
    folder = base.get("InstallDir", INSTALL_DIR)
    return prefix.drive_c / folder[3:].replace("\\", "/") / "quorlink.log"


def _prepare(prefix: Prefix, scenario: Scenario, run: Run, hold: Optional[str]) -> dict:
    """The run's settings, machine and old log, and the simulator's
    variables for the service manager; returns them for desktop starts."""
    machine_file, trace_file = _paths(prefix)
    machine_file.write_text(scenario.machine or "", encoding="latin-1")
    trace_file.unlink(missing_ok=True)
    (prefix.drive_c / "quorlink").mkdir(exist_ok=True)
    if run.settings is not None:
        prefix.import_reg(run.settings.reg_text())
    log = _log_path(prefix, run)
    log.unlink(missing_ok=True)
    if run.old_log is not None:
        log.write_bytes(run.old_log)
    env = {"QUORLINKU_MACHINE": prefix.windows_path(machine_file),
           "QUORLINKU_TRACE": prefix.windows_path(trace_file),
           "WINEDEBUG": eventlog.DEBUG}
    if hold is not None:
        env["QUORLINKU_HOLD"] = hold
        env["QUORLINKU_HOLD_FILE"] = prefix.windows_path(hold_file(prefix))
    _set_environment(prefix, env)
    return env


def _collect(prefix: Prefix, run: Run, result: RunResult, out: Path) -> RunResult:
    _, trace_file = _paths(prefix)
    log = _log_path(prefix, run)
    result.log = log.read_bytes() if log.exists() else None
    result.trace = trace_file.read_bytes().decode("latin-1") if trace_file.exists() else None
    result.registry = prefix.query_key(BASE_KEY_SHORT)
    out.mkdir(parents=True, exist_ok=True)
    if result.log is not None:
        (out / "quorlink.log").write_bytes(result.log)
    if result.trace is not None:
        (out / "trace.txt").write_bytes(result.trace.encode("latin-1"))
    return result


def _program(prefix: Prefix, without_library: bool) -> str:
    exe = windows_bin() / PROGRAM
    if without_library:
        lone = prefix.drive_c / "lone"
        lone.mkdir(exist_ok=True)
        shutil.copy2(exe, lone / PROGRAM)
        exe = lone / PROGRAM
    return prefix.windows_path(exe)


def _kill_at_hold(prefix: Prefix, problems: list) -> Callable:
    def kill():
        if not wait_for_hold(prefix):
            problems.append("the run never reached the held access")
            return
        pids = _processes(prefix, PROGRAM)
        if not pids:
            problems.append("the held run has no process to kill")
        for pid in pids:
            os.kill(pid, signal.SIGKILL)
    return kill


def run_row(row: Row, folder: Path) -> list:
    scenario = scenarios.by_name()[row.desktop]
    desktop = scenario.runs[0]
    run = dataclasses.replace(desktop, expect=_unseen(desktop.expect, row.change), answers=[])
    problems = []
    with prepared_prefix(folder / "prefix") as prefix:
        if row.special is not None:
            return row.special(prefix, scenario, run, folder)
        _prepare(prefix, scenario, run, row.kill_at)
        result = RunResult(start=testzone.now())
        started = _kill_at_hold(prefix, problems) if row.kill_at else None
        took = _service_start(prefix, _program(prefix, row.without_library), problems, started)
        result.end = testzone.now()
        if row.quick and took > QUICK_END:
            problems.append(f"the start took {took:.1f} s: it waited for something until the "
                            f"service manager ended it ({SERVICE_LIMIT} s)")
        _collect(prefix, run, result, folder / "run")
        calls, _ = _events(_services_errors(prefix), None if row.kill_at else result)
        if row.kill_at:
            problems += _whole_lines(result.log)
            # Killed, it never came to its end: no event.
            if calls.events:
                problems.append(f"the killed run reported {[e.event_id for e in calls.events]}")
        problems += check_run(run, result, scenario)
    return problems


def _whole_lines(log: Optional[bytes]) -> list:
    """A killed run's log: every line it holds is whole, with its CR LF."""
    if not log:
        return ["the killed run left no log lines"]
    _, format_problems = logfile.parse(log)
    return [f"killed run's log: {p}" for p in format_problems]


def _started_and_waiting(prefix: Prefix, others: set, problems: list, who: str) -> bool:
    """Waits for the service manager's process to come, then a moment more:
    it must still be there (a start that gave up at once is gone)."""
    deadline = time.monotonic() + QUICK_END
    while not set(_processes(prefix, PROGRAM)) - others:
        if time.monotonic() > deadline:
            problems.append(f"{who}: the service manager started no process")
            return False
        time.sleep(0.05)
    time.sleep(WAITING_SEEN)
    if not set(_processes(prefix, PROGRAM)) - others:
        problems.append(f"{who} gave up at once instead of waiting for the mark")
        return False
    return True


def _waiting_then_whole(prefix: Prefix, scenario: Scenario, run: Run, folder: Path,
                        hold: Callable, let_go_of: Callable, holders: Callable) -> list:
    """hold() makes another process take the mark; a start by the service
    manager then waits for it, touching nothing, and once let_go_of() has
    let it end, runs whole: its log, its bus accesses, its event.
    Wine gives every process the variables the service manager has (they
    are in the registry), so both write one trace, the holder's accesses
    first: holders(lines) says how many of its lines are the holder's and
    what is wrong with them. Returns the problems."""
    problems = []
    _, trace_file = _paths(prefix)
    log = _log_path(prefix, run)
    unseen = dataclasses.replace(run, expect=_unseen(run.expect, {}), answers=[])
    result = RunResult(start=testzone.now())
    if not hold(problems):
        return problems
    before = (_bytes(trace_file), _bytes(log), prefix.query_key(BASE_KEY_SHORT))

    others = set(_processes(prefix, PROGRAM))

    def waits_then_goes_on():
        if _started_and_waiting(prefix, others, problems, "the service manager's start"):
            problems.extend(_untouched(prefix, before, trace_file, log,
                                       "the service manager's start while it waits"))
        let_go_of(problems)

    took = _service_start(prefix, prefix.windows_path(windows_bin() / PROGRAM), problems,
                          waits_then_goes_on)
    if took >= SERVICE_LIMIT:
        problems.append(f"the start took {took:.1f} s: it never ran after the mark was free")
    result.end = testzone.now()
    _collect(prefix, run, result, folder / "boot")
    lines = (result.trace or "").splitlines(keepends=True)
    held, holder_problems = holders(lines)
    problems += holder_problems
    result.trace = "".join(lines[held:])
    _events(_services_errors(prefix), result)
    return problems + [f"the boot run: {p}" for p in check_run(unseen, result, scenario)]


def _second_start(prefix: Prefix, scenario: Scenario, first: Run, folder: Path) -> list:
    """The first run on the desktop waits at the notice. While it waits, a
    second start on the desktop says so in a box, exits 3 and touches
    nothing; a start by the service manager (the boot task) waits for the
    mark, touching nothing, and once the first has ended runs whole."""
    problems = []
    env = _prepare(prefix, scenario, first, None)
    _, trace_file = _paths(prefix)
    log = _log_path(prefix, first)
    exe = windows_bin() / PROGRAM
    run_dir = prefix.drive_c / "run"
    run_dir.mkdir(exist_ok=True)
    state = {}
    with UiDriver(prefix) as ui:
        first_errors = open(folder / "first.stderr", "wb")

        def hold(problems: list) -> bool:
            state["program"] = prefix.start([exe], cwd=run_dir, extra_env=env,
                                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                            stderr=first_errors)
            state["notice"] = ui.wait_caption(NOTICE_CAPTION, WINDOW_MS)
            if state["notice"] is None:
                problems.append("the first run's notice never showed")
                return False
            # While it waits, the log holds the line before the notice.
            texts, _ = logfile.parse(log.read_bytes() if log.exists() else b"")
            if texts != [scenarios.STARTING]:
                problems.append(f"while the notice waits the log holds {texts!r}, "
                                f"not the starting line")
            problems.extend(_desktop_second_start(prefix, ui, exe, run_dir, env, folder,
                                                  first.expect, trace_file, log))
            return True

        def let_go_of(problems: list):
            ui.click(state["notice"], IDOK)
            code = _ended(state["program"], problems, "the first run")
            if code is not None and code != 0:
                problems.append(f"the first run ended with {code}, not 0")

        def holders(lines: list):
            # The same search twice, on a machine without a bridge: the
            # first run's, then the boot run's.
            half = len(lines) // 2
            if not lines or lines[:half] != lines[half:]:
                return 0, [f"the trace is not one search twice: {len(lines)} lines"]
            return half, []

        try:
            problems += _waiting_then_whole(prefix, scenario, first, folder, hold, let_go_of,
                                            holders)
        finally:
            for process in (state.get("program"), state.get("second")):
                if process is not None and process.poll() is None:
                    process.kill()
                    process.wait(10)
            first_errors.close()
    # The first run's own end, in its event (its log the boot run has since
    # begun again).
    calls, event_problems = _events(folder / "first.stderr")
    ran = dataclasses.replace(first.expect, log=NOT_CHECKED)
    problems += [f"the first run: {p}" for p in event_problems + outcomes.check_event(
        ran, calls, RunResult(), outcomes.source())]
    return problems


def _desktop_second_start(prefix, ui, exe, run_dir, env, folder, expect, trace, log) -> list:
    """A second start on the desktop while the first holds the mark: the box
    that says so, exit 3 at once, nothing touched, the busy event."""
    problems = []
    before = (_bytes(trace), _bytes(log), prefix.query_key(BASE_KEY_SHORT))
    errors_path = folder / "second.stderr"
    with open(errors_path, "wb") as errors:
        second = prefix.start([exe], cwd=run_dir, extra_env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=errors)
    try:
        box = ui.wait_box(WINDOW_MS)
        if box is None:
            problems.append("the second desktop start showed no box")
        else:
            caption, text = ui.text(box), ui.text(box, BOX_TEXT)
            if caption != product_name():
                problems.append(f"the second start's box is captioned {caption!r}")
            if text != already_running_text():
                problems.append(f"the second start's box says {text!r}")
            ui.click(box, IDOK)
        code = _ended(second, problems, "the second desktop start")
        if code is not None and code != EXIT_ALREADY_RUNNING:
            problems.append(f"the second desktop start ended with {code}, "
                            f"not {EXIT_ALREADY_RUNNING}")
    finally:
        if second.poll() is None:
            second.kill()
            second.wait(10)
    problems += _untouched(prefix, before, trace, log, "the second desktop start")
    problems += _busy_event(errors_path, expect, "the second desktop start")
    return problems


def _boot_run_while_a_check_holds(prefix: Prefix, scenario: Scenario, run: Run,
                                  folder: Path) -> list:
    """Monitoring's check holds the mark (held at its first bus access) when
    the boot task starts the program: the boot run waits for it, touching
    nothing, and runs whole once the check has answered."""
    env = _prepare(prefix, scenario, run, None)
    first_access = scenarios.run_example_trace()[0].split(" = ")[0]
    env = dict(env, QUORLINKU_HOLD=first_access,
               QUORLINKU_HOLD_FILE=prefix.windows_path(hold_file(prefix)))
    state = {}

    def hold(problems: list) -> bool:
        state["check"] = prefix.start([windows_bin() / CHECK_PROGRAM], cwd=prefix.drive_c,
                                      extra_env=env, stdin=subprocess.DEVNULL,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_for_hold(prefix):
            problems.append("the check never reached its first bus access")
            return False
        return True

    def let_go_of(problems: list):
        let_go(prefix)
        code = _ended(state["check"], problems, "the check")
        if code is not None and code != EXIT_WOULD_CHANGE:
            problems.append(f"the check ended with {code}, not {EXIT_WOULD_CHANGE}")

    def holders(lines: list):
        # The check's accesses, then the run's, which the run example's
        # trace says; the check never writes.
        held = len(lines) - len(run.expect.trace)
        accesses, _, _ = tracefile.parse("".join(lines[:max(held, 0)]))
        if held <= 0 or not lines[0].startswith(first_access + " = "):
            return 0, [f"the trace does not begin with the check's accesses: {lines[:1]}"]
        writes = tracefile.writes(accesses)
        return held, [f"the check wrote {writes}"] if writes else []

    try:
        return _waiting_then_whole(prefix, scenario, run, folder, hold, let_go_of, holders)
    finally:
        let_go(prefix)
        process = state.get("check")
        if process is not None and process.poll() is None:
            process.kill()
            process.wait(10)


def _busy_event(errors: Path, expect: Expect, who: str) -> list:
    """The one event of a start that found another run busy."""
    calls, problems = _events(errors)
    busy = dataclasses.replace(expect, exit_code=EXIT_ALREADY_RUNNING, log=NOT_CHECKED)
    return [f"{who}: {p}" for p in problems + outcomes.check_event(
        busy, calls, RunResult(), outcomes.source())]


def _ended(process, problems: list, who: str):
    """The exit code, once the process ended within its bound; else None."""
    try:
        return process.wait(WINDOW_MS / 1000)
    except subprocess.TimeoutExpired:
        problems.append(f"{who} did not end within {WINDOW_MS // 1000} s")
        return None


def _bytes(path: Path) -> bytes:
    """A file's bytes; none when there is no file."""
    return path.read_bytes() if path.exists() else b""


def _untouched(prefix, before, trace_file, log, who) -> list:
    trace, text, registry = before
    problems = []
    if _bytes(trace_file) != trace:
        accesses, _, _ = tracefile.parse(_bytes(trace_file)[len(trace):].decode("latin-1"))
        problems.append(f"{who} reached the bus: {[a.line() for a in accesses[:3]]}")
    if _bytes(log) != text:
        problems.append(f"{who} changed the log")
    if prefix.query_key(BASE_KEY_SHORT) != registry:
        problems.append(f"{who} changed the settings")
    return problems


# -- command line -----------------------------------------------------------

def main(argv) -> int:
    table = {row.name: row for row in rows()}
    if argv[:1] == ["names"]:
        print("\n".join(table))
        return 0
    if len(argv) < 2 or argv[0] != "run" or argv[1] not in table:
        print(__doc__, file=sys.stderr)
        return 2
    scratch = Scratch("service-" + argv[1])
    problems = missing_binaries()
    if not problems:
        problems = run_row(table[argv[1]], scratch.path)
    for problem in problems:
        print(f"FAIL {argv[1]}: {problem}")
    files = scratch.finish(held=not problems, keep="--keep" in argv)
    print(f"{'FAIL' if problems else 'ok'} {argv[1]}: {files}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
