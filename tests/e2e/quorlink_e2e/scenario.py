"""A scenario as data: what stands before a run, how its windows are
answered, and what must come out. Nothing here runs Wine, so other test
suites (a hostile-input table, a native build) can build on the same data.

Every kind is an Enum and every entry is checked as it is made, so a table
with a misspelt kind fails when it is built, not twenty seconds into a run."""

import re
from dataclasses import dataclass, field
from enum import Enum
from typing import Callable, List, Optional

from .registry import Settings

# Markers for expectations.
NOT_CHECKED = None
NO_FILE = "no file"
ABSENT = "absent"      # a registry value or key that must not exist
NONZERO = "nonzero"    # an exit code other than 0


class Window(Enum):
    NOTICE = "notice"        # the not-found notice
    WARNING = "warning"      # the compatibility warning box
    BOX = "box"              # any other message box, e.g. a start-up error
    PROGRESS = "progress"    # the progress window, to press its Cancel


class Close(Enum):
    OK = "ok"                # the OK button
    ENTER = "enter"
    ESCAPE = "escape"
    CLOSE_BOX = "close box"
    CANCEL = "cancel"        # the progress window's Cancel button


class LogAt(Enum):
    """Where the log is looked for: the InstallDir of the settings, or the
    root of the current drive (C:, the harness runs the program from C:\\run)."""
    INSTALL_DIR = "install dir"
    ROOT = "root"


class Owner(Enum):
    """The owner of the run's notices and boxes."""
    PROGRESS = "the progress window"
    NONE = "no window"       # Cancel took the progress window down first
    OTHER = "another window"


# An access as the simulated library's trace writes it, up to " = ".
ACCESS = re.compile(r"^(?:(?:in32|in8|out32) [0-9a-f]{2,}:[0-9a-f]{2}\.[0-7] [0-9a-f]{3,}"
                    r"|mem32 [0-9a-f]{8})$")


def _require(value, kind, what):
    if not isinstance(value, kind):
        raise TypeError(f"{what} must be a {kind.__name__}, not {value!r}")


@dataclass
class Answer:
    """One window of the run and how it is answered, in the order they come.
    tick: notice only, the state the check box is given before closing.
    text: the exact text the window must show (notice: its message; boxes:
    their text); caption likewise."""
    window: Window
    close: Close = Close.OK
    tick: Optional[bool] = None
    caption: Optional[str] = None
    text: Optional[str] = None
    text_contains: Optional[str] = None
    screenshot: bool = False

    def __post_init__(self):
        _require(self.window, Window, "Answer.window")
        _require(self.close, Close, "Answer.close")
        if (self.window is Window.PROGRESS) != (self.close is Close.CANCEL):
            raise ValueError(f"the progress window is answered with Cancel, and only it: {self}")
        if self.tick is not None and self.window is not Window.NOTICE:
            raise ValueError(f"only the notice has a check box: {self}")


@dataclass
class Expect:
    log: object = NOT_CHECKED            # list of texts after the stamps, or NO_FILE
    log_at: LogAt = LogAt.INSTALL_DIR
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
    # Who owns every notice and box of the run, where the harness can see it.
    owner: Owner = Owner.PROGRESS

    def __post_init__(self):
        _require(self.log_at, LogAt, "Expect.log_at")
        _require(self.owner, Owner, "Expect.owner")


@dataclass
class Run:
    """One start of the program. settings None: the registry as the previous
    run left it. old_log: bytes put in the log file before the run.
    hold: an access (as the trace writes it up to " = ") at which the
    simulated library waits until the one who presses Cancel has pressed it,
    so that the press lands at that point of the run and never races it."""
    expect: Expect
    settings: Optional[Settings] = field(default_factory=Settings)
    answers: List[Answer] = field(default_factory=list)
    hold_log: bool = False
    without_library: bool = False
    old_log: Optional[bytes] = None
    hold: Optional[str] = None

    def __post_init__(self):
        _require(self.expect, Expect, "Run.expect")
        for answer in self.answers:
            _require(answer, Answer, "Run.answers[]")
        if self.hold is not None:
            if not ACCESS.match(self.hold):
                raise ValueError(f"hold {self.hold!r} is no access as the trace writes it")
            # Where the whole trace is known, the held access must be in it.
            if isinstance(self.expect.trace, list) and not any(
                    line.startswith(self.hold + " = ") for line in self.expect.trace):
                raise ValueError(f"hold {self.hold!r}: the run never makes that access")


@dataclass
class Scenario:
    name: str
    doc: str
    machine: Optional[str]     # machine-file text; None: QUORLINKU_MACHINE unset
    runs: List[Run]

    def __post_init__(self):
        if not re.match(r"^[a-z0-9_-]+$", self.name):
            raise ValueError(f"scenario name {self.name!r}: lowercase letters, digits, _ "
                             f"and - only")
        if not self.runs:
            raise ValueError(f"{self.name}: no run")
        for run in self.runs:
            _require(run, Run, f"{self.name}: runs[]")


def table(scenarios) -> dict:
    """{name: scenario}; two entries of one name are an error, never one lost."""
    out = {}
    for s in scenarios:
        if s.name in out:
            raise ValueError(f"two scenarios named {s.name!r}")
        out[s.name] = s
    return out
