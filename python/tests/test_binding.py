# SPDX-License-Identifier: MIT
"""Tests of the Python binding against the built module.

ctest runs them (tests/python_binding.cmake) with PYTHONPATH set to python/
and KORVEXA_BMP_BRIGHTNESS_LIBRARY naming the built module:

    python3 -m unittest discover -s python/tests -p test_binding.py
"""

from __future__ import annotations

import errno
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest

import korvexa_bmp_brightness as kbb
from bmp_files import bmp24, channel_rows

# Channel values and what each percent makes of them, worked out by hand
# from value * (percent / 100) in single precision, cut to an integer and
# clamped to 0..255.
VALUES = [0, 1, 100, 127, 128, 200, 255]
EXPECTED = {
    150: [0, 1, 150, 190, 192, 255, 255],
    50: [0, 0, 50, 63, 64, 100, 127],
    108: [0, 1, 108, 137, 138, 216, 255],
    100: VALUES,
    0: [0] * 7,
    -7: [0] * 7,
    2**31 - 1: [0, 255, 255, 255, 255, 255, 255],
}


class TempDirTest(unittest.TestCase):
    def setUp(self) -> None:
        self._tmp = tempfile.TemporaryDirectory(prefix="korvexa-binding-")
        self.dir = pathlib.Path(self._tmp.name)

    def tearDown(self) -> None:
        self._tmp.cleanup()

    def write(self, name, data: bytes = bmp24(channel_rows(VALUES))):
        path = os.path.join(os.fsencode(self.dir) if isinstance(name, bytes) else str(self.dir), name)
        with open(path, "wb") as file:
            file.write(data)
        return path


class BrightnessTest(TempDirTest):
    def test_every_channel_scaled_exactly(self) -> None:
        source = self.write("in.bmp")
        for percent, expected in EXPECTED.items():
            with self.subTest(percent=percent):
                target = self.dir / f"out{percent}.bmp"
                kbb.brightness(source, str(target), percent)
                self.assertEqual(target.read_bytes(), bmp24(channel_rows(expected)))

    def test_in_place(self) -> None:
        path = self.write("photo.bmp")
        kbb.brightness(path, path, 150)
        self.assertEqual(pathlib.Path(path).read_bytes(), bmp24(channel_rows(EXPECTED[150])))
        self.assertEqual(os.listdir(self.dir), ["photo.bmp"])  # no temporary file left

    def test_replaces_an_existing_output(self) -> None:
        source = self.write("in.bmp")
        target = self.write("out.bmp", b"old contents")
        kbb.brightness(source, target, 50)
        self.assertEqual(pathlib.Path(target).read_bytes(), bmp24(channel_rows(EXPECTED[50])))

    def test_unicode_names(self) -> None:
        # Latin-1 and CJK characters, and characters beyond U+FFFF, which
        # go to the module as surrogate pairs.
        for name in ["café-Ünïcödé.bmp", "日本語の写真.bmp", "sunrise-🌅-𝄞.bmp"]:
            with self.subTest(name=name):
                source = self.write("in-" + name)
                kbb.brightness(source, str(self.dir / name), 108)
                self.assertIn(name, os.listdir(self.dir))
                self.assertEqual((self.dir / name).read_bytes(), bmp24(channel_rows(EXPECTED[108])))

    def test_path_like(self) -> None:
        class OwnPath:  # any os.PathLike, not only pathlib
            def __init__(self, path: str) -> None:
                self.path = path

            def __fspath__(self) -> str:
                return self.path

        source = pathlib.Path(self.write("in.bmp"))
        kbb.brightness(source, self.dir / "out.bmp", 150)
        kbb.brightness(OwnPath(str(source)), OwnPath(str(self.dir / "own.bmp")), 150)
        for name in ["out.bmp", "own.bmp"]:
            self.assertEqual((self.dir / name).read_bytes(), bmp24(channel_rows(EXPECTED[150])))

    def test_utf8_bytes_paths(self) -> None:
        source = self.write("caf\u00e9.bmp".encode())
        kbb.brightness(source, os.path.join(os.fsencode(self.dir), b"s\xc3\xa9.bmp"), 50)
        self.assertEqual((self.dir / "s\u00e9.bmp").read_bytes(), bmp24(channel_rows(EXPECTED[50])))


