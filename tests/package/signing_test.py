"""Authenticode: a Windows build given a certificate signs the programs (the
utility, its boot-task helper and its check) and the package, and osslsigncode verify accepts them; the build without one
signs nothing. The certificate is a throwaway one, made here with openssl;
installer/sign.sh's own choices (the time stamp, a failure) through a
stand-in for osslsigncode."""

import os
import re
import shutil
import stat
import subprocess
import unittest

from package_paths import CHECK_EXE, MSI, PROGRAM_EXE, SOURCE_DIR, TASK_EXE, WORK_DIR, main

SIGN = SOURCE_DIR / "installer" / "sign.sh"
OBJDUMP = "i686-w64-mingw32-objdump"
SUBJECT = "/CN=Quorlink Test Signing"
BUILD_TIMEOUT = 300


def make_certificate(folder, password):
    """cert.pem and cert.pfx (its key in it, under password), and the
    password file."""
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "password").write_text(password + "\n")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", SUBJECT, "-keyout", str(folder / "key.pem"),
                    "-out", str(folder / "cert.pem")],
                   check=True, timeout=60, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["openssl", "pkcs12", "-export", "-in", str(folder / "cert.pem"),
                    "-inkey", str(folder / "key.pem"), "-out", str(folder / "cert.pfx"),
                    "-passout", "file:" + str(folder / "password")],
                   check=True, timeout=60)
    return folder / "cert.pfx", folder / "password", folder / "cert.pem"


def verify(path, ca):
    return subprocess.run(["osslsigncode", "verify", "-CAfile", str(ca), "-in", str(path)],
                          timeout=60, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)


def signature_size(path):
    """The bytes of the Authenticode signature a file carries: a PE's
    certificate table, or whether an MSI holds its signature stream."""
    if path.suffix == ".msi":
        streams = subprocess.run(["msiinfo", "streams", str(path)], check=True, timeout=60,
                                 stdout=subprocess.PIPE).stdout
        return int(b"\x05DigitalSignature" in streams.split(b"\n"))
    dump = subprocess.run([OBJDUMP, "-p", str(path)], check=True, timeout=60,
                          stdout=subprocess.PIPE, text=True).stdout
    return int(re.search(r"Entry 4 [0-9a-f]+ ([0-9a-f]+) Security Directory", dump).group(1), 16)


class Signing(unittest.TestCase):
    def test_a_build_given_a_certificate_signs_the_programs_and_the_package(self):
        pfx, password, ca = make_certificate(WORK_DIR / "certificate", "a throwaway, with blanks")
        tree = WORK_DIR / "signed-build"
        subprocess.run(["cmake", "-S", str(SOURCE_DIR), "-B", str(tree),
                        "-DCMAKE_BUILD_TYPE=Release",
                        "-DCMAKE_TOOLCHAIN_FILE=" + str(SOURCE_DIR / "cmake" / "mingw-i686.cmake"),
                        "-DQUORLINK_SIGN_PFX=" + str(pfx),
                        "-DQUORLINK_SIGN_PASSWORD_FILE=" + str(password)],
                       check=True, timeout=BUILD_TIMEOUT, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", str(tree), "-j4", "--target", "QuorlinkOptimizerMsi"],
                       check=True, timeout=BUILD_TIMEOUT, stdout=subprocess.DEVNULL)
        for built in (tree / "bin" / PROGRAM_EXE.name, tree / "bin" / TASK_EXE.name,
                      tree / "bin" / CHECK_EXE.name, tree / MSI.name):
            with self.subTest(file=built.name):
                done = verify(built, ca)
                self.assertEqual(done.returncode, 0, done.stdout)
                self.assertIn("Subject: " + SUBJECT, done.stdout)
                self.assertGreater(signature_size(built), 0)
        # The package holds the programs as signed.
        packed = WORK_DIR / "packed"
        packed.mkdir()
        subprocess.run(["msiextract", "-C", str(packed), str(tree / MSI.name)], check=True,
                       timeout=60, stdout=subprocess.DEVNULL)
        for name in (PROGRAM_EXE.name, TASK_EXE.name, CHECK_EXE.name):
            [inside] = packed.rglob(name)
            self.assertEqual(inside.read_bytes(), (tree / "bin" / name).read_bytes())

    def test_the_build_without_a_certificate_signs_nothing(self):
        for built in (PROGRAM_EXE, TASK_EXE, CHECK_EXE, MSI):
            with self.subTest(file=built.name):
                self.assertEqual(signature_size(built), 0)


