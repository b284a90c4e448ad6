#!/usr/bin/env python3
"""Runs one shard of a GoogleTest program: run_shard.py <program> <index> <count>.

A sanitized test process takes a tenth of a second or more just to start and
to check for leaks at its exit, so a sanitized tree runs each test program in
a few processes (TV_TEST_SHARDS) instead of one per test. GoogleTest's own
sharding picks the tests (every count-th one from index). When the process
ends inside a test (a sanitizer report, a crash), the test is reported as
crashed and the rest of the shard runs in a new process, so one fault hides
no other. The output is the program's, and a summary names every test that
failed or crashed.
"""

import os
import re
import subprocess
import sys

RUN = re.compile(r"^\[ RUN      \] ([^\s,]+)")
DONE = re.compile(r"^\[ {2}(?: {5}OK|FAILED |SKIPPED) \] ([^\s,]+)")
FAILED = re.compile(r"^\[  FAILED  \] ")


def run(command, env):
    """Runs the program, passing its output through. Returns the exit status,
    the tests it started, the ones that failed, and the one it ended inside."""
    started, failed, current = [], [], None
    with subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True, errors="replace") as process:
        for line in process.stdout:
            sys.stdout.write(line)
            if match := RUN.match(line):
                current = match.group(1)
                started.append(current)
            elif (match := DONE.match(line)) and match.group(1) == current:
                current = None
                if FAILED.match(line):
                    failed.append(match.group(1))
    sys.stdout.flush()
    return process.returncode, started, failed, current


def shard_tests(program, index, count):
    """The tests of the shard, as GoogleTest assigns them: every count-th of
    the enabled tests in the listed order, from index."""
    listing = subprocess.run([program, "--gtest_list_tests"], capture_output=True, text=True, check=True).stdout
    tests, suite = [], ""
    for line in listing.splitlines():
        name = line.split("#")[0].strip()
        if not name:
            continue
        if not line.startswith(" "):
            suite = name
        elif not suite.startswith("DISABLED_") and not name.startswith("DISABLED_"):
            tests.append(suite + name)
    return tests[index::count]


def main():
    program, index, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    env = dict(os.environ, GTEST_TOTAL_SHARDS=str(count), GTEST_SHARD_INDEX=str(index))
    command = [program]
    status, started, failed, current = run(command, env)
    crashed, ran = [], list(started)
    while status != 0 and current is not None:
        crashed.append(current)
        left = [t for t in shard_tests(program, index, count) if t not in ran]
        if not left:
            break
        env = {k: v for k, v in env.items() if k not in ("GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX")}
        print(f"[shard] the process ended inside {current} (status {status}); "
              f"running the shard's other {len(left)} tests", flush=True)
        status, started, more_failed, current = run(command + ["--gtest_filter=" + ":".join(left)], env)
        ran += started
        failed += more_failed
    if crashed or failed or status != 0:
        for test in failed:
            print(f"[shard] FAILED: {test}")
        for test in crashed:
            print(f"[shard] CRASHED: {test}")
        if not crashed and not failed:
            print(f"[shard] every test passed, but the program exited with status {status} "
                  "(a leak or an error at exit, above)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
