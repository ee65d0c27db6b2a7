#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Times commands in turns: each round runs every command once.

    turns.py [-N] [--style S] --warmup W --runs R --export-json FILE
             [--prepare 'CMD'] -n NAME 'COMMAND' ...

The arguments are hyperfine's (the subset compare.sh gives it), so that the
one can stand in for the other; -N and --style are taken and ignored (no
shell is ever used). Each --prepare runs before every run of the command
after it, untimed. Where hyperfine runs all of one command's runs before
the next command's, here the commands take turns, so a change in the
machine's load during the timing falls on all of them alike rather than on
whichever ran then. Each round takes them in a new order (shuffled, the
same shuffles every time): in a fixed order a command run just after
another on the same input would find that input in the processor's
caches, and the first of them never would. FILE gets hyperfine's JSON
fields that compare_table.py reads: command, times, mean, median, stddev,
user and system (seconds; user and system the means from each child's
resource usage).
"""

import json
import os
import random
import shlex
import statistics
import sys
import time


def parse(argv):
    options = {"warmup": 0, "runs": 10, "json": None}
    commands = []
    prepare = None
    name = None
    i = 0
    while i < len(argv):
        arg = argv[i]
        if arg == "-N":
            i += 1
        elif arg in ("--style", "--warmup", "--runs", "--export-json", "--prepare", "-n"):
            value = argv[i + 1]
            if arg == "--warmup":
                options["warmup"] = int(value)
            elif arg == "--runs":
                options["runs"] = int(value)
            elif arg == "--export-json":
                options["json"] = value
            elif arg == "--prepare":
                prepare = value
            elif arg == "-n":
                name = value
            i += 2
        elif arg.startswith("-"):
            sys.exit(f"turns.py: unknown option {arg}")
        else:
            commands.append({"name": name or arg, "argv": shlex.split(arg),
                             "prepare": shlex.split(prepare) if prepare else None})
            prepare = name = None
            i += 1
    if not options["json"] or not commands:
        sys.exit("turns.py: needs --export-json FILE and at least one command")
    return options, commands


# Under a real-time policy (compare.sh --realtime) the kernel gives this
# process and its children at most 95 % of each second of a core
# (sched_rt_runtime_us) and then stops them for the rest of that second,
# whichever run is on then. A rest after each run, untimed, a tenth of the
# time it and its prepare took, keeps them under that.
REAL_TIME = os.sched_getscheduler(0) in (os.SCHED_FIFO, os.SCHED_RR)
REST = 0.1


def run(argv):
    """Wall seconds, user seconds and system seconds of one run of argv."""
    started = time.perf_counter()
    pid = os.posix_spawnp(argv[0], argv, os.environ)
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - started
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"turns.py: {shlex.join(argv)} failed")
    return wall, usage.ru_utime, usage.ru_stime


def main():
    options, commands = parse(sys.argv[1:])
    samples = [[] for _ in commands]
    order = list(range(len(commands)))
    shuffle = random.Random(2026).shuffle
    for round_ in range(options["warmup"] + options["runs"]):
        shuffle(order)
        for command, taken in ((commands[i], samples[i]) for i in order):
            started = time.perf_counter()
            if command["prepare"]:
                os.waitpid(os.posix_spawnp(command["prepare"][0], command["prepare"], os.environ), 0)
            sample = run(command["argv"])
            if REAL_TIME:
                time.sleep(REST * (time.perf_counter() - started))
            if round_ >= options["warmup"]:
                taken.append(sample)
    results = []
    for command, taken in zip(commands, samples):
        walls = [wall for wall, _, _ in taken]
        results.append({
            "command": command["name"],
            "times": walls,
            "mean": statistics.mean(walls),
            "median": statistics.median(walls),
            "stddev": statistics.stdev(walls) if len(walls) > 1 else 0.0,
            "user": statistics.mean(user for _, user, _ in taken),
            "system": statistics.mean(system for _, _, system in taken),
        })
    with open(options["json"], "w") as out:
        json.dump({"results": results}, out, indent=1)
    width = max(len(command["name"]) for command in commands)
    for result in results:
        print(f"{result['command']:<{width}}  median {result['median'] * 1000:8.2f} ms  "
              f"± {result['stddev'] * 1000:6.2f}", file=sys.stderr)


if __name__ == "__main__":
    main()
