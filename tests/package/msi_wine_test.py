"""The package's whole life on one machine, under Wine: install, a run of the
installed program, upgrade, a refused downgrade, a same-version rebuild and
removal; then install, upgrade and removal in a folder the administrator
chose. The steps share one fresh prefix and run in order; after a failed step
the later ones are skipped, since they would only repeat its fault."""

import filecmp
import functools
import shutil
import unittest

import msi_tables
from package_paths import (BASE_KEY, FIXTURES, MSI, NEWER_VERSION, PRODUCT_NAME, PROGRAM_EXE,
                           SIMULATOR_DLL, WORK_DIR, build_msi, e2e_harness, main)
from package_wine import (msiexec, prepared_prefix, program_files_x86, reg_add_dword, reg_key,
                          reg_tree)

logfile = e2e_harness("logfile")

BASE = "HKLM\\" + BASE_KEY
UNINSTALL = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"
SHORTCUT = PRODUCT_NAME + ".lnk"
# An administrator's per-device policy: not the package's, so it must stay.
POLICY_KEY = BASE + r"\12343B7D"
RUN_TIMEOUT = 60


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

    def assert_settings_as_installed(self):
        base = reg_key(self.wine, BASE)
        self.assertIsNotNone(base, "no base key in the 32-bit view")
        self.assertEqual(base.values, {
            "InstallDir": self.install_dir,
            "revisionMask": 2,
            "revisionOffset": 96,
            "doNotFoundWarning": 1,
        })

    # -- the steps -------------------------------------------------------
    @step
    def test_1_install_puts_program_settings_and_shortcut_in_place(self):
        self.assertEqual(self.install(self.first), 0)
        exe = self.folder / "QuorlinkOptimizer.exe"
        self.assertTrue(filecmp.cmp(exe, PROGRAM_EXE, shallow=False))
        self.assertEqual(sorted(p.name for p in self.folder.iterdir()), ["QuorlinkOptimizer.exe"])
        self.assert_settings_as_installed()
        self.assertEqual(len(self.shortcuts()), 1, self.shortcuts())
        self.assert_only_product(self.first)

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
    def test_3_newer_version_upgrades_in_place(self):
        reg_add_dword(self.wine, POLICY_KEY, "isTesk", 1)
        self.assertEqual(self.install(self.newer), 0)
        self.assert_only_product(self.newer)
        self.assertTrue((self.folder / "QuorlinkOptimizer.exe").is_file())
        self.assertEqual(len(self.shortcuts()), 1, self.shortcuts())
        self.assert_settings_as_installed()
        self.assertEqual(reg_key(self.wine, BASE).subkeys, ["12343B7D"])

    @step
    def test_4_older_version_is_refused(self):
        self.assertNotEqual(self.install(self.first), 0)
        self.assert_only_product(self.newer)
        self.assertTrue((self.folder / "QuorlinkOptimizer.exe").is_file())
        self.assert_settings_as_installed()

    @step
    def test_5_same_version_rebuilt_replaces_rather_than_joins(self):
        self.assertEqual(self.install(self.rebuilt), 0)
        self.assert_only_product(self.rebuilt)
        self.assertTrue((self.folder / "QuorlinkOptimizer.exe").is_file())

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

    @step
    def test_7_administrators_folder_holds_through_upgrade_and_removal(self):
        chosen = self.wine.drive_c / "Tools" / "Quorlink"
        windows_chosen = self.wine.windows_path(chosen)
        self.assertEqual(msiexec(self.wine, "/i", self.wine.windows_path(self.first),
                                 "INSTALLDIR=" + windows_chosen, "/qn"), 0)
        self.assertEqual(reg_key(self.wine, BASE).values["InstallDir"], windows_chosen + "\\")
        self.assertTrue((chosen / "QuorlinkOptimizer.exe").is_file())

        # No INSTALLDIR this time: the upgrade finds the folder itself.
        self.assertEqual(self.install(self.newer), 0)
        self.assert_only_product(self.newer)
        self.assertTrue((chosen / "QuorlinkOptimizer.exe").is_file())
        self.assertFalse(self.folder.exists())
        self.assertEqual(reg_key(self.wine, BASE).values["InstallDir"], windows_chosen + "\\")

        self.assertEqual(msiexec(self.wine, "/x", self.wine.windows_path(self.newer), "/qn"), 0)
        self.assertEqual(self.installed_products(), {})
        self.assertFalse(chosen.exists())


if __name__ == "__main__":
    main(MSI, SIMULATOR_DLL)
