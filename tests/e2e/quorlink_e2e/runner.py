"""Runs a scenario under Wine and checks what came out.

    outcome = run_scenario(scenario)      # Outcome with .problems
    problems = outcome.problems           # empty when everything held

Each scenario gets a fresh copy of the template prefix and a private Xvfb
under build/e2e/<name>/; screenshots and the outputs of each run are kept
there."""

import datetime
import shutil
import subprocess
import time
from dataclasses import dataclass, field
from pathlib import Path

from . import display, logfile, tracefile
from .driver import DriverError, UiDriver
from .machine import Machine
from .paths import build_root, windows_bin
from .registry import BASE_KEY_SHORT, INSTALL_DIR
from .scenario import (ABSENT, LOG_AT_ROOT, NO_FILE, NONZERO, NOT_CHECKED, Answer, Run,
                       Scenario)
from .screens import check_screens
from .wine import Prefix, Template

PROGRAM = "QuorlinkOptimizer.exe"
LIBRARY = "quorlinku.dll"
NOTICE_CAPTION = "Quorlink Interface Not Found"
WARNING_CAPTION = "Quorlink Compatibility Warning"
TEMPLATE_STATUS = "Searching for Quorlink interfaces..."

# Bounds in ms: a window must come within WINDOW_MS, the program must end
# within RUN_MS.
WINDOW_MS = 20000
RUN_MS = 60000

IDOK = 1
IDCANCEL = 2
NOTICE_MESSAGE = 1002
NOTICE_CHECK = 1004
BOX_TEXT = 0xFFFF


@dataclass
class RunResult:
    exit_code: object = None
    log: object = None          # bytes, or None when there is no file
    trace: object = None        # str, or None when there is no file
    registry: object = None     # {name: (type, data)} or None
    status: list = field(default_factory=list)
    bars: list = field(default_factory=list)
    windows: list = field(default_factory=list)   # (answer, caption, text, controls)
    stderr: str = ""
    start: datetime.datetime = None
    end: datetime.datetime = None


@dataclass
class Outcome:
    scenario: Scenario
    folder: Path
    results: list = field(default_factory=list)
    problems: list = field(default_factory=list)


def template() -> Template:
    return Template(build_root() / "wine" / "template")


def work_folder(name: str) -> Path:
    return build_root() / "e2e" / name


def run_scenario(scenario: Scenario, keep=False) -> Outcome:
    folder = work_folder(scenario.name)
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    outcome = Outcome(scenario, folder)
    exe = windows_bin() / PROGRAM
    for needed in (exe, windows_bin() / LIBRARY, windows_bin() / "uidriver.exe"):
        if not needed.is_file():
            outcome.problems.append(f"missing {needed}: build the Windows tree first")
            return outcome
    tpl = template().ensure()
    with display.Xvfb() as screen:
        prefix = tpl.copy_to(folder / "prefix", screen.name)
        try:
            prefix.start_server()
            for number, run in enumerate(scenario.runs, 1):
                tag = f"run {number}: " if len(scenario.runs) > 1 else ""
                result = _run_once(prefix, scenario, run, folder / f"run{number}", screen.name,
                                   outcome.problems, tag)
                outcome.results.append(result)
                outcome.problems += [tag + p for p in check_run(run, result, scenario)]
        finally:
            prefix.stop_server()
    if not keep and not outcome.problems:
        shutil.rmtree(folder / "prefix", ignore_errors=True)
    return outcome


def _log_path(prefix: Prefix, run: Run) -> Path:
    if run.expect.log_at == LOG_AT_ROOT:
        return prefix.drive_c / "quorlink.log"
    base = run.settings.base if run.settings and run.settings.base else {}
    folder = base.get("InstallDir", INSTALL_DIR)
    return prefix.drive_c / folder[3:].replace("\\", "/") / "quorlink.log"


