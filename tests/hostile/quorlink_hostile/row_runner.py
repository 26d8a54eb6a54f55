"""Runs one hostile row under Wine: a fresh copy of the harness's template
prefix and a private display, the row's equipment around one start of the
program, then the harness's own checks against the model's expectations
and the equipment's checks."""

import shutil
from dataclasses import dataclass, field
from typing import List, Optional

from quorlink_e2e import display, runner
from quorlink_e2e.paths import windows_bin
from quorlink_e2e.registry import Settings
from quorlink_e2e.scenario import (LOG_AT_ROOT, LOG_IN_INSTALL_DIR, NO_FILE, NONZERO, Answer,
                                   Expect, Run, Scenario)
from quorlink_e2e.scenarios import COMPAT_TEXT, NOT_FOUND_TEXT

from . import model
from .equipment import CancelAt, Equipment, Skip

# Beyond the run's own pauses, what a start under Wine may take on a busy
# machine (the prefix's services, 8,160 traced reads): a run that ends
# later than this hangs.
START_ALLOWANCE_MS = 30000


@dataclass
class Row:
    """One row: its setup, and the documented outcome in words (doc).

    The outcome itself comes from the model; `expect` changes what the
    model cannot know (the program refused to start, the log is checked by
    the equipment). `answers`: how the notice or a box is closed, when one
    is due. `library`: "beside" the real simulator beside the program;
    "none" the program alone in a folder, refusing to start (equipment may
    put a library where it must not be used); "elsewhere" alone in a folder
    and running (equipment puts the library where it may be used). The
    harness follows the progress window only with the library beside."""
    name: str
    doc: str
    machine: Optional[str]
    settings: Settings = field(default_factory=Settings)
    answers: List[Answer] = field(default_factory=list)
    equipment: List[Equipment] = field(default_factory=list)
    expect: dict = field(default_factory=dict)
    library: str = "beside"
    hold_log: bool = False
    old_log: Optional[bytes] = None
    notes: Optional[List[str]] = None
    # The machine as the library serves it, when that is not the file.
    served: Optional[str] = None

    @property
    def scenario_name(self):
        return "hostile_" + self.name

    def cancelled(self) -> bool:
        """Whether Cancel closed the progress window during the run."""
        return (any(a.window == "progress" and a.close == "cancel" for a in self.answers)
                or any(isinstance(p, CancelAt) and p.seen is not None for p in self.equipment))

    def notice_answer(self):
        for a in self.answers:
            if a.window == "notice":
                return "ticked_ok" if a.tick and a.close in ("ok", "enter") else a.close
        return None

    def expected(self) -> model.Expected:
        return model.expected(self.machine if self.served is None else self.served, self.settings, self.notice_answer())

    def scenario(self) -> Scenario:
        out = self.expected()
        answers = list(self.answers)
        if self.library == "none":
            expect = Expect(exit_code=NONZERO, trace=NO_FILE, log=NO_FILE)
        else:
            expect = Expect(
                log=out.log, log_at=LOG_IN_INSTALL_DIR if out.install_dir else LOG_AT_ROOT,
                trace=out.trace, writes=out.writes, status=out.status,
                bar_stays=0 if out.revision == model.REV_NONE else None, notes=self.notes)
            if out.flag_after is not None:
                expect.registry = {"doNotFoundWarning": out.flag_after}
            if out.notice_due and not any(a.window == "notice" for a in answers):
                answers.append(Answer("notice", close="escape"))
            if out.warning_due and not any(a.window == "warning" for a in answers):
                answers.append(Answer("warning", close="ok"))
            for a in answers:
                if a.window == "notice":
                    a.caption, a.text = "Quorlink Interface Not Found", NOT_FOUND_TEXT
                if a.window == "warning":
                    a.caption, a.text = "Quorlink Compatibility Warning", COMPAT_TEXT
        if self.library == "elsewhere":
            expect.status = expect.bar_stays = None
        for name, value in self.expect.items():
            setattr(expect, name, value)
        run = Run(expect, settings=self.settings, answers=answers, hold_log=self.hold_log,
                  old_log=self.old_log, without_library=self.library != "beside")
        return Scenario(self.scenario_name, self.doc, self.machine, [run])

    def bound_ms(self) -> int:
        return self.expected().pauses_ms + START_ALLOWANCE_MS


@dataclass
class RowOutcome:
    problems: List[str] = field(default_factory=list)
    skipped: Optional[str] = None
    folder: object = None
    seconds: float = 0.0


def run_row(row: Row, keep=False) -> RowOutcome:
    scenario = row.scenario()
    run = scenario.runs[0]
    outcome = RowOutcome(folder=runner.work_folder(scenario.name))
    folder = outcome.folder
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    for needed in (runner.PROGRAM, runner.LIBRARY, "uidriver.exe"):
        if not (windows_bin() / needed).is_file():
            outcome.problems.append(f"missing {windows_bin() / needed}: build the Windows tree")
            return outcome
    expected = row.expected()
    template = runner.template().ensure()
    with display.Xvfb() as screen:
        prefix = template.copy_to(folder / "prefix", screen.name)
        try:
            prefix.start_server()
            for piece in row.equipment:
                piece.prepare(prefix)
            for piece in row.equipment:
                piece.start(prefix)
            result = runner._run_once(prefix, scenario, run, folder / "run1", screen.name,
                                      outcome.problems, "")
            for piece in row.equipment:
                outcome.problems += piece.finish(prefix, result, expected)
            outcome.problems += runner.check_run(run, result, scenario)
            if row.cancelled():
                # Once Cancel closed the main window, a notice or box has no
                # owner: the harness's check that the progress window owns it
                # does not apply.
                outcome.problems = [p for p in outcome.problems
                                    if "is owned by 0, not by the progress window" not in p]
            outcome.seconds = (result.end - result.start).total_seconds()
            if outcome.seconds * 1000 > row.bound_ms():
                outcome.problems.append(f"the run took {outcome.seconds:.1f} s, more than its "
                                        f"bound of {row.bound_ms() / 1000:.1f} s")
        except Skip as why:
            outcome.skipped = str(why)
        finally:
            prefix.stop_server()
            for piece in reversed(row.equipment):
                piece.cleanup(prefix)
    if not keep and not outcome.problems:
        shutil.rmtree(folder / "prefix", ignore_errors=True)
    return outcome
