"""The package's whole life on one machine, under Wine: install (with its
boot task), the helper refusing a folder that bears the program's name, a
run of the installed program, the installed check before and
after it (its library bound from the program's folder), links planted as its log, an
upgrade that keeps what the administrator set (their log folder too), a
refused downgrade, a same-version rebuild, a repair that brings a deleted
task back, and removal; then install, upgrade and removal in a folder the
administrator chose, an opt-out kept through an upgrade, a registration
that fails, a folder outside the ANSI code page, and a removal that fails
after the task went. The steps share one fresh prefix and run in order;
after a failed step the later ones are skipped, since they would only
repeat its fault.

Wine stores a registered task as a file under system32\\tasks (and never runs
it): the file's presence is the task's, the folder's the task folder's. What
the task holds is checked by the helper's export of it, the definition it
registers.

What Wine cannot show, the tables' model (msi_tables_test.py) carries:
Wine's msiexec /f hands the package over as a product code and repairs
nothing (REINSTALL=ALL, which /f sets, is used instead), and Wine runs
RemoveExistingProducts as a removal of its own, finished before the new
product's script starts, so a failed upgrade cannot give the old product
back here."""

import filecmp
import functools
import os
import shutil
import subprocess
import unittest
import xml.etree.ElementTree as ET

import msi_tables
from package_paths import (BASE_KEY, CHECK_EXE, FIXTURES, MSI, NEWER_VERSION, PRODUCT_NAME,
                           PROGRAM_EXE, SIMULATOR_DLL, SOURCE_DIR, TASK_EXE, WORK_DIR, build_msi,
                           e2e_harness, main)
from package_wine import (msiexec, prepared_prefix, program_files_x86, reg_add_dword,
                          reg_add_string, reg_key, reg_string, reg_tree, reg_typed)

logfile = e2e_harness("logfile")
eventlog = e2e_harness("eventlog")
outcomes = e2e_harness("outcomes")

BASE = "HKLM\\" + BASE_KEY
UNINSTALL = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"
PRODUCTS = r"HKLM\Software\Classes\Installer\Products"
SHORTCUT = PRODUCT_NAME + ".lnk"
# An administrator's per-device policy: not the package's, so it must stay.
POLICY_KEY = BASE + r"\12343B7D"
RUN_TIMEOUT = 60
TASK_FOLDER, TASK_NAME = "Vexmoor", "Quorlink Optimizer"
TASK_NS = {"t": "http://schemas.microsoft.com/windows/2004/02/mit/task"}
# What an administrator deployed: a mask and offset for their ASIC, the
# notice silenced.
ADMINISTRATORS_VALUES = {"revisionMask": 0x10, "revisionOffset": 0x64, "doNotFoundWarning": 0}
# The settings of a fresh install.
INSTALLED_VALUES = {"revisionMask": 2, "revisionOffset": 96, "doNotFoundWarning": 1, "bootTask": 1}
# An install folder with an ampersand, blanks and letters that no ANSI code
# page holds together (Greek, Japanese).
UNICODE_FOLDER = "Vex & \u03a9mega \u65e5\u672c"
# The bus write that shows the controller of the fixture tuned: its cache
# line size set to 1.
TUNED = "out32 01:00.0 00c"
# The program's source in the Application event log.
EVENT_SOURCE = (r"HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application"
                "\\" + outcomes.source())


def step(method):
    @functools.wraps(method)
    def run(self):
        if Lifecycle.failed_step:
            self.skipTest("an earlier step failed: " + Lifecycle.failed_step)
        try:
            method(self)
        except BaseException:
            Lifecycle.failed_step = method.__name__
            raise
    return run


def with_failing_removal(msi):
    """The package with one more step in its removal, right after the task's
    removal and before the files go, that fails on purpose: the helper
    given a verb it does not know ends with 1, and the action checks it."""
    for query in ("INSERT INTO CustomAction (Action, Type, Source, Target) "
                  "VALUES ('TestFailsOnPurpose', 3090, 'QuorlinkTaskExe', 'fail')",
                  "INSERT INTO InstallExecuteSequence (Action, Condition, Sequence) "
                  "VALUES ('TestFailsOnPurpose', 'REMOVE = \"ALL\"', 3495)"):
        subprocess.run(["msibuild", str(msi), "-q", query], check=True, timeout=60)
    return msi


