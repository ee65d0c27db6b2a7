#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Brighten a batch of BMP files on a Dask cluster, one task per file.

    # on a running cluster: the scheduler's address
    python3 dask_brightness.py --scheduler tcp://scheduler.example:8786 \\
        --percent 150 --out-dir /shared/bright /shared/photos/*.bmp
    # on this machine: a local cluster of N worker processes
    python3 dask_brightness.py --local-workers 2 --percent 150 --out-dir bright photos/*.bmp

Each task calls korvexa_bmp_brightness.brightness(source, target, percent)
on a worker; only paths and results cross the network, never pixels. So:
  - every worker needs the binding (python/ on its PYTHONPATH) and the
    module (the Debian package, or KORVEXA_BMP_BRIGHTNESS_LIBRARY);
  - every path must name the same file on the client and on every worker
    (a shared file system); relative paths are made absolute here first.
The output of each input goes to OUT_DIR under the input's file name, so
two inputs with the same name are refused before anything runs.

Prints one line per file, in the order given: "done SOURCE -> TARGET (on
WORKER)" or "failed SOURCE: ERROR", then a summary. Exit status 0 when
every file was brightened, 1 when any failed, 2 on a usage error.
"""

from __future__ import annotations

import argparse
import os
import sys
from typing import List, Sequence, Tuple

from distributed import Client, LocalCluster, wait


def brighten_file(source: str, target: str, percent: int) -> str:
    """The task: brighten one file on the worker that runs it, and name that worker."""
    from distributed import get_worker

    import korvexa_bmp_brightness

    korvexa_bmp_brightness.brightness(source, target, percent)
    return get_worker().address


def run_batch(client: Client, sources: Sequence[str], out_dir: str, percent: int) -> List[Tuple[str, str, object]]:
    """Runs one task per source on the client's cluster.

    Returns (source, target, outcome) in the order of sources, the outcome
    being the worker's address or the exception the task raised.
    """
    targets = [os.path.join(out_dir, os.path.basename(source)) for source in sources]
    # pure=False: each call writes a file, so none may be skipped as a repeat.
    futures = client.map(brighten_file, sources, targets, percent=percent, pure=False)
    wait(futures)
    return [(source, target, future.exception() if future.status == "error" else future.result())
            for source, target, future in zip(sources, targets, futures)]


def main(argv: Sequence[str]) -> int:
    parser = argparse.ArgumentParser(description="Brighten BMP files on a Dask cluster, one task per file.")
    where = parser.add_mutually_exclusive_group(required=True)
    where.add_argument("--scheduler", metavar="ADDRESS", help="a running scheduler, e.g. tcp://host:8786")
    where.add_argument("--local-workers", metavar="N", type=int, help="start a local cluster of N worker processes")
    parser.add_argument("--percent", type=int, required=True, help="new brightness in percent (100 keeps it)")
    parser.add_argument("--out-dir", required=True, help="folder for the outputs, made if missing")
    parser.add_argument("inputs", nargs="+", help="BMP files")
    args = parser.parse_args(argv)
    # A name whose bytes are not UTF-8 still prints (its task fails with the binding's ValueError).
    sys.stdout.reconfigure(errors="backslashreplace")  # type: ignore[attr-defined]

    sources = [os.path.abspath(path) for path in args.inputs]
    names = [os.path.basename(source) for source in sources]
    repeated = sorted({name for name in names if names.count(name) > 1})
    if repeated:
        parser.error(f"more than one input named {', '.join(repeated)}: their outputs would overwrite each other")
    if args.local_workers is not None and args.local_workers < 1:
        parser.error("--local-workers needs at least 1")
    out_dir = os.path.abspath(args.out_dir)
    os.makedirs(out_dir, exist_ok=True)

    if args.scheduler:
        client = Client(args.scheduler)
        cluster = None
    else:
        # Worker processes, one thread each, listening on this machine only.
        cluster = LocalCluster(n_workers=args.local_workers, threads_per_worker=1, processes=True,
                               host="127.0.0.1", dashboard_address=None)
        client = Client(cluster)
    try:
        workers = len(client.scheduler_info()["workers"])
        results = run_batch(client, sources, out_dir, args.percent)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()

    failed = 0
    for source, target, outcome in results:
        if isinstance(outcome, BaseException):
            failed += 1
            print(f"failed {source}: {type(outcome).__name__}: {outcome}")
        else:
            print(f"done {source} -> {target} (on {outcome})")
    print(f"{len(results) - failed} of {len(results)} files brightened by {args.percent} % on {workers} workers")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