class RefusalTest(TempDirTest):
    def test_missing_input(self) -> None:
        missing = str(self.dir / "missing.bmp")
        with self.assertRaises(kbb.InputNotLoadedError) as caught:
            kbb.brightness(missing, self.dir / "out.bmp", 150)
        self.assertIsInstance(caught.exception, OSError)
        self.assertEqual((caught.exception.errno, caught.exception.filename), (errno.ENOENT, missing))
        self.assertEqual(str(caught.exception), f"cannot load {missing!r}: {os.strerror(errno.ENOENT)}")
        self.assertEqual(os.listdir(self.dir), [])

    def test_input_the_module_refuses(self) -> None:
        for name, data, error, reason in [
            ("text.bmp", b"not a picture\n", errno.EILSEQ, "not a BMP file"),
            ("empty.bmp", b"", errno.EILSEQ, "not a BMP file"),
            ("jpeg.bmp", self.jpeg_inside_file(), errno.ENOTSUP, "a BMP form the module does not read"),
            ("huge.bmp", self.huge_file(), errno.EFBIG, "image too large"),
        ]:
            with self.subTest(name=name):
                source = self.write(name, data)
                with self.assertRaisesRegex(kbb.InputNotLoadedError, reason) as caught:
                    kbb.brightness(source, self.dir / "out.bmp", 150)
                self.assertEqual(caught.exception.errno, error)
                self.assertFalse((self.dir / "out.bmp").exists())

    @staticmethod
    def jpeg_inside_file() -> bytes:
        data = bytearray(bmp24(channel_rows([1])))
        data[30:34] = (4).to_bytes(4, "little")  # compression 4: a JPEG inside, which the module refuses
        return bytes(data)

    @staticmethod
    def huge_file() -> bytes:
        data = bytearray(bmp24(channel_rows([1])))
        data[18:26] = (1 << 20).to_bytes(4, "little") * 2  # 2^20 x 2^20 pixels
        return bytes(data)

    def test_output_not_saved(self) -> None:
        source = self.write("in.bmp")
        folder = self.dir / "folder"
        folder.mkdir()
        for target, error in [(self.dir / "no-such-folder" / "out.bmp", errno.ENOENT),
                              (folder, errno.EISDIR),
                              (pathlib.Path("/dev/full"), errno.ENOSPC)]:
            if not os.path.exists(target.parent):
                continue
            with self.subTest(target=str(target)):
                with self.assertRaises(kbb.OutputNotSavedError) as caught:
                    kbb.brightness(source, target, 150)
                self.assertIsInstance(caught.exception, OSError)
                self.assertEqual((caught.exception.errno, caught.exception.filename), (error, str(target)))
                self.assertEqual(str(caught.exception), f"cannot write {str(target)!r}: {os.strerror(error)}")
        self.assertEqual(os.listdir(folder), [])
        self.assertEqual(sorted(os.listdir(self.dir)), ["folder", "in.bmp"])

    def test_existing_output_that_could_not_be_replaced(self) -> None:
        # A file-size limit smaller than the output makes the save fail (as
        # a full disk would) even for root, who may write anywhere. The
        # existing target must be left as it was, and that must be reported.
        source = self.write("in.bmp")
        target = self.write("out.bmp", b"old contents")
        script = textwrap.dedent(f"""
            import resource, signal, korvexa_bmp_brightness as kbb
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (40, 40))
            try:
                kbb.brightness({source!r}, {target!r}, 150)
            except kbb.OutputNotSavedError as error:
                print("raised:", error.errno, error)
        """)
        result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(f"raised: {errno.EFBIG} cannot write {target!r}: {os.strerror(errno.EFBIG)}", result.stdout)
        self.assertEqual(pathlib.Path(target).read_bytes(), b"old contents")

    def test_a_saved_call_after_a_failed_one_raises_nothing(self) -> None:
        # errno is the module's word on each call: a failure does not linger.
        source = self.write("in.bmp")
        with self.assertRaises(kbb.OutputNotSavedError):
            kbb.brightness(source, self.dir / "missing" / "out.bmp", 150)
        kbb.brightness(source, self.dir / "out.bmp", 150)
        self.assertTrue((self.dir / "out.bmp").exists())

    def test_names_the_module_cannot_open_are_refused(self) -> None:
        # Bytes that are not UTF-8 are a legal Linux name; the module takes
        # Unicode and opens its UTF-8 form, so it cannot name that file.
        # Neither the bytes nor the str os.fsdecode makes of them (with a
        # lone surrogate) may reach it, as input or as output.
        latin1 = self.write(b"caf\xe9.bmp")
        escaped = os.fsdecode(latin1)
        good = self.write("good.bmp")
        cases = [
            ("input, bytes", latin1, self.dir / "out.bmp", "is not UTF-8"),
            ("input, str", escaped, self.dir / "out.bmp", "lone surrogate"),
            ("output, bytes", good, os.fsencode(self.dir) + b"/out\xff.bmp", "is not UTF-8"),
            ("output, str", good, os.fsdecode(os.fsencode(self.dir) + b"/out\xff.bmp"), "lone surrogate"),
            ("input, NUL", str(self.dir / "good.bmp\0.txt"), self.dir / "out.bmp", "NUL"),
            ("output, NUL", good, str(self.dir / "out.bmp\0"), "NUL"),
        ]
        for what, source, target, message in cases:
            with self.subTest(what):
                with self.assertRaisesRegex(ValueError, message):
                    kbb.brightness(source, target, 150)
        self.assertEqual(sorted(os.listdir(os.fsencode(self.dir))), [b"caf\xe9.bmp", b"good.bmp"])

    def test_arguments_the_module_cannot_take(self) -> None:
        source = self.write("in.bmp")
        target = self.dir / "out.bmp"
        for what, call, error in [
            ("percent as float", lambda: kbb.brightness(source, target, 150.0), TypeError),
            ("percent as str", lambda: kbb.brightness(source, target, "150"), TypeError),
            ("percent as True", lambda: kbb.brightness(source, target, True), TypeError),
            ("percent as False", lambda: kbb.brightness(source, target, False), TypeError),
            ("percent above 32 bits", lambda: kbb.brightness(source, target, 2**31), ValueError),
            ("percent below 32 bits", lambda: kbb.brightness(source, target, -(2**31) - 1), ValueError),
            ("path as int", lambda: kbb.brightness(3, target, 150), TypeError),
            ("path as None", lambda: kbb.brightness(source, None, 150), TypeError),
        ]:
            with self.subTest(what):
                self.assertRaises(error, call)
        self.assertFalse(target.exists())

    def test_errors_survive_pickling(self) -> None:
        # Dask and multiprocessing hand a worker's exception back pickled.
        import pickle

        for error in [kbb.InputNotLoadedError(errno.ENOENT, "No such file or directory", "a.bmp"),
                      kbb.OutputNotSavedError(errno.ENOSPC, "No space left on device", b"b.bmp")]:
            copy = pickle.loads(pickle.dumps(error))
            self.assertIs(type(copy), type(error))
            self.assertEqual((str(copy), copy.errno, copy.filename), (str(error), error.errno, error.filename))


