"""The fleet role, run as an administrator runs it: ansible-playbook
deploy/ansible/site.yml on localhost over a local connection, the program
asked about a machine file, its settings and a kept state of the test's
own (QUORLINKU_STATE), so that a run in one play is what the check of the
next one sees. Every verdict is read from what Ansible printed: the recap,
each task's result, the retries and the warnings.

    python3 ansible_role_test.py PROGRAM [unittest arguments]
    python3 ansible_role_test.py --list      # the groups, one a line
"""

import json
import re
import shlex
import subprocess
import sys
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "e2e"))

import ansible_run  # noqa: E402
from quorlink_e2e.paths import FIXTURES, Scratch  # noqa: E402

PROGRAM = None
REPO = HERE.parent.parent
GUIDE = REPO / "docs" / "ansible.md"
DEMO = FIXTURES / "machines" / "demo.lspci"
NO_BRIDGE = FIXTURES / "machines" / "real" / "desktop-amd-ryzen-3level.lspci"

# The role's tasks, by the names the play prints.
CHECK = "Ask whether a run would change anything"
CHECK_FAILED = "Fail where the check could not be made"
KEEP = "Keep the answer"
RUN = "Tune the controllers a run would change"
RUN_FAILED = "Fail where the run did not end"
STILL_UNTUNED = "Fail where the run left the link untuned"
WOULD_TUNE = "Tell what a run would tune"

BUSY_LINE = "quorlink-optimizer: another run is busy (it holds the stand-in's mark)"
# The demo machine's two controllers, as the play names them.
DEMO_CONTROLLERS = ("TESK device 0x12343b7d at PCI bus 3 device 0 (cache line size)",
                    "TESK device 0x12353b7d at PCI bus 3 device 1 (cache line size)")


class RoleTest(unittest.TestCase):
    def setUp(self):
        self.scratch = Scratch(f"deploy_{self._testMethodName}")
        self.folder = self.scratch.path
        self.state = self.folder / "state.txt"
        (self.folder / "log").mkdir()

    def tearDown(self):
        held = self._outcome.success
        said = self.scratch.finish(held)
        if not held:
            print(f"FAIL {self.id()}: {said}", file=sys.stderr)

    def settings(self, lines: str = "", name: str = "settings.reg") -> Path:
        """A settings file whose log goes to the test's own folder."""
        path = self.folder / name
        path.write_text("Windows Registry Editor Version 5.00\n\n"
                        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vexmoor\\Quorlink]\n"
                        f"\"InstallDir\"=\"{self.folder / 'log'}\"\n{lines}")
        return path

    def variables(self, machine: Path = DEMO, settings: Path = None, program: Path = None,
                  **more) -> dict:
        out = {
            "quorlink_install": False,
            # Root already, and no sudo to become it through.
            "ansible_become": False,
            "quorlink_program": str(program or PROGRAM),
            "quorlink_args": ["--machine", str(machine),
                              "--settings", str(settings or self.settings())],
            "quorlink_environment": {"QUORLINKU_STATE": str(self.state),
                                     "QUORLINK_LOCK": str(self.folder / "run.lock")},
            "quorlink_busy_delay": 0,
        }
        out.update(more)
        return out

    def play(self, variables: dict, check: bool = False, name: str = "play") -> ansible_run.Play:
        return ansible_run.playbook(self.folder / name, variables, check=check)

    def stand_in(self, busy_calls: int = 0, run: str = None) -> Path:
        """A program in the place of the real one: busy (exit 3) for its
        first busy_calls calls; a run (--non-interactive) does `run` in
        place of tuning; everything else goes to the real program."""
        calls = shlex.quote(str(self.folder / "calls"))
        lines = ["#!/bin/sh",
                 f"n=$(($(cat {calls} 2>/dev/null || echo 0) + 1)); echo \"$n\" > {calls}"]
        if busy_calls:
            lines.append(f"if [ \"$n\" -le {busy_calls} ]; then echo {shlex.quote(BUSY_LINE)} >&2;"
                         " exit 3; fi")
        if run is not None:
            lines.append(f"case \" $* \" in *\" --non-interactive \"*) {run} ;; esac")
        lines.append(f"exec {shlex.quote(str(PROGRAM))} \"$@\"")
        path = self.folder / "stand-in"
        path.write_text("\n".join(lines) + "\n")
        path.chmod(0o755)
        return path

    # What every play must show.

    def assertRecap(self, play, changed: int, failed: int = 0):
        self.assertEqual(set(play.recap), {"localhost"}, play.explain())
        counts = play.recap["localhost"]
        self.assertEqual((counts["changed"], counts["failed"], counts["unreachable"]),
                         (changed, failed, 0), play.explain())
        self.assertEqual(play.code, 2 if failed else 0, play.explain())

    def answer(self, play) -> dict:
        """The fact quorlink as the play last set it."""
        kept = play.ran(KEEP)
        self.assertTrue(kept, play.explain())
        return kept[-1].result["ansible_facts"]["quorlink"]

    def runs(self, play) -> list:
        """The calls that were not a check."""
        return [r for r in play.ran(RUN)]

    def checks(self, play) -> list:
        return [r.result for r in play.ran(CHECK)]


