#!/usr/bin/env python3
"""The layout check itself, on a small tree of its own with the project's .clang-format: a
misformatted source is named and fails the check, a formatted one and files that are not ours
(gSOAP inputs, untracked build output) are left alone, and scripts/format.sh makes the tree
pass. Run once as a git checkout and once as a plain copy of the source folders."""

import os
import shutil
import subprocess
import sys
import tempfile

SOURCE = os.environ.get("KQ_SOURCE_DIR") or os.path.join(os.path.dirname(__file__), "..", "..")
SCRIPTS = os.path.join(os.path.abspath(SOURCE), "scripts")

GOOD = '#include "onvif/Good.h"\n\nint Good()\n{\n    return 1;\n}\n'
BAD = "int  Bad( ) {return 2;}\n"
# (path, text, tracked by git); the check must name exactly the paths marked BAD.
FILES = [
    ("onvif/Good.cpp", GOOD, True),
    ("onvif/Good.h", "#pragma once\n\nint Good();\n", True),
    ("unitlocator/core/Bad.cpp", BAD, True),                                          # BAD
    ("unitlocator/core/Bad.h", "#pragma once\nint  Bad( );\n", True),                # BAD
    ("tests/Main.c", '#include <stdio.h>\n#include "b.h"\nint main(void) { return 0; }\n',
     True),                                                                           # BAD
    ("onvif/wsdd/probe.gsoap.h", "//gsoap ns service name: probe\nint  ns__probe( );\n", True),
    ("build/gen/soapC.cpp", BAD, False),
]
EXPECTED = ["tests/Main.c", "unitlocator/core/Bad.cpp", "unitlocator/core/Bad.h"]


def run(script, root, *args):
    env = dict(os.environ, KQ_FORMAT_ROOT=root)
    return subprocess.run([os.path.join(SCRIPTS, script), *args], env=env, capture_output=True,
                          text=True)


def make_tree(root, with_git):
    shutil.copy(os.path.join(SOURCE, ".clang-format"), os.path.join(root, ".clang-format"))
    for path, text, _ in FILES:
        os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
        with open(os.path.join(root, path), "w") as f:
            f.write(text)
    if with_git:
        git = ["git", "-C", root]
        subprocess.run(git + ["init", "-q"], check=True)
        tracked = [".clang-format"] + [path for path, _, keep in FILES if keep]
        subprocess.run(git + ["add", "--"] + tracked, check=True)


def check_tree(with_git):
    failures = []
    kind = "git checkout" if with_git else "plain copy"
    with tempfile.TemporaryDirectory() as root:
        make_tree(root, with_git)
        listed = run("format-files.sh", root).stdout.split()
        if listed != sorted(path for path, _, keep in FILES
                            if keep and not path.endswith(".gsoap.h")):
            failures.append(f"{kind}: format-files.sh lists {listed}")

        first = run("check-format.sh", root)
        named = [line.strip() for line in first.stderr.splitlines() if line.startswith("  ")]
        if first.returncode != 1 or named != EXPECTED:
            failures.append(f"{kind}: check exit {first.returncode}, named {named}:\n"
                            f"{first.stderr}")

        # Given files instead of the list: only those are checked.
        alone = run("check-format.sh", root, "onvif/Good.cpp")
        if alone.returncode != 0:
            failures.append(f"{kind}: a formatted file alone fails the check:\n{alone.stderr}")

        formatted = run("format.sh", root)
        second = run("check-format.sh", root)
        if formatted.returncode != 0 or second.returncode != 0:
            failures.append(f"{kind}: after format.sh the check exits {second.returncode}:\n"
                            f"{formatted.stderr}{second.stderr}")
        for path, text, _ in FILES:
            if path in EXPECTED:
                continue
            with open(os.path.join(root, path)) as f:
                if f.read() != text:
                    failures.append(f"{kind}: format.sh changed {path}")
    return failures


def main():
    failures = check_tree(with_git=True) + check_tree(with_git=False)
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
