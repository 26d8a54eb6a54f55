"""Runs one hostile row under Wine: a prepared prefix of the harness (its
template copied into the row's own scratch folder, a private display), the
row's equipment around one start of the program (the harness's run_once),
then the harness's own checks against the model's expectations and the
equipment's checks."""

import dataclasses
from dataclasses import dataclass, field
from enum import Enum
from typing import List, Optional

from quorlink_e2e import runner
from quorlink_e2e.checks import NOTICE_CAPTION, WARNING_CAPTION, check_run
from quorlink_e2e.paths import Scratch
from quorlink_e2e.registry import Settings
from quorlink_e2e.scenario import (NO_FILE, Answer, Close, Expect, LogAt, Owner, Run,
                                   Scenario, Window)
from quorlink_e2e.scenarios import COMPAT_TEXT, EXIT_NO_LIBRARY, NOT_FOUND_TEXT
from quorlink_e2e.wine import prepared_prefix

from . import model
from .equipment import CancelAt, Equipment, Holding, Skip

# Beyond the run's own pauses, what a start under Wine may take on a busy
# machine (the prefix's services, 8,160 traced reads): a run that ends
# later than this hangs.
START_ALLOWANCE_MS = 30000

_EXPECT_FIELDS = {f.name for f in dataclasses.fields(Expect)}


class LibraryPlace(Enum):
    """Where the simulated library stands for a row."""
    BESIDE = "beside the program"
    # The program alone in a folder, refusing to start (equipment may put a
    # library where it must not be used).
    NONE = "nowhere the program may load it from"
    # The program alone in a folder and running (equipment puts the library
    # where it may be used).
    ELSEWHERE = "where equipment puts it"