def _run_once(prefix: Prefix, scenario: Scenario, run: Run, out: Path, screen: str,
              problems: list, tag: str) -> RunResult:
    out.mkdir(parents=True, exist_ok=True)
    drive = prefix.drive_c
    (drive / "quorlink").mkdir(exist_ok=True)
    (drive / "run").mkdir(exist_ok=True)
    if run.settings is not None:
        prefix.import_reg(run.settings.reg_text())
    env = {}
    if scenario.machine is not None:
        machine_file = drive / "scenario" / "machine.lspci"
        machine_file.parent.mkdir(exist_ok=True)
        machine_file.write_text(scenario.machine, encoding="latin-1")
        env["QUORLINKU_MACHINE"] = prefix.windows_path(machine_file)
    trace_file = drive / "scenario" / "trace.txt"
    trace_file.parent.mkdir(exist_ok=True)
    trace_file.unlink(missing_ok=True)
    env["QUORLINKU_TRACE"] = prefix.windows_path(trace_file)

    log_path = _log_path(prefix, run)
    for stale in (drive / "quorlink.log", drive / "quorlink" / "quorlink.log"):
        stale.unlink(missing_ok=True)
    if run.old_log is not None:
        log_path.write_bytes(run.old_log)

    exe = windows_bin() / PROGRAM
    if run.without_library:
        lone = drive / "lone"
        lone.mkdir(exist_ok=True)
        shutil.copy2(exe, lone / PROGRAM)
        exe = lone / PROGRAM

    result = RunResult()
    with UiDriver(prefix) as ui:
        if run.hold_log:
            ui.hold(prefix.windows_path(log_path))
        result.start = datetime.datetime.now()
        with open(out / "stdout.txt", "wb") as so, open(out / "stderr.txt", "wb") as se:
            program = prefix.start([exe], cwd=drive / "run", extra_env=env,
                                   stdin=subprocess.DEVNULL, stdout=so, stderr=se)
            try:
                _drive_windows(ui, run, result, out, screen, problems, tag)
                result.exit_code = program.wait(RUN_MS / 1000)
            except (DriverError, subprocess.TimeoutExpired) as failure:
                problems.append(f"{tag}{failure}; driver said: {ui.transcript[-5:]}")
                program.kill()
                program.wait(10)
        result.end = datetime.datetime.now()
        result.stderr = (out / "stderr.txt").read_text(encoding="latin-1", errors="replace")

    result.log = log_path.read_bytes() if log_path.exists() else None
    if result.log is not None:
        (out / "quorlink.log").write_bytes(result.log)
    # Bytes, not text mode: universal newlines would hide a CR in the trace.
    result.trace = trace_file.read_bytes().decode("latin-1") if trace_file.exists() else None
    if result.trace is not None:
        (out / "trace.txt").write_bytes(result.trace.encode("latin-1"))
    result.registry = prefix.query_key(BASE_KEY_SHORT)
    return result


# One start of the program in a prepared prefix, for suites built on this
# harness: run_once(prefix, scenario, run, out_folder, display, problems, tag).
run_once = _run_once


def _drive_windows(ui: UiDriver, run: Run, result: RunResult, out: Path, screen: str,
                   problems: list, tag: str):
    """Answers the windows of the run in order, following the progress
    window in between; ends when the progress window has gone."""
    progress = None
    if not run.without_library:
        progress = ui.wait_progress(WINDOW_MS)
        if progress is None:
            problems.append(f"{tag}the progress window never showed")
        else:
            problems += [tag + p for p in check_progress_styles(*ui.styles(progress))]
            caption = ui.text(progress)
            if caption:
                problems.append(f"{tag}the progress window's caption is {caption!r}, not empty")
    for number, answer in enumerate(run.answers, 1):
        if answer.window == "progress":
            if progress is None:
                continue
            if answer.close == "cancel":
                ui.click(progress, IDCANCEL)
                if not ui.wait_gone(progress, 5000):
                    problems.append(f"{tag}Cancel did not close the progress window")
            continue
        if progress is not None and answer.window in ("notice", "warning"):
            texts, bars = _watch_until(ui, progress, answer.window)
            _extend(result.status, texts)
            _extend(result.bars, bars)
        hwnd = _wait_window(ui, answer)
        if hwnd is None:
            problems.append(f"{tag}the {answer.window} never showed")
            return
        caption = ui.text(hwnd)
        text_id = NOTICE_MESSAGE if answer.window == "notice" else BOX_TEXT
        text = ui.text(hwnd, text_id)
        result.windows.append((answer, caption, text, ui.controls(hwnd)))
        if progress is not None and answer.window in ("notice", "warning"):
            # The modal loop pumps the progress window's messages: its bar answers now.
            reading = ui.bar(progress)
            if reading is not None:
                _extend(result.bars, [reading])
            # Both belong to the main window, the progress window.
            owner = ui.owner(hwnd)
            if owner != progress:
                problems.append(f"{tag}the {answer.window} is owned by {owner}, not by the "
                                f"progress window {progress}")
        if answer.screenshot:
            problems += [tag + p for p in
                         check_screens(ui, screen, hwnd, progress, out / f"screen{number}")]
        if answer.tick is not None:
            state = ui.check(hwnd, NOTICE_CHECK, answer.tick)
            if state != int(answer.tick):
                problems.append(f"{tag}check box reads {state} after setting it")
        _close(ui, hwnd, answer.close)
        if not ui.wait_gone(hwnd, 5000):
            problems.append(f"{tag}the {answer.window} stayed open after {answer.close}")
    if progress is not None:
        texts, bars, gone = ui.watch(progress, RUN_MS)
        _extend(result.status, texts)
        _extend(result.bars, bars)
        if not gone:
            problems.append(f"{tag}the progress window did not go away")
    _report_strays(ui, problems, tag)