class Tuning(RoleTest):
    def test_a_first_play_tunes_both_controllers_and_the_next_changes_nothing(self):
        variables = self.variables()
        first = self.play(variables, name="first")
        self.assertRecap(first, changed=1)
        self.assertEqual(first.changed_tasks(), [RUN], first.explain())
        self.assertEqual([c["rc"] for c in self.checks(first)], [4, 0], first.explain())
        run = self.runs(first)
        self.assertEqual(len(run), 1, first.explain())
        self.assertEqual(run[0].result["cmd"],
                         [str(PROGRAM), *variables["quorlink_args"], "--non-interactive"])
        self.assertEqual(run[0].result["rc"], 0)
        answer = self.answer(first)
        self.assertEqual((answer["outcome"], answer["untuned"]), ("nothing to change", 0))
        self.assertEqual([(c["bus"], c["device"], c["tuned"]) for c in answer["controllers"]],
                         [(3, 0, True), (3, 1, True)])
        self.assertEqual(first.warnings, [])

        for check in (False, True):
            with self.subTest(check_mode=check):
                again = self.play(variables, check=check, name=f"again-{check}")
                self.assertRecap(again, changed=0)
                self.assertEqual(self.runs(again), [], again.explain())
                self.assertEqual([c["rc"] for c in self.checks(again)], [0], again.explain())
                self.assertEqual(self.answer(again)["outcome"], "nothing to change")


