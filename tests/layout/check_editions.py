#!/usr/bin/env python3
"""Checks that the program's edition rules stay in their tables.

What an OEM edition changes is kept in the records of unitlocator/base/edition/, one per
concern. Everywhere else in unitlocator/ the code reads those records: it never compares an
edition number, switches over edition numbers, looks an edition up in a list of numbers or
names an edition number as a constant. Comments and string literals are not read.

Usage: check_editions.py <source root>. Exits 1 and lists every offence when there is one.
"""

import os
import re
import sys

TABLES = "unitlocator/base/edition/"
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c")

# An expression that names an edition: edition, editionId, m_edition, EditionId(), ... (a
# field of an edition record, edition.width, is none).
EDITION = r"[Ee]dition\w*(?:\s*\(\s*\))?"
# The same with what leads up to it (m_edition, settings->EditionId()), for the right-hand side.
NAMED_EDITION = r"(?:\w+(?:\(\s*\))?(?:\.|->))*\w*?" + EDITION + r"(?![\w(]|\s*(?:\.|->))"
NUMBER = r"\b\d+\b"
OPERATOR = r"(?:==|!=|<=|>=|<|>)"
CHECKS = [
    ("compares an edition number",
     re.compile(EDITION + r"\s*" + OPERATOR + r"\s*" + NUMBER)),
    ("compares an edition number",
     re.compile(NUMBER + r"\s*" + OPERATOR + r"\s*" + NAMED_EDITION)),
    ("looks an edition up in a list of numbers",
     re.compile(r"\{\s*\d+(?:\s*,\s*\d+)*\s*\}\s*,\s*" + NAMED_EDITION)),
    ("looks an edition up in a list of numbers",
     re.compile(EDITION + r"\s*,\s*\{\s*\d+(?:\s*,\s*\d+)*\s*\}")),
    ("uses the tables' edition list helper", re.compile(r"\bEditionIn\s*\(")),
    ("names an edition number as a constant",
     re.compile(r"\b(?:const|constexpr)\b[^;=()]*?[Ee]dition\w*\s*=\s*\d+\s*;")),
    ("names an edition number as a constant",
     re.compile(r"#\s*define\s+\w*EDITION\w*\s+\d+")),
]
SWITCH = re.compile(r"\bswitch\s*\(([^)]*(?:\(\s*\))?[^)]*)\)\s*\{")
CASE_NUMBER = re.compile(r"\bcase\s+\d+\s*:")


def strip(text):
    """The text without comments and string or character literals, lines kept in place."""
    out = []
    i = 0
    n = len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def switch_offences(code):
    """Lines of `case <number>:` in switches over an edition."""
    lines = []
    for match in SWITCH.finditer(code):
        if not re.search(r"[Ee]dition", match.group(1)) or "." in match.group(1):
            continue
        depth = 0
        for i in range(match.end() - 1, len(code)):
            if code[i] == "{":
                depth += 1
            elif code[i] == "}":
                depth -= 1
                if depth == 0:
                    break
        body_start = match.end()
        for case in CASE_NUMBER.finditer(code, body_start, i):
            lines.append(code.count("\n", 0, case.start()) + 1)
    return lines


def check(root):
    offences = []
    for folder, _dirs, files in os.walk(os.path.join(root, "unitlocator")):
        for name in sorted(files):
            path = os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")
            if not name.endswith(SOURCE_SUFFIXES) or path.startswith(TABLES):
                continue
            with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                code = strip(f.read())
            found = set()
            for what, pattern in CHECKS:
                for match in pattern.finditer(code):
                    found.add((code.count("\n", 0, match.start()) + 1, what))
            for line in switch_offences(code):
                found.add((line, "switches over edition numbers"))
            for line, what in sorted(found):
                offences.append(f"{path}:{line}: {what}; put the rule in a record of {TABLES}")
    return offences


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    offences = check(sys.argv[1])
    for offence in offences:
        print(offence)
    if offences:
        print(f"{len(offences)} edition rule(s) outside the tables")
        return 1
    print("editions: every rule is read from the tables")
    return 0


if __name__ == "__main__":
    sys.exit(main())