class Lifecycle(unittest.TestCase):
    failed_step = None

    @classmethod
    def setUpClass(cls):
        work = WORK_DIR / "wine"
        shutil.rmtree(work, ignore_errors=True)
        cls.work = work
        cls.first = MSI
        name = "QuorlinkOptimizer-%s.msi" % NEWER_VERSION
        cls.newer = build_msi(NEWER_VERSION, work / "newer" / name)
        # Built again: same version, a new product code, as every build has.
        cls.rebuilt = build_msi(NEWER_VERSION, work / "rebuilt" / name)
        cls.failing_removal = with_failing_removal(
            build_msi(NEWER_VERSION, work / "failing-removal" / name))
        # Its server and display stop even when the rest of the set-up fails.
        cls.wine = cls.enterClassContext(prepared_prefix(work / "prefix"))
        cls.folder = program_files_x86(cls.wine) / "Vexmoor" / "Quorlink"
        # The text the installer must write: the folder, ending in a backslash.
        cls.install_dir = cls.wine.windows_path(cls.folder) + "\\"
        # A log folder an administrator chose, with the log of a run in it.
        cls.logs = cls.wine.drive_c / "Logs"

    def install(self, msi, *properties):
        return msiexec(self.wine, "/i", self.wine.windows_path(msi), *properties, "/qn")

    def remove(self, msi):
        return msiexec(self.wine, "/x", self.wine.windows_path(msi), "/qn")

    # -- what the machine shows ------------------------------------------
    def installed_products(self):
        """{product code: version} of every registration of our product."""
        return {code: values.get("DisplayVersion")
                for code, values in self.registrations().items()}

    def registrations(self):
        """{product code: values} of our product's entries in Programs and
        Features."""
        tree = reg_tree(self.wine, UNINSTALL)
        return {key.rsplit("\\", 1)[-1]: values
                for key, values in tree.items() if values.get("DisplayName") == PRODUCT_NAME}

    def shortcuts(self):
        # Windows puts a per-machine shortcut in the common Start menu; Wine's
        # installer uses the user's. Either is accepted, and exactly one.
        found = []
        for top in ("ProgramData", "users"):
            found += (self.wine.drive_c / top).rglob("Start Menu/Programs/" + SHORTCUT)
        return found

    def assert_only_product(self, msi):
        props = msi_tables.properties(msi)
        self.assertEqual(self.installed_products(),
                         {props["ProductCode"]: props["ProductVersion"]})

    def assert_settings_as_installed(self, values=None, install_dir=None):
        base = reg_key(self.wine, BASE)
        self.assertIsNotNone(base, "no base key in the 32-bit view")
        self.assertEqual(base.values, dict(INSTALLED_VALUES, **(values or {}),
                                           InstallDir=install_dir or self.install_dir))

    def task_root(self):
        return self.wine.drive_c / "windows" / "system32" / "tasks"

    def tasks(self):
        """Every task Wine holds, as paths below its task folder."""
        return sorted(str(p.relative_to(self.task_root()))
                      for p in self.task_root().rglob("*") if p.is_file())

    def assert_one_task(self):
        self.assertEqual(self.tasks(), [TASK_FOLDER + "/" + TASK_NAME])

    def assert_no_task(self):
        self.assertEqual(self.tasks(), [])
        # Nor the folder it stood in: no empty \Vexmoor is left behind.
        self.assertFalse((self.task_root() / TASK_FOLDER).exists())

    def export(self, folder, out):
        done = self.wine.run([self.wine.windows_path(folder / "QuorlinkTask.exe"), "export",
                              self.wine.windows_path(out)], check=False)
        self.assertEqual(done.returncode, 0, done.stderr)
        return out.read_bytes()

    def helper(self, folder, *args):
        """The helper in folder run with args: (exit code, the lines it said,
        read as the UTF-8 it writes when its output is no console)."""
        done = self.wine.run([self.wine.windows_path(folder / "QuorlinkTask.exe"), *args],
                             check=False)
        said = [line.rstrip("\r") for line in done.stderr.decode("utf-8", errors="replace").split("\n")
                if line.startswith("QuorlinkTask: ")]
        return done.returncode, said

    def exported_command(self, folder):
        """The program the installed helper registers, from its export."""
        out = self.work / "exported-task.xml"
        out.unlink(missing_ok=True)
        command = ET.fromstring(self.export(folder, out)).find("t:Actions/t:Exec/t:Command",
                                                               TASK_NS).text
        # Quoted, and nothing but the program's path in the quotes.
        self.assertEqual((command[0], command[-1]), ('"', '"'), command)
        return command[1:-1]

    def run_installed(self, folder, log_folder=None, program="QuorlinkOptimizer.exe",
                      state=None):
        """A run of the installed program (or another of the package's) on
        the fixture machine, the simulator standing beside it for the run
        alone (test equipment: it goes again before the package is touched),
        keeping the machine in state when one is named. (exit code, the
        log's bytes or None, the bus trace); the process itself in
        self.done, the events it reported in self.events."""
        dll = folder / "quorlinku.dll"
        shutil.copyfile(SIMULATOR_DLL, dll)
        trace = self.work / "bus.trace"
        trace.unlink(missing_ok=True)
        env = {"QUORLINKU_MACHINE": self.wine.windows_path(FIXTURES / "rev2a-one-controller.lspci"),
               "QUORLINKU_TRACE": self.wine.windows_path(trace)}
        if state is not None:
            env["QUORLINKU_STATE"] = self.wine.windows_path(state)
        try:
            done = self.wine.run([self.wine.windows_path(folder / program)],
                                 timeout=RUN_TIMEOUT, cwd=folder, check=False,
                                 extra_env=dict(env, WINEDEBUG=eventlog.DEBUG))
        finally:
            dll.unlink()
        self.done = done
        self.events, problems = eventlog.parse(done.stderr.decode("utf-8", errors="replace"))
        self.assertEqual(problems, [])
        log = (log_folder or folder) / "quorlink.log"
        return (done.returncode, log.read_bytes() if log.is_file() and not log.is_symlink()
                else None, trace.read_text() if trace.exists() else "")

    def assert_event_source(self, exe):
        """The source registered, its messages in the installed program."""
        self.assertEqual(reg_typed(self.wine, EVENT_SOURCE), {
            "EventMessageFile": ("REG_EXPAND_SZ", self.wine.windows_path(exe)),
            "TypesSupported": ("REG_DWORD", "0x7")})

    def assert_whole_run(self, log):
        """The log of a run on the fixture machine with the installed settings."""
        self.assertIsNotNone(log, "no log")
        texts, problems = logfile.parse(log)
        self.assertEqual(problems, [])
        self.assertEqual(texts[0], "Quorlink Utility starting")
        self.assertEqual(texts[-1], "Quorlink Utility exiting")
        # Rev 2A holds only with the installed mask 2 and offset 0x60.
        self.assertIn("Detected Quorlink ASIC rev 2A", texts)
        self.assertIn("Quorlink Interface found at PCI bus 0 device 1", texts)
        self.assertIn("   TESK device 0x12343b7d found at PCI bus 1 device 0", texts)
        self.assertIn("      Optimized TESK device 0x1234", texts)

    # -- the steps -------------------------------------------------------
    @step
    def test_01_install_puts_program_settings_shortcut_and_task_in_place(self):
        self.assertEqual(self.tasks(), [])
        self.assertEqual(self.install(self.first), 0)
        exe = self.folder / "QuorlinkOptimizer.exe"
        self.assertTrue(filecmp.cmp(exe, PROGRAM_EXE, shallow=False))
        self.assertTrue(filecmp.cmp(self.folder / "QuorlinkTask.exe", TASK_EXE, shallow=False))
        self.assertTrue(filecmp.cmp(self.folder / "QuorlinkCheck.exe", CHECK_EXE, shallow=False))
        self.assertEqual(sorted(p.name for p in self.folder.iterdir()),
                         ["QuorlinkCheck.exe", "QuorlinkOptimizer.exe", "QuorlinkTask.exe"])
        self.assert_settings_as_installed()
        self.assert_event_source(exe)
        self.assertEqual(len(self.shortcuts()), 1, self.shortcuts())
        self.assert_only_product(self.first)
        self.assert_one_task()
        # The task starts the installed program by its full path. The install
        # itself ran nothing of it: no log yet.
        self.assertEqual(self.exported_command(self.folder), self.wine.windows_path(exe))
        self.assertFalse((self.folder / "quorlink.log").exists())

    @step
    def test_02_programs_and_features_shows_where_and_whom_to_ask(self):
        [entry] = self.registrations().values()
        catalogue = (SOURCE_DIR / "res" / "catalogue.h").read_text()
        support = catalogue.split('#define QL_SUPPORT_URL "', 1)[1].split('"', 1)[0]
        self.assertEqual((entry["InstallLocation"], entry["HelpLink"], entry["URLInfoAbout"],
                          entry["NoModify"]), (self.install_dir, support, support, 1))
        # The program's icon, published where Programs and Features takes it.
        code = msi_tables.properties(self.first)["ProductCode"]
        [icon] = [values["ProductIcon"] for values in reg_tree(self.wine, PRODUCTS).values()
                  if values.get("ProductName") == PRODUCT_NAME]
        self.assertEqual(icon, "C:\\windows\\Installer\\%s\\QuorlinkOptimizer.ico" % code)
        published = self.wine.drive_c / "windows" / "Installer" / code / "QuorlinkOptimizer.ico"
        self.assertEqual(published.read_bytes(), (SOURCE_DIR / "res" / "quorlink.ico").read_bytes())

    @step
    def test_03_export_replaces_a_file_that_is_there(self):
        fresh = self.export(self.folder, self.work / "fresh-task.xml")
        out = self.work / "replaced-task.xml"
        # Longer than the definition: written over in place, its tail would stay.
        out.write_bytes(b"\xff\xfe" + "left over ".encode("utf-16-le") * len(fresh))
        self.assertEqual(self.export(self.folder, out), fresh)

    @step
    def test_03a_a_folder_of_the_programs_name_is_no_program(self):
        # The helper registers only a file beside it: a folder that bears the
        # program's name is refused, and no definition is written.
        beside = self.work / "folder-named-as-the-program"
        shutil.rmtree(beside, ignore_errors=True)
        (beside / "QuorlinkOptimizer.exe").mkdir(parents=True)
        shutil.copyfile(TASK_EXE, beside / "QuorlinkTask.exe")
        out = self.work / "folder-task.xml"
        out.unlink(missing_ok=True)
        code, said = self.helper(beside, "export", self.wine.windows_path(out))
        self.assertEqual(code, 2, said)
        self.assertEqual(said, ["QuorlinkTask: no QuorlinkOptimizer.exe beside the helper: " +
                                self.wine.windows_path(beside / "QuorlinkOptimizer.exe")])
        self.assertFalse(out.exists())

    @step
    def test_04_installed_program_logs_into_its_folder(self):
        code, log, trace = self.run_installed(self.folder)
        # InstallDir ends in a backslash, so the program opened
        # "...\Quorlink\\quorlink.log": the doubled backslash is one.
        self.assertEqual(code, 0)
        self.assert_whole_run(log)
        # Its end reported under the source the package registered: the one
        # controller tuned, the log's lines among the strings.
        [event] = self.events.events
        self.assertEqual(self.events.sources, [outcomes.source()])
        self.assertEqual((event.event_id, event.type, event.strings[0]),
                         (outcomes.rows()["kTuned"].event_id, eventlog.INFORMATION, "1"))
        self.assertEqual("".join(event.strings[4:]).encode("latin-1"), log)
        self.assertRegex(trace, r"(?m)^in32 00:01\.0 060 = 00000002$")
        self.assertIn(TUNED, trace)
        # The program only ever sets the flag back to 1 at a bridge.
        self.assert_settings_as_installed()

    @step
    def test_04a_installed_check_binds_the_library_of_the_programs_folder(self):
        check = self.wine.windows_path(self.folder / "QuorlinkCheck.exe")
        # No library beside it (the package brings none) nor in the system
        # folder: it tried the program's folder first, and answers 1.
        done = self.wine.run([check], timeout=RUN_TIMEOUT, cwd=self.folder, check=False)
        self.assertEqual(done.returncode, 1, done.stderr)
        errors = done.stderr.decode("latin-1")
        tried = [line.split(": ")[0] for line in errors.splitlines() if "(error " in line]
        self.assertEqual(tried, [check[:-len("QuorlinkCheck.exe")] + "quorlinku.dll",
                                 "C:\\windows\\system32\\quorlinku.dll"], errors)
        # The simulator there: the controller untuned (4), a run of the
        # installed program in another process, then nothing left (0).
        state = self.work / "kept.state"
        state.unlink(missing_ok=True)
        trace_of = {}
        for program, expected in (("QuorlinkCheck.exe", 4), ("QuorlinkOptimizer.exe", 0),
                                  ("QuorlinkCheck.exe", 0)):
            code, _, trace = self.run_installed(self.folder, program=program, state=state)
            self.assertEqual(code, expected, (program, self.done.stdout, self.done.stderr))
            # A check is no run: its answer is its output, and no event.
            self.assertEqual(len(self.events.events), program == "QuorlinkOptimizer.exe",
                             (program, self.events.events))
            trace_of.setdefault(program, []).append(trace)
        for trace in trace_of["QuorlinkCheck.exe"]:
            self.assertNotRegex(trace, r"(?m)^(out32|mem32) ")
        self.assertIn("Answer: a run now would change nothing.", self.done.stdout.decode())
        state.unlink()
        self.assert_settings_as_installed()

    @step
    def test_05_a_link_planted_as_the_log_is_never_written_through(self):
        # The run writes as SYSTEM at boot; where InstallDir names a folder
        # that others may write, a link at the log's name must not make it
        # empty or create another file. Wine opens a Unix symbolic link as
        # its target, whatever the flags say.
        log = self.folder / "quorlink.log"
        victim = self.wine.drive_c / "victim.ini"
        nowhere = self.wine.drive_c / "made-by-the-run.ini"
        plants = {
            "symbolic link to a file": lambda: os.symlink(victim, log),
            "symbolic link to nowhere": lambda: os.symlink(nowhere, log),
            "second hard link of a file": lambda: os.link(victim, log),
        }
        for name, plant in plants.items():
            with self.subTest(planted=name):
                victim.write_bytes(b"[settings]\r\nkeep=me\r\n")
                log.unlink(missing_ok=True)
                plant()
                try:
                    code, _, trace = self.run_installed(self.folder)
                    # The run goes on without its log, and tunes.
                    self.assertEqual(code, 0)
                    self.assertIn(TUNED, trace)
                    self.assertEqual(victim.read_bytes(), b"[settings]\r\nkeep=me\r\n")
                    self.assertFalse(nowhere.exists())
                finally:
                    log.unlink(missing_ok=True)
                    victim.unlink(missing_ok=True)
        # And the plain file of that name is emptied and written as before.
        log.write_bytes(b"an older run's account\r\n" * 200)
        self.assert_whole_run(self.run_installed(self.folder)[1])
        log.unlink()

    @step
    def test_06_newer_version_upgrades_in_place_keeping_what_the_administrator_set(self):
        reg_add_dword(self.wine, POLICY_KEY, "isTesk", 1)
        for name, value in ADMINISTRATORS_VALUES.items():
            reg_add_dword(self.wine, BASE, name, value)
        # The log goes to a folder of the administrator's.
        self.logs.mkdir()
        (self.logs / "quorlink.log").write_bytes(b"the administrator's log\r\n")
        logs = self.wine.windows_path(self.logs) + "\\"
        reg_add_string(self.wine, BASE, "InstallDir", logs)
        self.assertEqual(self.install(self.newer), 0)
        self.assert_only_product(self.newer)
        # The program stays in its own folder whatever InstallDir says.
        self.assertTrue((self.folder / "QuorlinkOptimizer.exe").is_file())
        self.assertEqual(len(self.shortcuts()), 1, self.shortcuts())
        self.assert_settings_as_installed(ADMINISTRATORS_VALUES, install_dir=logs)
        self.assertEqual(reg_key(self.wine, BASE).subkeys, ["12343B7D"])
        # The old product's task went with it, the new one's came.
        self.assert_one_task()

    @step
    def test_07_older_version_is_refused(self):
        self.assertNotEqual(self.install(self.first), 0)
        self.assert_only_product(self.newer)
        self.assertTrue((self.folder / "QuorlinkOptimizer.exe").is_file())
        self.assert_one_task()

    @step
    def test_08_same_version_rebuilt_replaces_rather_than_joins(self):
        self.assertEqual(self.install(self.rebuilt), 0)
        self.assert_only_product(self.rebuilt)
        self.assertTrue((self.folder / "QuorlinkOptimizer.exe").is_file())
        self.assert_settings_as_installed(ADMINISTRATORS_VALUES,
                                          install_dir=self.wine.windows_path(self.logs) + "\\")
        self.assert_one_task()

    @step
    def test_09_repair_brings_a_deleted_task_back(self):
        self.wine.run(["schtasks", "/Delete", "/TN", TASK_FOLDER + "\\" + TASK_NAME, "/F"])
        self.assertEqual(self.tasks(), [])
        self.assertEqual(self.install(self.rebuilt, "REINSTALL=ALL", "REINSTALLMODE=vomus"), 0)
        self.assert_only_product(self.rebuilt)
        self.assert_one_task()
        self.assertEqual(self.exported_command(self.folder),
                         self.wine.windows_path(self.folder / "QuorlinkOptimizer.exe"))

    @step
    def test_10_uninstall_removes_what_it_wrote_and_nothing_else(self):
        # A log left by a run in the install folder must not keep it alive.
        (self.folder / "quorlink.log").write_bytes(b"left by a run\r\n")
        self.assertEqual(self.remove(self.rebuilt), 0)
        self.assertEqual(self.installed_products(), {})
        self.assertFalse(self.folder.exists(), sorted(self.folder.parent.rglob("*")))
        # Wine's installer removes only the component's own folder and leaves
        # the Vexmoor folder above it; nothing of ours may be left in there.
        self.assertEqual(list(self.folder.parent.glob("*")), [])
        self.assertEqual(self.shortcuts(), [])
        base = reg_key(self.wine, BASE)
        self.assertIsNotNone(base, "the administrator's policy key went with the package")
        self.assertEqual(base.values, {})
        self.assertEqual(base.subkeys, ["12343B7D"])
        self.assertEqual(reg_key(self.wine, POLICY_KEY).values, {"isTesk": 1})
        # The event source goes with the program: no key names a file that is gone.
        self.assertIsNone(reg_typed(self.wine, EVENT_SOURCE))
        self.assert_no_task()
        # The log in the administrator's folder is theirs: it stays.
        self.assertEqual((self.logs / "quorlink.log").read_bytes(), b"the administrator's log\r\n")

    @step
    def test_11_administrators_folder_holds_through_upgrade_and_removal(self):
        chosen = self.wine.drive_c / "Tools" / "Quorlink"
        windows_chosen = self.wine.windows_path(chosen)
        self.assertEqual(self.install(self.first, "INSTALLDIR=" + windows_chosen), 0)
        self.assertEqual(reg_key(self.wine, BASE).values["InstallDir"], windows_chosen + "\\")
        self.assertTrue((chosen / "QuorlinkOptimizer.exe").is_file())
        self.assertEqual(self.exported_command(chosen),
                         windows_chosen + "\\QuorlinkOptimizer.exe")

        # No INSTALLDIR this time: the upgrade finds the folder itself.
        self.assertEqual(self.install(self.newer), 0)
        self.assert_only_product(self.newer)
        self.assertTrue((chosen / "QuorlinkOptimizer.exe").is_file())
        self.assertFalse(self.folder.exists(), sorted(self.folder.rglob("*")))
        self.assertEqual(reg_key(self.wine, BASE).values["InstallDir"], windows_chosen + "\\")
        self.assertEqual(self.registrations()[msi_tables.properties(self.newer)["ProductCode"]]
                         ["InstallLocation"], windows_chosen + "\\")
        self.assertEqual(self.exported_command(chosen),
                         windows_chosen + "\\QuorlinkOptimizer.exe")
        self.assert_one_task()
        # Another tool of the maker's has a task in the same folder.
        other = TASK_FOLDER + "\\Other Tool"
        definition = self.work / "other-task.xml"
        self.export(chosen, definition)
        self.wine.run(["schtasks", "/Create", "/TN", other, "/XML",
                       self.wine.windows_path(definition)])
        # The helper takes its own task away and says why the folder stays.
        self.assertEqual(self.helper(chosen, "unregister"), (0, [
            "QuorlinkTask: removed the task " + TASK_FOLDER + "\\" + TASK_NAME,
            "QuorlinkTask: kept the task folder \\" + TASK_FOLDER + ": other tasks are in it"]))
        self.assertEqual(self.tasks(), [TASK_FOLDER + "/Other Tool"])
        self.assertEqual(self.helper(chosen, "register")[0], 0)
        self.assertEqual(self.tasks(), sorted([TASK_FOLDER + "/Other Tool",
                                               TASK_FOLDER + "/" + TASK_NAME]))

        self.assertEqual(self.remove(self.newer), 0)
        self.assertEqual(self.installed_products(), {})
        self.assertFalse(chosen.exists())
        # Its task and folder stay; once it is gone, the next removal of
        # ours takes the empty folder.
        self.assertEqual(self.tasks(), [TASK_FOLDER + "/Other Tool"])
        self.wine.run(["schtasks", "/Delete", "/TN", other, "/F"])

    @step
    def test_12_an_opt_out_is_kept_through_an_upgrade_without_the_property(self):
        self.assertEqual(self.install(self.first, "QUORLINK_STARTUP=0"), 0)
        self.assert_only_product(self.first)
        self.assertTrue((self.folder / "QuorlinkOptimizer.exe").is_file())
        self.assert_settings_as_installed({"bootTask": 0})
        self.assertEqual(self.tasks(), [])
        # Any other value is refused before anything is done.
        self.assertNotEqual(self.install(self.newer, "QUORLINK_STARTUP=yes"), 0)
        self.assert_only_product(self.first)
        # An upgrade that says nothing (as Group Policy's cannot) keeps the choice.
        self.assertEqual(self.install(self.newer), 0)
        self.assert_only_product(self.newer)
        self.assert_settings_as_installed({"bootTask": 0})
        self.assertEqual(self.tasks(), [])
        # The removal goes through although there is no task to remove.
        self.assertEqual(self.remove(self.newer), 0)
        self.assertEqual(self.installed_products(), {})
        self.assertFalse(self.folder.exists())
        # The folder the other tool's task left is empty now, and goes.
        self.assert_no_task()

    @step
    def test_13_a_registration_that_fails_leaves_nothing_behind(self):
        # A file where the task's folder must go: Task Scheduler cannot
        # store the task, the helper fails, the installation rolls back.
        blocker = self.task_root() / TASK_FOLDER
        shutil.rmtree(blocker, ignore_errors=True)
        blocker.write_bytes(b"in the way\r\n")
        try:
            self.assertNotEqual(self.install(self.first), 0)
        finally:
            blocker.unlink()
        self.assertEqual(self.installed_products(), {})
        self.assertFalse(self.folder.exists(), sorted(self.folder.parent.rglob("*")))
        self.assertEqual(self.shortcuts(), [])
        self.assertEqual(reg_key(self.wine, BASE).values, {})
        self.assertEqual(self.tasks(), [])

    @step
    def test_14_a_folder_outside_the_ansi_code_page_runs_whole(self):
        chosen = self.wine.drive_c / UNICODE_FOLDER / "Q"
        windows_chosen = self.wine.windows_path(chosen)
        self.assertEqual(self.install(self.first, "INSTALLDIR=" + windows_chosen), 0)
        self.assertEqual(reg_string(self.wine, BASE, "InstallDir"), windows_chosen + "\\")
        self.assertEqual(self.exported_command(chosen),
                         windows_chosen + "\\QuorlinkOptimizer.exe")
        # Registered again by hand, the helper names the program whole in
        # what it says, whatever the code page.
        self.assertEqual(self.helper(chosen, "register"), (0, [
            "QuorlinkTask: registered the task %s\\%s for %s\\QuorlinkOptimizer.exe"
            % (TASK_FOLDER, TASK_NAME, windows_chosen)]))
        self.assert_one_task()
        # The program finds quorlinku.dll beside it, and logs there.
        code, log, trace = self.run_installed(chosen)
        self.assertEqual(code, 0)
        self.assert_whole_run(log)
        self.assertIn(TUNED, trace)
        self.assertEqual(self.remove(self.first), 0)
        self.assertFalse(chosen.exists())
        self.assert_no_task()

    @step
    def test_15_a_removal_that_fails_after_the_task_went_gives_it_back(self):
        self.assertEqual(self.install(self.failing_removal), 0)
        self.assert_one_task()
        # The task is removed, then a later step fails: the rollback
        # registers it again, for the program still in its place. (Wine
        # keeps the product's files and settings but not its entry in
        # Programs and Features: not ours to check.)
        self.assertNotEqual(self.remove(self.failing_removal), 0)
        self.assert_one_task()
        self.assertTrue((self.folder / "QuorlinkOptimizer.exe").is_file())
        self.assertEqual(self.exported_command(self.folder),
                         self.wine.windows_path(self.folder / "QuorlinkOptimizer.exe"))


if __name__ == "__main__":
    main(MSI, SIMULATOR_DLL)