@dataclass
class Row:
    """One row: its setup, and the documented outcome in words (doc).

    The outcome itself comes from the model; `expect` changes what the
    model cannot know (the program refused to start, the log is checked by
    the equipment), by the names of Expect's fields. `answers`: how the
    notice or a box is closed, when one is due. The harness follows the
    progress window only with the library beside."""
    name: str
    doc: str
    machine: Optional[str]
    settings: Settings = field(default_factory=Settings)
    answers: List[Answer] = field(default_factory=list)
    equipment: List[Equipment] = field(default_factory=list)
    expect: dict = field(default_factory=dict)
    library: LibraryPlace = LibraryPlace.BESIDE
    hold_log: bool = False
    old_log: Optional[bytes] = None
    notes: Optional[List[str]] = None
    # The machine as the library serves it, when that is not the file.
    served: Optional[str] = None
    # An access the library holds until the harness's own Cancel (an answer
    # to the progress window) has landed; Holding equipment brings its own.
    hold: Optional[str] = None

    def __post_init__(self):
        if not isinstance(self.library, LibraryPlace):
            raise TypeError(f"{self.name}: library must be a LibraryPlace, not {self.library!r}")
        unknown = set(self.expect) - _EXPECT_FIELDS
        if unknown:
            raise ValueError(f"{self.name}: Expect has no field {sorted(unknown)}")
        for piece in self.equipment:
            if not isinstance(piece, Equipment):
                raise TypeError(f"{self.name}: {piece!r} is no Equipment")
        pressers = [p for p in self.equipment if isinstance(p, CancelAt)]
        pressers += [a for a in self.answers if a.window is Window.PROGRESS]
        if len(pressers) > 1:
            raise ValueError(f"{self.name}: Cancel is pressed once")
        if self.hold is not None and not any(a.window is Window.PROGRESS for a in self.answers):
            raise ValueError(f"{self.name}: nobody presses Cancel to let {self.hold} go")
        holders = [p for p in self.equipment if isinstance(p, Holding)]
        if len(holders) + (self.hold is not None) > 1:
            raise ValueError(f"{self.name}: the run is held at one access at most")
        # Every entry is checked now, not when the row runs.
        self.scenario()

    @property
    def scenario_name(self):
        return "hostile_" + self.name

    def presses_cancel(self) -> bool:
        """Whether Cancel closes the progress window during the run."""
        return (any(a.window is Window.PROGRESS for a in self.answers)
                or any(isinstance(p, CancelAt) for p in self.equipment))

    def held_access(self) -> Optional[str]:
        return next((p.hold for p in self.equipment if isinstance(p, Holding)), self.hold)

    def notice_ticked_ok(self) -> bool:
        return any(a.window is Window.NOTICE and a.tick and a.close in (Close.OK, Close.ENTER)
                   for a in self.answers)

    def expected(self) -> model.Expected:
        return model.expected(self.machine if self.served is None else self.served,
                              self.settings, self.notice_ticked_ok())

    def scenario(self) -> Scenario:
        out = self.expected()
        answers = list(self.answers)
        if self.library is LibraryPlace.NONE:
            expect = Expect(exit_code=EXIT_NO_LIBRARY, trace=NO_FILE, log=NO_FILE)
        else:
            expect = Expect(
                log=out.log, log_at=LogAt.INSTALL_DIR if out.install_dir else LogAt.ROOT,
                trace=out.trace, writes=out.writes, status=out.status,
                bar_stays=0 if out.revision == model.REV_NONE else None, notes=self.notes)
            if out.flag_after is not None:
                expect.registry = {"doNotFoundWarning": out.flag_after}
            if out.notice_due and not any(a.window is Window.NOTICE for a in answers):
                answers.append(Answer(Window.NOTICE, close=Close.ESCAPE))
            if out.warning_due and not any(a.window is Window.WARNING for a in answers):
                answers.append(Answer(Window.WARNING))
            texts = {Window.NOTICE: (NOTICE_CAPTION, NOT_FOUND_TEXT),
                     Window.WARNING: (WARNING_CAPTION, COMPAT_TEXT)}
            answers = [dataclasses.replace(a, caption=texts[a.window][0], text=texts[a.window][1])
                       if a.window in texts else a for a in answers]
        if self.library is LibraryPlace.ELSEWHERE:
            expect.status = expect.bar_stays = None
        # Once Cancel took the main window down, a notice or box has no owner.
        if self.presses_cancel():
            expect.owner = Owner.NONE
        for name, value in self.expect.items():
            setattr(expect, name, value)
        expect.__post_init__()
        run = Run(expect, settings=self.settings, answers=answers, hold_log=self.hold_log,
                  old_log=self.old_log, without_library=self.library is not LibraryPlace.BESIDE,
                  hold=self.held_access())
        return Scenario(self.scenario_name, self.doc, self.machine, [run])

    def bound_ms(self) -> int:
        return self.expected().pauses_ms + START_ALLOWANCE_MS


@dataclass
class RowOutcome:
    problems: List[str] = field(default_factory=list)
    skipped: Optional[str] = None
    files: str = ""
    seconds: float = 0.0


def run_row(row: Row, keep=False) -> RowOutcome:
    scenario = row.scenario()
    run = scenario.runs[0]
    outcome = RowOutcome(problems=runner.missing_binaries())
    scratch = Scratch(scenario.name)
    if not outcome.problems:
        _run(row, scenario, run, scratch, outcome)
    outcome.files = scratch.finish(held=not outcome.problems, keep=keep)
    return outcome


def _run(row, scenario, run, scratch, outcome):
    expected = row.expected()
    prefix = None
    try:
        with prepared_prefix(scratch.path / "prefix") as prefix:
            for piece in row.equipment:
                piece.prepare(prefix)
            for piece in row.equipment:
                piece.start(prefix)
            result = runner.run_once(prefix, scenario, run, scratch.path / "run1",
                                     outcome.problems)
            for piece in row.equipment:
                outcome.problems += piece.finish(prefix, result, expected)
            outcome.problems += check_run(run, result, scenario)
            outcome.seconds = (result.end - result.start).total_seconds()
            if outcome.seconds * 1000 > row.bound_ms():
                outcome.problems.append(f"the run took {outcome.seconds:.1f} s, more than its "
                                        f"bound of {row.bound_ms() / 1000:.1f} s")
    except Skip as why:
        outcome.skipped = str(why)
    finally:
        # After the prefix's server has stopped: nothing holds their files.
        if prefix is not None:
            for piece in reversed(row.equipment):
                piece.cleanup(prefix)
