"""A scenario as data: what stands before a run, how its windows are
answered, and what must come out. Nothing here runs Wine, so other test
suites (a hostile-input table, a native build) can build on the same data."""

from dataclasses import dataclass, field
from typing import Callable, List, Optional

from .registry import Settings

# Markers for expectations.
NOT_CHECKED = None
NO_FILE = "no file"
ABSENT = "absent"      # a registry value or key that must not exist
NONZERO = "nonzero"    # an exit code other than 0

# Where the log is looked for: the InstallDir of the settings, or the root of
# the current drive (C:, the harness runs the program from C:\run).
LOG_IN_INSTALL_DIR = "install dir"
LOG_AT_ROOT = "root"


@dataclass
class Answer:
    """One window of the run and how it is answered, in the order they come.
    window: "notice" (the not-found notice), "warning" (the compatibility
    warning box), "box" (any message box, e.g. a start-up error), or
    "progress" (the progress window, to press its Cancel).
    tick: notice only, the state the check box is given before closing.
    close: "ok" (the OK button), "enter", "escape", "close" (the close box),
    "cancel" (progress window's Cancel button).
    text: the exact text the window must show (notice: its message; boxes:
    their text); caption likewise."""
    window: str
    close: str = "ok"
    tick: Optional[bool] = None
    caption: Optional[str] = None
    text: Optional[str] = None
    text_contains: Optional[str] = None
    screenshot: bool = False


@dataclass
class Expect:
    log: object = NOT_CHECKED            # list of texts after the stamps, or NO_FILE
    log_at: str = LOG_IN_INSTALL_DIR
    # When set, the log file must hold exactly these bytes (a file another
    # program held open keeps what it had).
    log_bytes: Optional[bytes] = None
    trace: object = NOT_CHECKED          # the whole trace as lines, or NO_FILE
    writes: Optional[List[str]] = None   # every out32/mem32 line, in order
    # Further checks: f(accesses, machine) -> list of problems.
    trace_checks: List[Callable] = field(default_factory=list)
    # Base-key values afterwards: {name: value or ABSENT}; None: not checked.
    registry: Optional[dict] = None
    base_key_exists: Optional[bool] = None
    exit_code: object = 0
    # Status texts shown, in order (the window's initial text not counted).
    status: Optional[List[str]] = None
    # The bar never left this position (no walk).
    bar_stays: Optional[int] = None
    # (lower, upper) of every bar reading after the window's own first one.
    bar_range: Optional[tuple] = None
    notes: Optional[List[str]] = None    # the library's own trace lines, when checked


@dataclass
class Run:
    """One start of the program. settings None: the registry as the previous
    run left it. old_log: bytes put in the log file before the run."""
    expect: Expect
    settings: Optional[Settings] = field(default_factory=Settings)
    answers: List[Answer] = field(default_factory=list)
    hold_log: bool = False
    without_library: bool = False
    old_log: Optional[bytes] = None


@dataclass
class Scenario:
    name: str
    doc: str
    machine: Optional[str]     # machine-file text; None: QUORLINKU_MACHINE unset
    runs: List[Run]