WS_SYSMENU = 0x00080000
WS_CAPTION = 0x00C00000
WS_EX_TOOLWINDOW = 0x00000080
WS_EX_APPWINDOW = 0x00040000


def check_progress_styles(style: int, ex_style: int) -> list:
    """A caption without a close box, the small caption of a tool window and
    a taskbar button: what the window's template asks for."""
    problems = []
    if style & WS_CAPTION != WS_CAPTION:
        problems.append(f"progress window has no caption (style {style:#x})")
    if style & WS_SYSMENU:
        problems.append(f"progress window has a system menu and close box (style {style:#x})")
    if ex_style & (WS_EX_TOOLWINDOW | WS_EX_APPWINDOW) != WS_EX_TOOLWINDOW | WS_EX_APPWINDOW:
        problems.append(f"progress window is not a tool window with a taskbar button "
                        f"(extended style {ex_style:#x})")
    return problems


def _extend(seen: list, more: list):
    """Adds readings, dropping one that repeats the last (each watch starts
    by reporting what stands)."""
    for item in more:
        if not seen or seen[-1] != item:
            seen.append(item)


def _watch_until(ui, progress, window):
    """Follows the progress window until the awaited window is up. The watch
    is given a short bound at a time, so a window that comes is not missed."""
    texts, bars = [], []
    deadline = time.monotonic() + WINDOW_MS / 1000
    while time.monotonic() < deadline:
        t, b, gone = ui.watch(progress, 100)
        _extend(texts, t)
        _extend(bars, b)
        if gone:
            break
        found = (ui.wait_caption(NOTICE_CAPTION if window == "notice" else WARNING_CAPTION, 0))
        if found:
            break
    return texts, bars


def _wait_window(ui: UiDriver, answer: Answer):
    if answer.window == "notice":
        return ui.wait_caption(answer.caption or NOTICE_CAPTION, WINDOW_MS)
    if answer.window == "warning":
        return ui.wait_caption(answer.caption or WARNING_CAPTION, WINDOW_MS)
    return ui.wait_box(WINDOW_MS)


def _close(ui: UiDriver, hwnd: str, how: str):
    if how == "ok":
        ui.click(hwnd, IDOK)
    elif how == "enter":
        ui.enter(hwnd)
    elif how == "escape":
        ui.escape(hwnd)
    elif how == "close":
        ui.close(hwnd)
    else:
        raise ValueError(f"unknown way to close: {how}")


def _report_strays(ui: UiDriver, problems: list, tag: str):
    """A window nobody expected (a notice, a box) would hold the run: name it
    and close it, so the run ends and the report says why."""
    for caption in (NOTICE_CAPTION, WARNING_CAPTION):
        hwnd = ui.wait_caption(caption, 0)
        if hwnd:
            problems.append(f"{tag}unexpected window {caption!r}: {ui.controls(hwnd)}")
            ui.escape(hwnd)
    hwnd = ui.wait_box(0)
    if hwnd:
        problems.append(f"{tag}unexpected message box {ui.text(hwnd)!r}: {ui.text(hwnd, BOX_TEXT)!r}")
        ui.escape(hwnd)


