#!/usr/bin/env python3
"""The test run keeps the status of what it runs. kq_stage (scripts/stage-time.sh) returns its
command's status in every way the scripts call it, and scripts/test.sh itself, with only its
test stage (KQ_TESTS_ONLY=1) against a small ctest tree of its own, fails when one test fails."""

import os
import subprocess
import tempfile
import textwrap
import unittest

SOURCE = os.path.abspath(
    os.environ.get("KQ_SOURCE_DIR") or os.path.join(os.path.dirname(__file__), "..", ".."))
SCRIPTS = os.path.join(SOURCE, "scripts")


def run_bash(body):
    """Runs body as a script that has sourced stage-time.sh under the scripts' own options."""
    script = f'set -euo pipefail\nsource "{SCRIPTS}/stage-time.sh"\n' + textwrap.dedent(body)
    return subprocess.run(["bash", "-c", script], capture_output=True, text=True, timeout=60,
                          env=dict(os.environ, KQ_STAGE_LOG=""))


class StageKeepsStatus(unittest.TestCase):
    # (how the scripts call kq_stage, script; a script ending in `echo went-on` must end with
    # the stage's status, one ending in `echo "st=..."` must go on and print it)
    CASES = [
        ("alone under set -e", 'kq_stage s bash -c "exit $CODE"\necho went-on\n'),
        ("left of ||", 'st=0\nkq_stage s bash -c "exit $CODE" || st=$?\necho "st=$st"\n'),
        ("left of &&", 'kq_stage s bash -c "exit $CODE" && true\necho "st=$?"\n'),
        ("in a subshell after cd", '(cd / && kq_stage s bash -c "exit $CODE")\necho went-on\n'),
        ("a function as the command",
         'f() { true; bash -c "exit $CODE"; }\nst=0\nkq_stage s f || st=$?\necho "st=$st"\n'),
    ]

    def test_every_calling_form_keeps_the_status(self):
        for name, body in self.CASES:
            for code in (0, 7):
                with self.subTest(form=name, code=code):
                    result = run_bash(body.replace("$CODE", str(code)))
                    last = (result.stdout.split() or [""])[-1]
                    if body.endswith("echo went-on\n"):
                        self.assertEqual(result.returncode, code, result.stderr)
                        self.assertEqual(last == "went-on", code == 0, result.stdout)
                    else:
                        self.assertEqual(result.returncode, 0, result.stderr)
                        self.assertEqual(last, f"st={code}")
                    # The stage's time is printed either way, a failure marked as such.
                    stage = [l for l in result.stdout.splitlines() if l.startswith("== stage:")]
                    self.assertEqual(len(stage), 1, result.stdout)
                    self.assertEqual("failed" in stage[0], code != 0, stage[0])


class TestScriptFailsWithItsTests(unittest.TestCase):
    # (tests of the tree, extra ctest arguments, the run fails)
    CASES = [
        ("one of two fails", ["true", "false"], [], True),
        ("all pass", ["true", "true"], [], False),
        ("the failing one is not picked", ["true", "false"], ["-R", "^t0$"], False),
        ("only the failing one is picked", ["true", "false"], ["-R", "^t1$"], True),
    ]

    def test_exit_status_follows_the_tests(self):
        for name, commands, args, fails in self.CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as tree:
                with open(os.path.join(tree, "CTestTestfile.cmake"), "w") as f:
                    for i, command in enumerate(commands):
                        f.write(f'add_test(t{i} "/usr/bin/env" "{command}")\n')
                env = dict(os.environ, KQ_TESTS_ONLY="1", KQ_BUILD_DIR=tree, KQ_JOBS="2")
                result = subprocess.run([os.path.join(SCRIPTS, "test.sh"), *args], env=env,
                                        capture_output=True, text=True, timeout=120)
                output = result.stdout + result.stderr
                self.assertEqual(result.returncode != 0, fails, output)
                self.assertIn("main tests", output)
                # Nothing but the test stage ran.
                self.assertNotIn("main build", output)


if __name__ == "__main__":
    unittest.main()