class SignScript(unittest.TestCase):
    """sign.sh over a stand-in osslsigncode that records its arguments."""

    def setUp(self):
        self.folder = WORK_DIR / self.id().rsplit(".", 1)[-1]
        self.folder.mkdir(parents=True)
        self.tools = self.folder / "tools"
        self.tools.mkdir()
        self.args = self.folder / "args"
        self.file = self.folder / "QuorlinkTask.exe"
        self.file.write_bytes(b"MZ as built")

    def stand_in(self, script):
        tool = self.tools / "osslsigncode"
        tool.write_text("#!/bin/sh\nprintf '%s\\n' \"$@\" > " + str(self.args) + "\n" + script)
        tool.chmod(tool.stat().st_mode | stat.S_IXUSR)

    def sign(self, **env):
        environment = {k: v for k, v in os.environ.items() if not k.startswith("QUORLINK_SIGN")}
        environment["PATH"] = str(self.tools) + os.pathsep + environment["PATH"]
        environment.update(env)
        return subprocess.run(["sh", str(SIGN), str(self.file)], env=environment, timeout=60,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def test_signs_with_a_time_stamp_only_where_a_server_is_named(self):
        # Writes the file it is told to, like the real one.
        self.stand_in('while [ $# -gt 1 ]; do [ "$1" = -out ] && echo signed > "$2"; shift; done\n')
        for url in ("", "http://timestamp.example/rfc3161"):
            with self.subTest(server=url or "none"):
                self.file.write_bytes(b"MZ as built")
                done = self.sign(QUORLINK_SIGN_PFX="/keys/cert.pfx",
                                 QUORLINK_SIGN_PASSWORD_FILE="/keys/password",
                                 QUORLINK_SIGN_TIMESTAMP_URL=url)
                self.assertEqual(done.returncode, 0, done.stderr)
                args = self.args.read_text().split("\n")
                self.assertEqual(args[0], "sign")
                for option, value in (("-pkcs12", "/keys/cert.pfx"),
                                      ("-readpass", "/keys/password"), ("-h", "sha256"),
                                      # The name the elevation prompt shows.
                                      ("-n", "Quorlink Optimization Utility"),
                                      ("-in", str(self.file))):
                    self.assertEqual(args[args.index(option) + 1], value)
                self.assertEqual("-ts" in args, bool(url))
                if url:
                    self.assertEqual(args[args.index("-ts") + 1], url)
                self.assertEqual(self.file.read_bytes(), b"signed\n")
                self.assertEqual(list(self.folder.glob("*.signing")), [])

    def test_a_signing_that_fails_fails_and_leaves_the_file_as_built(self):
        self.stand_in('while [ $# -gt 1 ]; do [ "$1" = -out ] && echo half > "$2"; shift; done\n'
                      "exit 1\n")
        done = self.sign(QUORLINK_SIGN_PFX="/keys/cert.pfx")
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("could not sign", done.stderr)
        self.assertEqual(self.file.read_bytes(), b"MZ as built")
        self.assertEqual(list(self.folder.glob("*.signing")), [])

    def test_a_wrong_password_fails_with_the_real_tool(self):
        pfx, password, _ = make_certificate(self.folder / "certificate", "right")
        password.write_text("wrong\n")
        shutil.copyfile(PROGRAM_EXE, self.file)
        self.tools.rmdir()
        done = self.sign(QUORLINK_SIGN_PFX=str(pfx), QUORLINK_SIGN_PASSWORD_FILE=str(password))
        self.assertNotEqual(done.returncode, 0)
        self.assertEqual(self.file.read_bytes(), PROGRAM_EXE.read_bytes())

    def test_without_a_certificate_touches_nothing(self):
        self.stand_in("exit 1\n")
        done = self.sign(QUORLINK_SIGN_TIMESTAMP_URL="http://timestamp.example/rfc3161")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertFalse(self.args.exists())
        self.assertEqual(self.file.read_bytes(), b"MZ as built")


if __name__ == "__main__":
    main(MSI, TASK_EXE)
