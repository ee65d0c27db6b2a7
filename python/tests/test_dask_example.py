# SPDX-License-Identifier: MIT
"""Tests of python/examples/dask_brightness.py on local Dask clusters of 2 worker processes.

Every output is compared byte for byte with what bmptool (the built one
named by KORVEXA_BMPTOOL, else the one on PATH) saves for the same input.
The inputs cover every colour depth the module saves and names beyond
ASCII. Each test starts a cluster, which takes a few seconds.

    python3 -m unittest discover -s python/tests -p test_dask_example.py
"""

from __future__ import annotations

import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from bmp_files import bmp24, channel_rows

try:
    import distributed
except ImportError:  # ctest only runs this with an interpreter that has it
    distributed = None

SOURCE_ROOT = pathlib.Path(__file__).resolve().parents[2]
EXAMPLE = SOURCE_ROOT / "python" / "examples" / "dask_brightness.py"
# One file of each depth (BMP Suite fixtures, tests/fixtures/bmpsuite) and the bundled sample.
FIXTURES = ["pal1.bmp", "pal4.bmp", "pal8.bmp", "rgb16-565.bmp", "rgb32.bmp"]
SAMPLE = SOURCE_ROOT / "samples" / "gradient-64x48.bmp"


@unittest.skipIf(distributed is None, "Dask distributed is not installed (Debian: python3-distributed)")
class DaskExampleTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls) -> None:
        cls.bmptool = os.environ.get("KORVEXA_BMPTOOL") or shutil.which("bmptool")
        if not cls.bmptool:
            raise unittest.SkipTest("no bmptool to compare with: set KORVEXA_BMPTOOL or install it")

    def setUp(self) -> None:
        self._tmp = tempfile.TemporaryDirectory(prefix="korvexa-dask-")
        self.dir = pathlib.Path(self._tmp.name)
        self.inputs = self.dir / "in"
        self.inputs.mkdir()
        for name in FIXTURES:
            shutil.copy(SOURCE_ROOT / "tests" / "fixtures" / "bmpsuite" / "g" / name, self.inputs / name)
        shutil.copy(SAMPLE, self.inputs / "gradient ☀️ 64x48.bmp")
        (self.inputs / "ряд-17x5.bmp").write_bytes(bmp24(channel_rows(range(0, 255, 51), width=17)))

    def tearDown(self) -> None:
        self._tmp.cleanup()

    def run_example(self, percent: int, where: list, extra_inputs: list) -> subprocess.CompletedProcess:
        inputs = sorted(str(path) for path in self.inputs.iterdir()) + extra_inputs
        command = [sys.executable, str(EXAMPLE), *where, "--percent", str(percent),
                   "--out-dir", str(self.dir / "out"), *inputs]
        return subprocess.run(command, capture_output=True, text=True, timeout=180)

    def assert_outputs_match_bmptool(self, percent: int, output: str, workers: set) -> None:
        reference = self.dir / "bmptool"
        reference.mkdir()
        names = sorted(path.name for path in self.inputs.iterdir())
        for name in names:
            with self.subTest(name=name):
                tool = subprocess.run([self.bmptool, "brightness", str(self.inputs / name), str(reference / name),
                                       str(percent)], capture_output=True, text=True, timeout=60)
                self.assertEqual(tool.returncode, 0, tool.stderr)
                self.assertEqual((self.dir / "out" / name).read_bytes(), (reference / name).read_bytes())
                done = re.search(rf"^done {re.escape(str(self.inputs / name))} -> .* \(on (\S+)\)$", output, re.M)
                self.assertIsNotNone(done, output)
                self.assertIn(done.group(1), workers)
        self.assertEqual(sorted(os.listdir(self.dir / "out")), names)

    def test_local_cluster_with_failures(self) -> None:
        # Two inputs that cannot load: their tasks fail, are reported, and
        # write nothing; the others are done all the same.
        (self.dir / "not-a-bmp.bmp").write_text("plain text\n")
        failing = [str(self.dir / "not-a-bmp.bmp"), str(self.dir / "missing.bmp")]
        result = self.run_example(150, ["--local-workers", "2"], failing)
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertIn("7 of 9 files brightened by 150 % on 2 workers", result.stdout)
        for path, reason in zip(failing, ["not a BMP file", "No such file or directory"]):
            self.assertRegex(result.stdout, rf"(?m)^failed {re.escape(path)}: InputNotLoadedError: .*{reason}")
        workers = set(re.findall(r"\(on (tcp://127\.0\.0\.1:\d+)\)$", result.stdout, re.M))
        self.assertLessEqual(len(workers), 2)
        self.assert_outputs_match_bmptool(150, result.stdout, workers)

    def test_scheduler_address(self) -> None:
        # As on a real cluster: the script is given a running scheduler's
        # address and runs its tasks on that scheduler's worker processes.
        with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                                      dashboard_address=None) as cluster:
            workers = set(cluster.scheduler_info["workers"])
            self.assertEqual(len(workers), 2)
            result = self.run_example(73, ["--scheduler", cluster.scheduler_address], [])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("7 of 7 files brightened by 73 % on 2 workers", result.stdout)
        self.assert_outputs_match_bmptool(73, result.stdout, workers)

    def test_inputs_with_the_same_name_are_refused(self) -> None:
        (self.dir / "other").mkdir()
        shutil.copy(SAMPLE, self.dir / "other" / "pal1.bmp")
        result = self.run_example(150, ["--local-workers", "2"], [str(self.dir / "other" / "pal1.bmp")])
        self.assertEqual(result.returncode, 2)
        self.assertIn("more than one input named pal1.bmp", result.stderr)
        self.assertFalse((self.dir / "out").exists())


if __name__ == "__main__":
    unittest.main()
