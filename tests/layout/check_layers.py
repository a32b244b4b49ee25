#!/usr/bin/env python3
"""Checks that the program's layers only look downwards.

From the bottom:
  0  platform/, sdk/, onvif/                 include nothing of the program
  1  unitlocator/base/                       foundations (crypto, crash, settings, edition, ...)
  2  unitlocator/access/                     protocol routines
  3  unitlocator/core/                       device core (device, search)
  4  unitlocator/resources/                  style sheet, images, data files
  5  unitlocator/ui/                         base widgets: dialogs, bars, the device table
  6  unitlocator/pages/                      the pages of the window's stack
  7  unitlocator/window/                     the main window and the search pages
  8  unitlocator/app/                        the program, includes everything

A source file may include headers of its own layer and of the layers below it; a library
declared in a folder may link only libraries of its own layer or below. A folder of
unitlocator/ that has no layer here is an error too, so that every new folder gets one.
A target of the program (a library or program declared under unitlocator/) links nothing
declared under onvif/ but the ONVIF library itself (KQOnvifs): the library's parts are its own.

Above the device core the device protocol is reached only through the command headers of
access/ (DeviceCommands.h, UserPasswordApi.h, ...): no file there includes a protocol header
of access/, directly or through another header of the program.

Usage: check_layers.py <source root>. Exits 1 and lists every offence when there is one.
"""

import os
import re
import sys

LAYERS = [
    ("platform/", 0), ("sdk/", 0), ("onvif/", 0),
    ("unitlocator/base/", 1),
    ("unitlocator/access/", 2),
    ("unitlocator/core/", 3),
    ("unitlocator/resources/", 4),
    ("unitlocator/ui/", 5),
    ("unitlocator/pages/", 6),
    ("unitlocator/window/", 7),
    ("unitlocator/app/", 8),
]
NAMES = {0: "platform/sdk/onvif", 1: "foundations", 2: "protocol routines", 3: "device core",
         4: "resources", 5: "base widgets", 6: "pages", 7: "window", 8: "program"}