class CheckMode(RoleTest):
    def test_a_host_a_run_would_change_is_changed_and_nothing_is_written(self):
        self.state.write_text("")
        variables = self.variables()
        play = self.play(variables, check=True)
        self.assertRecap(play, changed=1)
        self.assertEqual(play.changed_tasks(), [WOULD_TUNE], play.explain())
        self.assertEqual(play.ran(WOULD_TUNE)[0].result["msg"],
                         "A run would tune " + "; ".join(DEMO_CONTROLLERS))
        self.assertEqual(self.runs(play), [], play.explain())
        self.assertEqual([c["cmd"] for c in self.checks(play)],
                         [[str(PROGRAM), *variables["quorlink_args"], "--check", "--json"]])
        self.assertEqual(self.answer(play)["outcome"], "would change")
        self.assertEqual(self.state.read_text(), "")
        # And what a play sees after it: the machine as its file says.
        after = self.play(variables, name="after")
        self.assertRecap(after, changed=1)
        self.assertEqual([c["rc"] for c in self.checks(after)], [4, 0], after.explain())

    def test_a_partly_tuned_host_names_only_what_a_run_would_change(self):
        # What a run that tuned the first controller alone left.
        self.state.write_text("out32 03:00.0 00c = 00004001\nmem32 f7d00030 = 00000000\n")
        play = self.play(self.variables(), check=True)
        self.assertRecap(play, changed=1)
        self.assertEqual(play.ran(WOULD_TUNE)[0].result["msg"],
                         "A run would tune " + DEMO_CONTROLLERS[1])
        self.assertEqual(self.answer(play)["untuned"], 1)

    def test_a_host_whose_package_would_be_installed_is_not_asked(self):
        # In check mode the copy of the package is not made, so neither apt
        # nor the program has anything to read yet: the install shows as
        # changed and nothing is asked.
        package = self.folder / "quorlink-optimizer_0_amd64.deb"
        package.write_bytes(b"!<arch>\n")
        play = self.play(self.variables(quorlink_install=True, quorlink_deb=str(package)),
                         check=True)
        self.assertRecap(play, changed=2)
        self.assertEqual(play.changed_tasks(), ["Make the folder the package is copied to",
                                                "Copy the package to the host"], play.explain())
        for task in ("Install the package", "Keep the boot and plug-in units enabled",
                     "Tune where the check finds the link untuned"):
            self.assertEqual([r.status for r in play.of(task)], ["skipping"], task)
        self.assertEqual(self.checks(play), [])

    def test_the_guides_command_asks_the_demo_machine_and_writes_nothing(self):
        command = guide_block("ansible-playbook -i localhost, -c local deploy/ansible/site.yml")
        built = "$PWD/build/native/bin/quorlink-optimizer"
        self.assertIn(built, command)
        # That program where this test's program stands, from the source tree.
        done = subprocess.run(
            ansible_run.NO_NETWORK + ["sh", "-c", command.replace(built, str(PROGRAM))],
            env=ansible_run.environment(self.folder / "ansible"), cwd=REPO, capture_output=True,
            text=True, timeout=ansible_run.PLAY_SECONDS)
        play = ansible_run.read(done.returncode, done.stdout, done.stderr)
        self.assertRecap(play, changed=1)
        self.assertEqual(play.ran(WOULD_TUNE)[0].result["msg"],
                         "A run would tune " + "; ".join(DEMO_CONTROLLERS))


class Answers(RoleTest):
    def test_a_machine_without_a_bridge_is_ok_and_unchanged(self):
        for check in (False, True):
            with self.subTest(check_mode=check):
                play = self.play(self.variables(machine=NO_BRIDGE), check=check,
                                 name=f"play-{check}")
                self.assertRecap(play, changed=0)
                answer = self.answer(play)
                self.assertEqual((answer["revision"], answer["bridges"], answer["stop"]),
                                 (None, [], None))
                self.assertEqual(self.runs(play), [])
                self.assertEqual(play.warnings, [])

    def test_a_compatibility_stop_is_a_warning_that_names_its_device(self):
        # The demo's second controller marked incompatible: a run tunes the
        # first and stops there, at every play.
        settings = self.settings("\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vexmoor\\Quorlink\\12353B7D]\n"
                                 "\"doCompatibilityCheck\"=dword:00000001\n")
        variables = self.variables(settings=settings)
        warning = ("localhost: Detected incompatible device 0x12353b7d at PCI bus 3 device 1: "
                   "a run stops there and tunes nothing after it")
        for name, changed in (("first", 1), ("second", 0)):
            with self.subTest(play=name):
                play = self.play(variables, name=name)
                self.assertRecap(play, changed=changed)
                self.assertEqual(play.warnings, [warning], play.explain())
                self.assertEqual(self.answer(play)["stop"],
                                 {"bus": 3, "device": 1, "id": "0x12353b7d"})
        play = self.play(variables, check=True, name="check-mode")
        self.assertRecap(play, changed=0)
        self.assertEqual(play.warnings, [warning], play.explain())