class LibraryLookupTest(unittest.TestCase):
    """Where the binding finds the module, each case in a fresh interpreter."""

    @classmethod
    def setUpClass(cls) -> None:
        cls.module = os.environ.get(kbb.LIBRARY_ENV) or kbb.library_path()
        if not os.path.isfile(cls.module):
            raise unittest.SkipTest(f"the module in use ({cls.module}) is not a file to copy")
        cls.package = pathlib.Path(kbb.__file__).resolve().parent

    def setUp(self) -> None:
        self._tmp = tempfile.TemporaryDirectory(prefix="korvexa-lookup-")
        self.dir = pathlib.Path(self._tmp.name)

    def tearDown(self) -> None:
        self._tmp.cleanup()

    def copy_package(self, parent: pathlib.Path) -> pathlib.Path:
        target = parent / self.package.name
        shutil.copytree(self.package, target, ignore=shutil.ignore_patterns("__pycache__", "*.so*"))
        return target

    def run_python(self, package_parent: pathlib.Path, code: str, **env: str) -> subprocess.CompletedProcess:
        environment = {k: v for k, v in os.environ.items() if k not in (kbb.LIBRARY_ENV, "LD_LIBRARY_PATH")}
        environment.update(PYTHONPATH=str(package_parent), PYTHONDONTWRITEBYTECODE="1", **env)
        return subprocess.run([sys.executable, "-c", "import korvexa_bmp_brightness as kbb\n" + code],
                              capture_output=True, text=True, env=environment, cwd=self.dir, timeout=60)

    def library_path_in(self, package_parent: pathlib.Path, **env: str) -> str:
        result = self.run_python(package_parent, "print(kbb.library_path())", **env)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout.strip()

    def test_environment_variable_then_package_then_build_tree(self) -> None:
        # A source tree of our own: <root>/python/korvexa_bmp_brightness and
        # <root>/build/release/src holding a copy of the module.
        root = self.dir / "source"
        (root / "python").mkdir(parents=True)
        (root / "CMakeLists.txt").write_text("")
        package = self.copy_package(root / "python")
        build_tree = root / "build" / "release" / "src" / kbb.SONAME
        build_tree.parent.mkdir(parents=True)
        shutil.copy(self.module, build_tree)
        self.assertEqual(self.library_path_in(root / "python"), str(build_tree))

        beside = package / kbb.SONAME
        shutil.copy(self.module, beside)
        self.assertEqual(self.library_path_in(root / "python"), str(beside))

        chosen = self.dir / "chosen.so"
        shutil.copy(self.module, chosen)
        self.assertEqual(self.library_path_in(root / "python", **{kbb.LIBRARY_ENV: str(chosen)}), str(chosen))

    def test_environment_variable_naming_no_file(self) -> None:
        self.copy_package(self.dir)
        result = self.run_python(self.dir, "kbb.library_path()", **{kbb.LIBRARY_ENV: str(self.dir / "none.so")})
        self.assertNotEqual(result.returncode, 0)
        self.assertIn(f"LibraryNotFoundError: {kbb.LIBRARY_ENV}=", result.stderr)

    def test_system_loader(self) -> None:
        # Outside a source tree and with nothing beside the package, the
        # soname goes to the system's loader, here through LD_LIBRARY_PATH.
        self.copy_package(self.dir)
        loader_dir = self.dir / "lib"
        loader_dir.mkdir()
        shutil.copy(self.module, loader_dir / kbb.SONAME)
        (self.dir / "in.bmp").write_bytes(bmp24(channel_rows(VALUES)))
        result = self.run_python(self.dir, "kbb.brightness('in.bmp', 'out.bmp', 150); print(kbb.library_path())",
                                 LD_LIBRARY_PATH=str(loader_dir))
        self.assertEqual(result.returncode, 0, result.stderr)
        # The file the loader chose, not the bare soname.
        self.assertEqual(result.stdout.strip(), str(loader_dir / kbb.SONAME))
        self.assertEqual((self.dir / "out.bmp").read_bytes(), bmp24(channel_rows(EXPECTED[150])))

    def test_library_folder_of_the_prefix_after_the_system_loader(self) -> None:
        # pip install --user beside cmake --install --prefix ~/.local: the
        # package in <prefix>/lib/pythonX.Y/site-packages, the module in
        # <prefix>/lib, where the system's loader does not look.
        site = self.dir / "prefix" / "lib" / "python3.11" / "site-packages"
        site.mkdir(parents=True)
        self.copy_package(site)
        probe = self.run_python(site, f"import ctypes; ctypes.CDLL({kbb.SONAME!r})")
        if probe.returncode == 0:
            self.skipTest(f"{kbb.SONAME} is installed on this system, whose loader comes first")
        installed = self.dir / "prefix" / "lib" / kbb.SONAME
        shutil.copy(self.module, installed)
        self.assertEqual(self.library_path_in(site), str(installed))

    def test_not_found_anywhere(self) -> None:
        self.copy_package(self.dir)
        probe = self.run_python(self.dir, f"import ctypes; ctypes.CDLL({kbb.SONAME!r})")
        if probe.returncode == 0:
            self.skipTest(f"{kbb.SONAME} is installed on this system, so it is always found")
        result = self.run_python(self.dir, "kbb.library_path()")
        self.assertNotEqual(result.returncode, 0)
        self.assertIn(f"LibraryNotFoundError: {kbb.SONAME} was not found", result.stderr)


if __name__ == "__main__":
    unittest.main()