def check_run(run: Run, result: RunResult, scenario: Scenario) -> list:
    """Every expectation of the run against what it produced."""
    e = run.expect
    problems = []

    def differ(what, expected, got):
        problems.append(f"{what}:\n    expected {expected!r}\n    got      {got!r}")

    if e.exit_code == NONZERO:
        if result.exit_code in (0, None):
            differ("exit code", "nonzero", result.exit_code)
    elif e.exit_code is not NOT_CHECKED and result.exit_code != e.exit_code:
        differ("exit code", e.exit_code, result.exit_code)

    if e.log_bytes is not None:
        if result.log != e.log_bytes:
            differ("log bytes", e.log_bytes, result.log)
    elif e.log == NO_FILE:
        if result.log is not None:
            differ("log file", "none", result.log)
    elif e.log is not NOT_CHECKED:
        if result.log is None:
            differ("log file", "present", "none")
        else:
            texts, format_problems = logfile.parse(result.log, result.start, result.end)
            problems += [f"log format: {p}" for p in format_problems]
            if texts != e.log:
                differ("log lines", e.log, texts)

    accesses, notes, malformed = tracefile.parse(result.trace or "")
    if result.trace is not None:
        problems += [f"trace line malformed: {m!r}" for m in malformed[:5]]
        if len(malformed) > 5:
            problems.append(f"... {len(malformed)} malformed trace lines in all")
    if e.trace == NO_FILE:
        if result.trace is not None:
            differ("trace file", "none", result.trace[:200])
    elif e.trace is not NOT_CHECKED:
        got = [a.line() for a in accesses]
        if got != e.trace:
            problems.append("trace: " + _first_difference(e.trace, got))
    if e.writes is not None and tracefile.writes(accesses) != e.writes:
        differ("writes", e.writes, tracefile.writes(accesses))
    if e.notes is not None and notes != e.notes:
        differ("library notes in the trace", e.notes, notes)
    elif e.notes is None and notes:
        problems.append(f"unexpected lines in the trace: {notes[:3]}")
    if e.trace_checks:
        machine = Machine(scenario.machine or "")
        for check in e.trace_checks:
            problems += check(accesses, machine)

    if e.base_key_exists is not None and (result.registry is not None) != e.base_key_exists:
        differ("base key exists", e.base_key_exists, result.registry is not None)
    if e.registry is not None:
        values = result.registry or {}
        for name, want in e.registry.items():
            got = values.get(name, (None, ABSENT))[1]
            if got != want:
                differ(f"registry value {name}", want, got)

    for answer, caption, text, controls in result.windows:
        if answer.caption is not None and caption != answer.caption:
            differ(f"{answer.window} caption", answer.caption, caption)
        if answer.text is not None and text != answer.text:
            differ(f"{answer.window} text", answer.text, text)
        if answer.text_contains is not None and answer.text_contains not in text:
            differ(f"{answer.window} text holding", answer.text_contains, text)

    if e.status is not None:
        shown = [t for i, t in enumerate(result.status) if not (i == 0 and t == TEMPLATE_STATUS)]
        if shown != e.status:
            differ("status texts", e.status, shown)
    if e.bar_range is not None:
        # The window opens with its own range (0 to 100) until the run sets one.
        readings = result.bars[1:] if result.bars[:1] == [(0, 0, 100)] else result.bars
        off = [b for b in readings if b[1:] != tuple(e.bar_range)]
        if off:
            differ("bar range", e.bar_range, off[:5])
        if not readings:
            problems.append("the bar was never read")
    if e.bar_stays is not None:
        moved = [b for b in result.bars if b[0] != e.bar_stays]
        if moved:
            differ("bar position", f"always {e.bar_stays}", moved[:5])
    return problems


def _first_difference(expected, got) -> str:
    for i, (a, b) in enumerate(zip(expected, got)):
        if a != b:
            return f"line {i + 1}: expected {a!r}, got {b!r}"
    if len(expected) != len(got):
        i = min(len(expected), len(got))
        extra = (expected if len(expected) > len(got) else got)[i:i + 3]
        return (f"expected {len(expected)} lines, got {len(got)}; from line {i + 1}: "
                f"{'missing' if len(expected) > len(got) else 'extra'} {extra}")
    return "same"