# What the program may link of onvif/: the shared library with the flat C interface.
ONVIF_LIBRARY = "KQOnvifs"
# The folders above the device core (widgets, pages, the window), and the headers of access/
# that speak the device protocol itself: the client and its transfers, the key exchange and the
# protection blocks, the request documents and the reply readers of the handlers. Pages use
# the command headers instead, which take an endpoint and plain values.
ABOVE_DEVICE_CORE = ("unitlocator/ui/", "unitlocator/pages/", "unitlocator/window/")
PROTOCOL_HEADERS = tuple("unitlocator/access/" + name for name in (
    "ApiClient.h", "HttpClient.h", "httpRequest.h", "CurlGlobal.h",
    "KeyExchange.h", "PasswordBlocks.h",
    "MaintenanceApi.h", "DeviceNameApi.h", "NetworkChangeApi.h", "OsdApi.h", "StreamApi.h",
    "FirmwareUpgradeApi.h", "SdkLogin.h", "KQNetConnection.h",
    "JsonReply.h", "ReplyVerdict.h",
))
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c")
HEADER_SUFFIXES = (".h", ".hpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
# Include roots of the program's targets: the source root and unitlocator/.
ROOTS = ("", "unitlocator/")


def layer_of(path):
    for prefix, rank in LAYERS:
        if path.startswith(prefix):
            return rank
    return None


def target_of(include, including, root):
    """The layer-relative path an include names, or None when it is none of the program's."""
    here = os.path.dirname(including)
    for base in (here + "/" if here else "",) + ROOTS:
        candidate = os.path.normpath(base + include)
        if os.path.isfile(os.path.join(root, candidate)):
            return candidate
    # Generated headers do not exist in the source tree: judge them by the folder they name.
    for base in ROOTS:
        candidate = os.path.normpath(base + include)
        if layer_of(candidate) is not None or candidate.startswith("tests/"):
            return candidate
    return None


def check_includes(root):
    offences = []
    for top in ("platform", "sdk", "onvif", "unitlocator"):
        for folder, _dirs, files in os.walk(os.path.join(root, top)):
            for name in sorted(files):
                path = os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                own = layer_of(path)
                if own is None:
                    offences.append(f"{path}: its folder has no layer")
                    continue
                with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for include in INCLUDE.findall(text):
                    target = target_of(include, path, root)
                    if target is None:
                        continue
                    if target.startswith("tests/"):
                        offences.append(f"{path}: includes test code \"{include}\"")
                        continue
                    rank = layer_of(target)
                    if rank is None:
                        if target.startswith("unitlocator/"):
                            offences.append(f"{path}: includes \"{include}\" of a folder "
                                            "that has no layer")
                        continue
                    if own == 0 and rank > 0:
                        offences.append(f"{path}: includes the program's \"{include}\"")
                    elif rank > own:
                        offences.append(f"{path} ({NAMES[own]}) includes \"{include}\" of the "
                                        f"{NAMES[rank]} layer above it")
    return offences


def program_includes(path, root):
    """The program's files that a source file includes, as paths from the source root."""
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        text = f.read()
    found = []
    for include in INCLUDE.findall(text):
        target = target_of(include, path, root)
        if target is not None and os.path.isfile(os.path.join(root, target)):
            found.append(target)
    return found


def protocol_reach(header, root, known):
    """The chain of headers from `header` to the first protocol header it includes, directly or
    through other headers of the program; None when it reaches none."""
    if header in known:
        return known[header]
    known[header] = None  # an include cycle ends here
    if header in PROTOCOL_HEADERS:
        known[header] = [header]
        return known[header]
    for target in program_includes(header, root):
        if target.endswith(HEADER_SUFFIXES) and target.startswith("unitlocator/"):
            chain = protocol_reach(target, root, known)
            if chain is not None:
                known[header] = [header] + chain
                return known[header]
    return None


def check_protocol_reach(root):
    """Files above the device core that reach a protocol header of access/."""
    offences = []
    known = {}
    for top in ABOVE_DEVICE_CORE:
        for folder, _dirs, files in os.walk(os.path.join(root, top)):
            for name in sorted(files):
                path = os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                for target in program_includes(path, root):
                    chain = protocol_reach(target, root, known)
                    if chain is None:
                        continue
                    if len(chain) == 1:
                        offences.append(f"{path}: includes the device protocol's \"{chain[0]}\"; "
                                        "above the device core only command headers may")
                    else:
                        offences.append(f"{path}: reaches the device protocol's \"{chain[-1]}\" "
                                        f"through {' -> '.join(chain[:-1])}")
    return offences


def read_cmake(root, top):
    """(folder, text without comments) of every CMakeLists.txt under top."""
    for folder, _dirs, files in os.walk(os.path.join(root, top)):
        if "CMakeLists.txt" in files:
            rel = os.path.relpath(folder, root).replace(os.sep, "/") + "/"
            with open(os.path.join(folder, "CMakeLists.txt"), encoding="utf-8") as f:
                yield rel, re.sub(r"#[^\n]*", "", f.read())


def check_links(root):
    """Targets of the program linking a library of a layer above their own, or a part of the
    ONVIF library."""
    declared = {}
    program = set()
    links = []
    for rel, text in read_cmake(root, "unitlocator"):
        for name in re.findall(r"add_library\(\s*(\w+)", text):
            declared[name] = (layer_of(rel), rel)
        program.update(re.findall(r"add_(?:library|executable)\(\s*(\w+)", text))
        for name, body in re.findall(r"target_link_libraries\(\s*(\w+)([^)]*)\)", text):
            links.append((name, body.split(), rel))
    onvif_parts = {}
    for rel, text in read_cmake(root, "onvif"):
        for name in re.findall(r"add_library\(\s*(\w+)", text):
            if name != ONVIF_LIBRARY:
                onvif_parts[name] = rel
    offences = []
    for name, words, rel in links:
        if name not in program:
            continue
        for word in words:
            if word in onvif_parts:
                offences.append(f"{rel}CMakeLists.txt: {name} links {word} of "
                                f"{onvif_parts[word]}, a part of the ONVIF library (link "
                                f"{ONVIF_LIBRARY})")
        if name not in declared or declared[name][0] is None:
            continue
        own = declared[name][0]
        for word in words:
            if word in declared and declared[word][0] is not None and declared[word][0] > own:
                offences.append(f"{rel}CMakeLists.txt: {name} ({NAMES[own]}) links {word} of the "
                                f"{NAMES[declared[word][0]]} layer above it")
    return offences


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    root = sys.argv[1]
    offences = check_includes(root) + check_links(root) + check_protocol_reach(root)
    for offence in offences:
        print(offence)
    if offences:
        print(f"{len(offences)} layering offence(s)")
        return 1
    print("layers: every include and link goes downwards")
    return 0


if __name__ == "__main__":
    sys.exit(main())