class Failures(RoleTest):
    def assertFailsAt(self, play, task: str, message: str):
        self.assertRecap(play, changed=len(self.runs(play)), failed=1)
        fatal = play.fatal()
        self.assertEqual([(r.task, r.result.get("msg")) for r in fatal], [(task, message)],
                         play.explain())

    def test_a_check_that_cannot_be_made_fails_the_host_at_once_with_the_programs_line(self):
        settings = self.settings("\"isTesk\"=dword:00000001 x\n")
        said = subprocess.run([str(PROGRAM), "--machine", str(DEMO), "--settings", str(settings),
                               "--check", "--json"], capture_output=True, text=True)
        self.assertEqual(said.returncode, 1)
        line = said.stderr.strip()
        self.assertRegex(line, r"^quorlink-optimizer: .*line 5: .*nothing was done$")
        play = self.play(self.variables(settings=settings, quorlink_busy_retries=3))
        self.assertFailsAt(play, CHECK_FAILED, line)
        self.assertEqual(play.retries, [])
        self.assertEqual(self.runs(play), [])

    def test_a_busy_check_is_asked_again_then_fails_the_host(self):
        play = self.play(self.variables(program=self.stand_in(busy_calls=100),
                                        quorlink_busy_retries=2))
        self.assertFailsAt(play, CHECK_FAILED, BUSY_LINE)
        self.assertEqual([r.task for r in play.retries], [CHECK, CHECK], play.explain())
        self.assertEqual(self.runs(play), [])
        # No answer on standard output: the one kept says how it ended.
        self.assertEqual(self.answer(play), {"outcome": "not checked", "exit": 3})

    def test_a_wrong_command_line_fails_the_host_and_keeps_its_status(self):
        settings = self.settings()
        said = subprocess.run([str(PROGRAM), "--machine", str(DEMO), "--settings", str(settings),
                               "--frob", "--check", "--json"], capture_output=True, text=True)
        self.assertEqual((said.returncode, said.stdout), (2, ""))
        variables = self.variables(settings=settings)
        variables["quorlink_args"] = variables["quorlink_args"] + ["--frob"]
        play = self.play(variables)
        self.assertFailsAt(play, CHECK_FAILED, said.stderr.strip())
        self.assertEqual(play.retries, [])
        self.assertEqual(self.runs(play), [])
        self.assertEqual(self.answer(play), {"outcome": "not checked", "exit": 2})

    def test_a_run_busy_for_a_while_is_waited_for(self):
        # The first check and its first try again meet a busy run; the
        # third try answers, the run tunes.
        play = self.play(self.variables(program=self.stand_in(busy_calls=2),
                                        quorlink_busy_retries=2))
        self.assertRecap(play, changed=1)
        self.assertEqual([r.task for r in play.retries], [CHECK, CHECK], play.explain())
        self.assertEqual([c["rc"] for c in self.checks(play)], [4, 0])

    def test_a_run_that_meets_a_busy_run_is_tried_again(self):
        once = shlex.quote(str(self.folder / "busy-once"))
        play = self.play(self.variables(program=self.stand_in(
            run=f"[ -e {once} ] || {{ touch {once}; echo {shlex.quote(BUSY_LINE)} >&2; exit 3; }}")))
        self.assertRecap(play, changed=1)
        self.assertEqual([r.task for r in play.retries], [RUN], play.explain())
        self.assertEqual([c["rc"] for c in self.checks(play)], [4, 0])

    def test_a_run_that_stops_fails_the_host_with_its_line(self):
        line = "quorlink-optimizer: the run was cut short"
        play = self.play(self.variables(
            program=self.stand_in(run=f"echo {shlex.quote(line)} >&2; exit 1")))
        self.assertFailsAt(play, RUN_FAILED, line)
        self.assertEqual([c["rc"] for c in self.checks(play)], [4])

    def test_a_run_that_leaves_the_link_untuned_fails_the_host(self):
        play = self.play(self.variables(program=self.stand_in(run="exit 0")))
        self.assertFailsAt(play, STILL_UNTUNED,
                           "Still not tuned after a run: " + "; ".join(DEMO_CONTROLLERS))
        self.assertEqual([c["rc"] for c in self.checks(play)], [4, 4])


def guide_block(first_line: str) -> str:
    """The fenced block of docs/ansible.md whose text begins with first_line."""
    for block in re.findall(r"^```[a-z]*\n(.*?)^```$", GUIDE.read_text(), re.M | re.S):
        if block.startswith(first_line):
            return block
    raise AssertionError(f"{GUIDE.name} has no block beginning {first_line!r}")


