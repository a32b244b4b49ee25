#!/usr/bin/env python3
"""Runs the tree's test programs in an order other than the declared one, each as ctest runs it
(its command with the namespace and display wrappers, its environment and working directory, as
`ctest --show-only=json-v1` gives them), so that a test that passes only after another one, or
only before it, shows up:

- a GoogleTest program once with --gtest_shuffle and a seed, printed, so that a failure repeats
  with the same --gtest_random_seed (--seed S gives every program S);
- a Qt Test program with its test functions (the list -functions prints) named on the command
  line in reverse order;
- a Python unittest file run with more than one test in its process, with its tests reversed.

    scripts/test-order.py [--build DIR] [--jobs N] [--seed S] [TEST_NAME_REGEX]

Build the programs of the tests labelled asan/tsan too (kq_tests_asan, kq_tests_tsan) to have
them run. Every other test is listed with the reason it has no order to change (a script test,
one Python test method per process, a fuzz replay). The keep-output wrapper is left out, so the
logs a scan test reads stay those of the last ctest run. What each run printed, led by its
command line, goes to BUILD/test-order/<test>.log. Exits non-zero when a run failed.
"""

import argparse
import concurrent.futures
import json
import os
import random
import re
import subprocess
import sys
import time

ELF_MAGIC = b"\x7fELF"


def is_elf(path):
    try:
        with open(path, "rb") as f:
            return f.read(4) == ELF_MAGIC
    except OSError:
        return False


def program_kind(path):
    """"gtest", "qtest" or None, by what the program's binary carries."""
    with open(path, "rb") as f:
        data = f.read()
    if b"gtest_shuffle" in data:
        return "gtest"
    if b"_ZN5QTest5qExec" in data:
        return "qtest"
    return None


def registered_tests(build):
    text = subprocess.run(["ctest", "--show-only=json-v1"], cwd=build, check=True,
                          capture_output=True, text=True).stdout
    tests = []
    for test in json.loads(text)["tests"]:
        props = {p["name"]: p["value"] for p in test.get("properties", [])}
        tests.append({"name": test["name"], "command": list(test.get("command", [])),
                      "env": props.get("ENVIRONMENT", []),
                      "cwd": props.get("WORKING_DIRECTORY", build),
                      "timeout": float(props.get("TIMEOUT", 1500)),
                      "serial": bool(props.get("RUN_SERIAL", False)),
                      "labels": props.get("LABELS", [])})
    return tests


def plan(test):
    """(command without the keep-output wrapper, program, kind) or (None, None, reason)."""
    command = test["command"]
    if not command:
        return None, None, "program not built"
    if command[0].endswith("/keep-output.sh"):
        command = command[2:]
    elves = [arg for arg in command if os.path.isabs(arg) and is_elf(arg)
             and not arg.startswith("/usr/")]
    launcher = next((i for i, arg in enumerate(command) if re.search(r"/python3?$", arg)), None)
    if launcher is not None:
        return python_plan(command, launcher)
    if not elves:
        return None, None, "no test program (script: %s)" % os.path.basename(command[0])
    program = elves[-1]
    kind = program_kind(program)
    if kind is None:
        return None, None, "neither GoogleTest nor Qt Test (%s)" % os.path.basename(program)
    return command, program, kind


# Runs a unittest file's test methods in reverse order (each class's, and the classes reversed).
REVERSED_UNITTEST = """
import importlib.util, os, sys, unittest
path = sys.argv[1]
sys.argv = [path] + sys.argv[2:]
spec = importlib.util.spec_from_file_location("reordered_test_file", path)
module = importlib.util.module_from_spec(spec)
spec.loader.exec_module(module)
loader = unittest.TestLoader()
loader.sortTestMethodsUsing = lambda a, b: (a < b) - (a > b)
names = sys.argv[1:]
suite = loader.loadTestsFromNames(names, module) if names else loader.loadTestsFromModule(module)
def flat(s):
    for t in s:
        yield from (flat(t) if isinstance(t, unittest.TestSuite) else [t])
tests = list(flat(suite))
classes = []
for t in tests:
    if type(t) not in classes:
        classes.append(type(t))
ordered = [t for c in reversed(classes) for t in tests if type(t) is c]
print("reversed order:", " ".join(t.id() for t in ordered), flush=True)
result = unittest.TextTestRunner(verbosity=2).run(unittest.TestSuite(ordered))
sys.exit(0 if result.wasSuccessful() else 1)
"""


