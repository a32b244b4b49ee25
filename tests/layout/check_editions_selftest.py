#!/usr/bin/env python3
"""The edition check itself: on a small tree of its own, each planted edition rule outside the
tables is reported, and what only reads the records (or sits in the tables) is not."""

import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_editions.py")

# (file, text); the lines marked BAD are the expected offences, as "<file>:<line>".
FILES = {
    "unitlocator/ui/Compare.cpp":
        "int A(int edition)\n"
        "{\n"
        "    if (edition == 20) {\n"                                               # BAD 3
        "        return 1;\n"
        "    }\n"
        "    return 43 != m_edition ? 2 : 3;\n"                                    # BAD 6
        "}\n"
        "bool B() { return KQAppSetting::Instance()->EditionId() >= 40; }\n",      # BAD 8
    "unitlocator/access/Switch.cpp":
        "int Kind(int editionId)\n"
        "{\n"
        "    switch (editionId) {\n"
        "    case 24: return 1;\n"                                                 # BAD 4
        "    default: return 0;\n"
        "    }\n"
        "}\n",
    "unitlocator/core/device/Lists.cpp":
        "bool C(int edition) { return In({43, 44}, edition); }\n"                  # BAD 1
        "bool D(int edition) { return Has(edition, {7}); }\n"                      # BAD 2
        "bool E(int edition) { return EditionIn(kList, edition); }\n",             # BAD 3
    "unitlocator/ui/table/Constant.cpp":
        "namespace {\n"
        "constexpr int kGuardEdition = 16;\n"                                      # BAD 2
        "}\n"
        "#define OWN_EDITION 7\n",                                                 # BAD 4
    # Reading the records, comments and texts, and switches over other numbers pass.
    "unitlocator/ui/Clean.cpp":
        "// Edition 20 == the one with the https column; edition != 31 shows no DNS.\n"
        "/* if (edition == 34) */\n"
        "const char* kText = \"edition == 40\";\n"
        "int F(int edition, int item)\n"
        "{\n"
        "    const TableEdition table = TableEditionFor(edition);\n"
        "    if (table.lastColumnStretches && m_edition.leadingStretch > 0) {\n"
        "        return table.link.red;\n"
        "    }\n"
        "    switch (item) {\n"
        "    case 259: return 1;\n"
        "    default: break;\n"
        "    }\n"
        "    switch (edition.aboutLayout) {\n"
        "    case TitleBarEdition::AboutVersionOnly: return 2;\n"
        "    default: return 3;\n"
        "    }\n"
        "}\n"
        "int m_edition = 0;\n"
        "bool H() { return 0 < m_edition.leadingStretch && 2 == edition.columns; }\n",
    # The tables themselves compare edition numbers.
    "unitlocator/base/edition/TableEdition.cpp":
        "bool G(int edition) { return edition == 16 || EditionIn({20, 42}, edition); }\n",
}
EXPECTED = [
    "unitlocator/ui/Compare.cpp:3:", "unitlocator/ui/Compare.cpp:6:",
    "unitlocator/ui/Compare.cpp:8:", "unitlocator/access/Switch.cpp:4:",
    "unitlocator/core/device/Lists.cpp:1:", "unitlocator/core/device/Lists.cpp:2:",
    "unitlocator/core/device/Lists.cpp:3:", "unitlocator/ui/table/Constant.cpp:2:",
    "unitlocator/ui/table/Constant.cpp:4:",
]


def main():
    with tempfile.TemporaryDirectory() as root:
        for path, text in FILES.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as f:
                f.write(text)
        run = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
    lines = [line for line in run.stdout.splitlines() if not line.endswith("outside the tables")]
    print(run.stdout)
    failures = []
    if run.returncode != 1:
        failures.append(f"exit code {run.returncode}, expected 1")
    for expected in EXPECTED:
        if not any(line.startswith(expected) for line in lines):
            failures.append(f"not reported: {expected}")
    for line in lines:
        if not any(line.startswith(expected) for expected in EXPECTED):
            failures.append(f"reported but fine: {line}")
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