class Fleet(RoleTest):
    def hosts(self, *names) -> Path:
        """An inventory of these hosts, each with its machine, settings and
        state: untuned (the demo), bridgeless, broken (a settings line the
        program will not read)."""
        common = self.variables()
        made = {"untuned": (DEMO, self.settings()), "bridgeless": (NO_BRIDGE, self.settings()),
                "broken": (DEMO, self.settings("\"isTesk\"=dword:1 x\n", name="broken.reg"))}
        hosts = {}
        for name in names:
            machine, settings = made[name]
            hosts[name] = dict(common, quorlink_args=["--machine", str(machine),
                                                      "--settings", str(settings)],
                               quorlink_environment={
                                   "QUORLINKU_STATE": str(self.folder / f"{name}.state")},
                               ansible_connection="local")
        inventory = self.folder / f"inventory-{len(names)}.json"
        inventory.write_text(json.dumps({"all": {"hosts": hosts}}))
        return inventory

    def test_each_host_answers_for_its_own_machine_and_the_guides_report_keeps_every_answer(self):
        # The guide's report play after the role, in one playbook.
        playbook = self.folder / "with-report.yml"
        playbook.write_text(f"- name: The role\n  ansible.builtin.import_playbook: "
                            f"{ansible_run.PLAYBOOK}\n\n"
                            + guide_block("# After the role, in the same run"))
        report = self.folder / "quorlink-answers.json"
        jq = re.search(r"`jq -e '([^']*)' quorlink-answers.json`", GUIDE.read_text())
        self.assertIsNotNone(jq)
        two = self.hosts("untuned", "bridgeless")
        for name, inventory, check, changed, failed, all_tuned in (
                ("check-mode", two, True, {"untuned": 1, "bridgeless": 0}, {}, False),
                ("first", two, False, {"untuned": 1, "bridgeless": 0}, {}, True),
                ("with-a-broken-host", self.hosts("untuned", "bridgeless", "broken"), False,
                 {"untuned": 0, "bridgeless": 0, "broken": 0}, {"broken": 1}, False)):
            with self.subTest(play=name):
                play = ansible_run.playbook(self.folder / name, {}, check=check,
                                            inventory=str(inventory), playbook=playbook)
                recap = dict(play.recap)
                self.assertEqual(recap.pop("localhost", {}).get("failed"), 0, play.explain())
                self.assertEqual({host: counts["changed"] for host, counts in recap.items()},
                                 changed, play.explain())
                self.assertEqual({host: counts["failed"] for host, counts in recap.items()},
                                 {host: failed.get(host, 0) for host in changed})
                answers = {host: play.ran(KEEP, host)[-1].result["ansible_facts"]["quorlink"]
                           for host in changed}
                self.assertEqual(json.loads(report.read_text()), answers)
                self.assertEqual(
                    [answers[host]["revision"] for host in ("untuned", "bridgeless")], ["2", None])
                judged = subprocess.run(["jq", "-e", jq[1], str(report)], capture_output=True)
                self.assertEqual(judged.returncode, 0 if all_tuned else 1, judged.stderr)
        self.assertEqual(answers["broken"], {"version": answers["untuned"]["version"],
                                             "outcome": "not checked", "exit": 1})

    def test_the_guides_inventory_gives_each_host_what_it_says(self):
        inventory = self.folder / "inventory.yml"
        inventory.write_text(guide_block("# inventory.yml\n"))
        done = subprocess.run(["ansible-inventory", "-i", str(inventory), "--list"],
                              env=ansible_run.environment(self.folder / "ansible"),
                              capture_output=True, text=True, timeout=60)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        listed = json.loads(done.stdout)
        seen = {host: (values.get("quorlink_install", True), values.get("quorlink_deb"))
                for host, values in listed["_meta"]["hostvars"].items()}
        deb = "build/native/quorlink-optimizer_1.11_amd64.deb"
        self.assertEqual(seen, {"rack4-07": (True, deb), "rack4-08": (True, deb),
                                "lab-bench": (False, deb)})


GROUPS = [Tuning, CheckMode, Answers, Failures, Fleet]

if __name__ == "__main__":
    if sys.argv[1:] == ["--list"]:
        print("\n".join(group.__name__ for group in GROUPS))
        sys.exit(0)
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    PROGRAM = Path(sys.argv.pop(1)).resolve()
    unittest.main()