def python_plan(command, launcher):
    """A unittest file with more than one test to run is run with its tests reversed; one test
    method named on the command line, or a script that is not a unittest file, has no order."""
    script = command[launcher + 1] if launcher + 1 < len(command) else ""
    rest = command[launcher + 2:]
    name = os.path.basename(script)
    try:
        with open(script, encoding="utf-8") as f:
            text = f.read()
    except OSError:
        return None, None, "Python launcher of no readable file (%s)" % name
    if "unittest.main()" not in text:
        return None, None, "Python check script, not a unittest file (%s)" % name
    if any(".test_" in arg for arg in rest):
        return None, None, "Python unittest of one method per process (%s)" % rest[0]
    reordered = command[:launcher + 1] + ["-c", REVERSED_UNITTEST, script] + rest
    return reordered, script, "python"


def environment(test):
    env = dict(os.environ)
    for entry in test["env"]:
        name, _, value = entry.partition("=")
        env[name] = value
    return env


def qt_functions(test, command):
    listed = subprocess.run(command + ["-functions"], cwd=test["cwd"], env=environment(test),
                            capture_output=True, text=True, timeout=120)
    names = [line.strip()[:-2] for line in listed.stdout.splitlines()
             if line.strip().endswith("()")]
    return names, listed


def run_one(test, command, kind, seed, logs):
    if kind == "gtest":
        extra = ["--gtest_shuffle", "--gtest_random_seed=%d" % seed]
        order = "seed %d" % seed
    elif kind == "python":
        extra = []
        order = "unittest methods reversed (see the log's first lines)"
    else:
        names, listed = qt_functions(test, command)
        if not names:
            with open(os.path.join(logs, test["name"] + ".log"), "w") as f:
                f.write(listed.stdout + listed.stderr)
            return test["name"], kind, "no functions listed", listed.returncode or 1, "0 s"
        extra = list(reversed(names))
        order = "reversed: " + " ".join(extra)
    started = time.monotonic()
    try:
        done = subprocess.run(command + extra, cwd=test["cwd"], env=environment(test),
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              timeout=2 * test["timeout"])
        status, output = done.returncode, done.stdout
    except subprocess.TimeoutExpired as expired:
        status, output = "timeout", expired.stdout or b""
    with open(os.path.join(logs, test["name"] + ".log"), "wb") as f:
        f.write((" ".join(command + extra) + "\n").encode())
        f.write(output)
    took = time.monotonic() - started
    return test["name"], kind, order, status, "%.0f s" % took


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(
        os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "build"))
    parser.add_argument("--jobs", type=int, default=int(os.environ.get("KQ_JOBS", "3")))
    parser.add_argument("--seed", type=int, help="one seed for every GoogleTest program")
    parser.add_argument("pattern", nargs="?", default="")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    logs = os.path.join(build, "test-order")
    os.makedirs(logs, exist_ok=True)
    pick = re.compile(args.pattern)
    rng = random.Random()
    runs, skipped = [], []
    for test in registered_tests(build):
        if not pick.search(test["name"]):
            continue
        command, _program, kind = plan(test)
        if command is None:
            skipped.append((test["name"], kind))
            continue
        seed = args.seed if args.seed is not None else rng.randint(1, 99999)
        runs.append((test, command, kind, seed))
    failed = 0
    parallel = [r for r in runs if not r[0]["serial"]]
    serial = [r for r in runs if r[0]["serial"]]

    def report(result):
        nonlocal failed
        name, kind, order, status, note = result
        if status != 0:
            failed += 1
        print("%-4s %-48s %-5s %s  [%s]" % ("ok" if status == 0 else "FAIL", name, kind,
                                           order, note if status == 0 else
                                           "status %s, %s" % (status, note)), flush=True)

    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        for result in pool.map(lambda r: run_one(*r, logs), parallel):
            report(result)
    for run in serial:
        report(run_one(*run, logs))
    for name, reason in skipped:
        print("skip %-48s %s" % (name, reason))
    print("%d run, %d failed, %d not reordered; logs in %s" % (len(runs), failed, len(skipped),
                                                               logs))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
