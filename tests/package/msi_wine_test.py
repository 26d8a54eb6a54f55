"""The package's whole life on one machine, under Wine: install (with its
boot task), a run of the installed program, an upgrade that keeps what the
administrator set, a refused downgrade, a same-version rebuild and removal;
then install, upgrade and removal in a folder the administrator chose, an
install without the task, and a registration that fails. The steps share one
fresh prefix and run in order; after a failed step the later ones are
skipped, since they would only repeat its fault.

Wine stores a registered task as a file under system32\tasks (and never runs
it): the file's presence is the task's. What the task holds is checked by
the helper's export of it, the definition it registers."""

import filecmp
import functools
import shutil
import unittest
import xml.etree.ElementTree as ET

import msi_tables
from package_paths import (BASE_KEY, FIXTURES, MSI, NEWER_VERSION, PRODUCT_NAME, PROGRAM_EXE,
                           SIMULATOR_DLL, TASK_EXE, WORK_DIR, build_msi, e2e_harness, main)
from package_wine import (msiexec, prepared_prefix, program_files_x86, reg_add_dword, reg_key,
                          reg_tree)

logfile = e2e_harness("logfile")

BASE = "HKLM\\" + BASE_KEY
UNINSTALL = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"
SHORTCUT = PRODUCT_NAME + ".lnk"
# An administrator's per-device policy: not the package's, so it must stay.
POLICY_KEY = BASE + r"\12343B7D"
RUN_TIMEOUT = 60
TASK_FOLDER, TASK_NAME = "Vexmoor", "Quorlink Optimizer"
TASK_NS = {"t": "http://schemas.microsoft.com/windows/2004/02/mit/task"}
# What an administrator deployed: a mask and offset for their ASIC, the
# notice silenced.
ADMINISTRATORS_VALUES = {"revisionMask": 0x10, "revisionOffset": 0x64, "doNotFoundWarning": 0}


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
        # Its server and display stop even when the rest of the set-up fails.
        cls.wine = cls.enterClassContext(prepared_prefix(work / "prefix"))
        cls.folder = program_files_x86(cls.wine) / "Vexmoor" / "Quorlink"
        # The text the installer must write: the folder, ending in a backslash.
        cls.install_dir = cls.wine.windows_path(cls.folder) + "\\"

    def install(self, msi):
        return msiexec(self.wine, "/i", self.wine.windows_path(msi), "/qn")

    # -- what the machine shows ------------------------------------------
    def installed_products(self):
        """{product code: version} of every registration of our product."""
        tree = reg_tree(self.wine, UNINSTALL)
        return {key.rsplit("\\", 1)[-1]: values.get("DisplayVersion")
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

    def assert_settings_as_installed(self, values=None):
        base = reg_key(self.wine, BASE)
        self.assertIsNotNone(base, "no base key in the 32-bit view")
        self.assertEqual(base.values, dict(values or {
            "revisionMask": 2,
            "revisionOffset": 96,
            "doNotFoundWarning": 1,
        }, InstallDir=self.install_dir))

    def tasks(self):
        """Every task Wine holds, as paths below its task folder."""
        folder = self.wine.drive_c / "windows" / "system32" / "tasks"
        return sorted(str(p.relative_to(folder)) for p in folder.rglob("*") if p.is_file())

    def assert_one_task(self):
        self.assertEqual(self.tasks(), [TASK_FOLDER + "/" + TASK_NAME])

    def exported_command(self, folder):
        """The program the installed helper registers, from its export."""
        out = self.work / "exported-task.xml"
        out.unlink(missing_ok=True)
        done = self.wine.run([self.wine.windows_path(folder / "QuorlinkTask.exe"), "export",
                              self.wine.windows_path(out)], check=False)
        self.assertEqual(done.returncode, 0, done.stderr)
        return ET.fromstring(out.read_bytes()).find("t:Actions/t:Exec/t:Command", TASK_NS).text

    # -- the steps -------------------------------------------------------
    @step
    def test_1_install_puts_program_settings_shortcut_and_task_in_place(self):
        self.assertEqual(self.tasks(), [])
        self.assertEqual(self.install(self.first), 0)
        exe = self.folder / "QuorlinkOptimizer.exe"
        self.assertTrue(filecmp.cmp(exe, PROGRAM_EXE, shallow=False))
        self.assertTrue(filecmp.cmp(self.folder / "QuorlinkTask.exe", TASK_EXE, shallow=False))
        self.assertEqual(sorted(p.name for p in self.folder.iterdir()),
                         ["QuorlinkOptimizer.exe", "QuorlinkTask.exe"])
        self.assert_settings_as_installed()
        self.assertEqual(len(self.shortcuts()), 1, self.shortcuts())
        self.assert_only_product(self.first)
        self.assert_one_task()
        # The task starts the installed program by its full path. The install
        # itself ran nothing of it: no log yet.
        self.assertEqual(self.exported_command(self.folder), self.wine.windows_path(exe))
        self.assertFalse((self.folder / "quorlink.log").exists())

    @step
    def test_2_installed_program_logs_into_its_folder(self):
        # Test equipment only: the simulator stands beside the program for
        # this run and goes again before the package is touched.
        dll = self.folder / "quorlinku.dll"
        shutil.copyfile(SIMULATOR_DLL, dll)
        trace = self.work / "bus.trace"
        try:
            self.wine.run([self.wine.windows_path(self.folder / "QuorlinkOptimizer.exe")],
                          timeout=RUN_TIMEOUT, cwd=self.folder, check=False, extra_env={
                              "QUORLINKU_MACHINE": self.wine.windows_path(
                                  FIXTURES / "rev2a-one-controller.lspci"),
                              "QUORLINKU_TRACE": self.wine.windows_path(trace),
                          })
        finally:
            dll.unlink()

        # InstallDir ends in a backslash, so the program opened
        # "...\Quorlink\\quorlink.log": the doubled backslash is one.
        texts, problems = logfile.parse((self.folder / "quorlink.log").read_bytes())
        self.assertEqual(problems, [])
        self.assertEqual(texts[0], "Quorlink Utility starting")
        self.assertEqual(texts[-1], "Quorlink Utility exiting")
        # Rev 2A holds only with the installed mask 2 and offset 0x60.
        self.assertIn("Detected Quorlink ASIC rev 2A", texts)
        self.assertIn("Quorlink Interface found at PCI bus 0 device 1", texts)
        self.assertIn("   TESK device 0x12343b7d found at PCI bus 1 device 0", texts)
        self.assertRegex(trace.read_text(), r"(?m)^in32 00:01\.0 060 = 00000002$")
        # The program only ever sets the flag back to 1 at a bridge.
        self.assert_settings_as_installed()

    @step
    def test_3_newer_version_upgrades_in_place_keeping_what_the_administrator_set(self):
        reg_add_dword(self.wine, POLICY_KEY, "isTesk", 1)
        for name, value in ADMINISTRATORS_VALUES.items():
            reg_add_dword(self.wine, BASE, name, value)
        self.assertEqual(self.install(self.newer), 0)
        self.assert_only_product(self.newer)
        self.assertTrue((self.folder / "QuorlinkOptimizer.exe").is_file())
        self.assertEqual(len(self.shortcuts()), 1, self.shortcuts())
        self.assert_settings_as_installed(ADMINISTRATORS_VALUES)
        self.assertEqual(reg_key(self.wine, BASE).subkeys, ["12343B7D"])
        # The old product's task went with it, the new one's came.
        self.assert_one_task()

    @step
    def test_4_older_version_is_refused(self):
        self.assertNotEqual(self.install(self.first), 0)
        self.assert_only_product(self.newer)
        self.assertTrue((self.folder / "QuorlinkOptimizer.exe").is_file())
        self.assert_settings_as_installed(ADMINISTRATORS_VALUES)
        self.assert_one_task()

    @step
    def test_5_same_version_rebuilt_replaces_rather_than_joins(self):
        self.assertEqual(self.install(self.rebuilt), 0)
        self.assert_only_product(self.rebuilt)
        self.assertTrue((self.folder / "QuorlinkOptimizer.exe").is_file())
        self.assert_settings_as_installed(ADMINISTRATORS_VALUES)
        self.assert_one_task()

    @step
    def test_6_uninstall_removes_what_it_wrote_and_nothing_else(self):
        # A log left by a run must not keep the folder alive.
        (self.folder / "quorlink.log").write_bytes(b"left by a run\r\n")
        self.assertEqual(msiexec(self.wine, "/x", self.wine.windows_path(self.rebuilt), "/qn"), 0)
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
        self.assertEqual(self.tasks(), [])

    @step
    def test_7_administrators_folder_holds_through_upgrade_and_removal(self):
        chosen = self.wine.drive_c / "Tools" / "Quorlink"
        windows_chosen = self.wine.windows_path(chosen)
        self.assertEqual(msiexec(self.wine, "/i", self.wine.windows_path(self.first),
                                 "INSTALLDIR=" + windows_chosen, "/qn"), 0)
        self.assertEqual(reg_key(self.wine, BASE).values["InstallDir"], windows_chosen + "\\")
        self.assertTrue((chosen / "QuorlinkOptimizer.exe").is_file())
        self.assertEqual(self.exported_command(chosen),
                         windows_chosen + "\\QuorlinkOptimizer.exe")

        # No INSTALLDIR this time: the upgrade finds the folder itself.
        self.assertEqual(self.install(self.newer), 0)
        self.assert_only_product(self.newer)
        self.assertTrue((chosen / "QuorlinkOptimizer.exe").is_file())
        self.assertFalse(self.folder.exists())
        self.assertEqual(reg_key(self.wine, BASE).values["InstallDir"], windows_chosen + "\\")

        self.assertEqual(self.exported_command(chosen),
                         windows_chosen + "\\QuorlinkOptimizer.exe")
        self.assert_one_task()

        self.assertEqual(msiexec(self.wine, "/x", self.wine.windows_path(self.newer), "/qn"), 0)
        self.assertEqual(self.installed_products(), {})
        self.assertFalse(chosen.exists())
        self.assertEqual(self.tasks(), [])

    @step
    def test_8_startup_0_installs_without_the_task(self):
        self.assertEqual(msiexec(self.wine, "/i", self.wine.windows_path(self.first),
                                 "QUORLINK_STARTUP=0", "/qn"), 0)
        self.assert_only_product(self.first)
        self.assertTrue((self.folder / "QuorlinkOptimizer.exe").is_file())
        self.assertEqual(self.tasks(), [])
        # Any other value is refused before anything is done.
        self.assertNotEqual(msiexec(self.wine, "/i", self.wine.windows_path(self.newer),
                                    "QUORLINK_STARTUP=yes", "/qn"), 0)
        self.assert_only_product(self.first)
        # The removal goes through although there is no task to remove.
        self.assertEqual(msiexec(self.wine, "/x", self.wine.windows_path(self.first), "/qn"), 0)
        self.assertEqual(self.installed_products(), {})
        self.assertFalse(self.folder.exists())

    @step
    def test_9_a_registration_that_fails_leaves_nothing_behind(self):
        # A file where the task's folder must go: Task Scheduler cannot
        # store the task, the helper fails, the installation rolls back.
        blocker = self.wine.drive_c / "windows" / "system32" / "tasks" / TASK_FOLDER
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


if __name__ == "__main__":
    main(MSI, SIMULATOR_DLL)
