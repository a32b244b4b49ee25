#!/usr/bin/env python3
"""The layering check itself: on a small tree of its own, each planted offence is reported and
the includes and links that go downwards are not. Above the device core, a protocol header of
access/ is refused whether included directly or reached through another header, while the
command headers and the device core's own use of the protocol pass."""

import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_layers.py")

# (file, text) of the tree; the expected offences name the files marked BAD.
FILES = {
    "platform/Shim.h": '#include "platform/Other.h"\n',
    "platform/Other.h": "",
    "sdk/kqnet/Bad.h": '#include "base/settings/Setting.h"\n',                     # BAD
    "onvif/Bad.cpp": '#include "access/Http.h"\n',                                 # BAD
    "unitlocator/base/settings/Setting.h": '#include "platform/Shim.h"\n',
    "unitlocator/base/settings/Bad.cpp": '#include "core/device/Device.h"\n',      # BAD
    "unitlocator/access/Http.h": '#include "base/settings/Setting.h"\n',
    "unitlocator/access/Bad.cpp": '#include "core/search/Engine.h"\n',            # BAD
    "unitlocator/core/device/Device.h": '#include "access/Http.h"\n#include "sdk/kqnet/Bad.h"\n',
    "unitlocator/core/device/Bad.cpp": '#include "ui/Box.h"\n',                     # BAD
    "unitlocator/core/device/Tested.cpp": '#include "tests/support/Helper.h"\n',   # BAD
    "unitlocator/core/search/Engine.h": '#include "core/device/Device.h"\n',
    "unitlocator/ui/Box.h": '#include "core/search/Engine.h"\n#include "ui_Form.h"\n',
    "unitlocator/ui/Bad.cpp": '#include "app/Run.h"\n',                             # BAD
    "unitlocator/ui/Styled.cpp": '#include "resources/Style.h"\n',
    "unitlocator/ui/Paged.cpp": '#include "pages/Local.h"\n',                      # BAD
    "unitlocator/resources/Style.h": "",
    "unitlocator/pages/Page.cpp": '#include "ui/Box.h"\n#include "Local.h"\n',
    "unitlocator/pages/Local.h": "",
    "unitlocator/pages/Windowed.cpp": '#include "window/Main.h"\n',                # BAD
    "unitlocator/window/Main.h": '#include "pages/Local.h"\n#include "ui/Box.h"\n',
    "unitlocator/app/Run.h": '#include "ui/Box.h"\n#include "window/Main.h"\n#include "base/crash/Dump.h"\n',
    "unitlocator/newfolder/Bad.cpp": "",                                            # BAD
    "tests/support/Helper.h": "",
    # The device protocol above the device core.
    "unitlocator/access/ApiClient.h": "",
    "unitlocator/access/PasswordBlocks.h": "",
    "unitlocator/access/Endpoint.h": "",
    "unitlocator/access/DeviceCommands.h": '#include "access/Endpoint.h"\n',
    "unitlocator/access/Leaky.h": '#include "access/ApiClient.h"\n',
    "unitlocator/core/device/Handler.cpp": '#include "access/PasswordBlocks.h"\n',
    "unitlocator/core/device/Endpoint.h": '#include "access/ApiClient.h"\n',
    "unitlocator/app/Main.cpp": '#include "access/ApiClient.h"\n',
    "unitlocator/pages/Panel.cpp": '#include "access/DeviceCommands.h"\n',
    "unitlocator/pages/Direct.cpp": '#include "access/PasswordBlocks.h"\n',           # BAD
    "unitlocator/ui/Client.h": '#include "access/ApiClient.h"\n',                     # BAD
    "unitlocator/ui/UsesClient.cpp": '#include "ui/Client.h"\n',                      # BAD
    "unitlocator/pages/ThroughCommand.cpp": '#include "access/Leaky.h"\n',            # BAD
    "unitlocator/pages/ThroughCore.cpp": '#include "core/device/Endpoint.h"\n',       # BAD
    "unitlocator/core/device/CMakeLists.txt":
        "add_library(ul_device STATIC Device.h)\n"
        "target_link_libraries(ul_device PUBLIC ul_access ul_ui)  # ul_ui: BAD\n",
    "unitlocator/access/CMakeLists.txt":
        "add_library(ul_access STATIC Http.h)\ntarget_link_libraries(ul_access PUBLIC ul_settings)\n",
    "unitlocator/base/settings/CMakeLists.txt": "add_library(ul_settings STATIC Setting.h)\n",
    "unitlocator/ui/CMakeLists.txt":
        "add_library(ul_ui STATIC Box.h)\ntarget_link_libraries(ul_ui PUBLIC ul_device)\n",
    "unitlocator/pages/CMakeLists.txt":
        "add_library(ul_pages STATIC Page.cpp)\n"
        "target_link_libraries(ul_pages PUBLIC ul_ui ul_window)  # ul_window: BAD\n",
    "unitlocator/window/CMakeLists.txt":
        "add_library(ul_window STATIC Main.h)\ntarget_link_libraries(ul_window PUBLIC ul_pages)\n",
    # The program may link the ONVIF library, never one of its parts.
    "unitlocator/app/CMakeLists.txt":
        "add_library(ul_app STATIC Run.h)\n"
        "target_link_libraries(ul_app PUBLIC ul_window KQOnvifs)\n"
        "add_executable(Program main.cpp)\n"
        "target_link_libraries(Program PRIVATE ul_app kq_json)  # kq_json: BAD\n",
    "onvif/CMakeLists.txt": "add_library(KQOnvifs SHARED Exports.cpp)\n",
    "onvif/buffer/CMakeLists.txt":
        "add_library(kq_json INTERFACE)\ntarget_link_libraries(KQOnvifs PRIVATE kq_json)\n",
}
EXPECTED = [
    "sdk/kqnet/Bad.h", "onvif/Bad.cpp", "unitlocator/base/settings/Bad.cpp",
    "unitlocator/access/Bad.cpp", "unitlocator/core/device/Bad.cpp",
    "unitlocator/core/device/Tested.cpp", "unitlocator/ui/Bad.cpp",
    "unitlocator/newfolder/Bad.cpp", "ul_device (device core) links ul_ui",
    "unitlocator/pages/Direct.cpp: includes the device protocol's",
    "unitlocator/ui/Client.h: includes the device protocol's",
    "unitlocator/ui/UsesClient.cpp: reaches the device protocol's",
    "unitlocator/pages/ThroughCommand.cpp: reaches the device protocol's",
    "unitlocator/pages/ThroughCore.cpp: reaches the device protocol's",
    "unitlocator/ui/Paged.cpp (base widgets) includes \"pages/Local.h\"",
    "unitlocator/pages/Windowed.cpp (pages) includes \"window/Main.h\"",
    "ul_pages (pages) links ul_window", "Program links kq_json of onvif/buffer/",
]


def main():
    with tempfile.TemporaryDirectory() as root:
        for path, text in FILES.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as f:
                f.write(text)
        run = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
    lines = [line for line in run.stdout.splitlines() if not line.endswith("offence(s)")]
    print(run.stdout)
    failures = []
    if run.returncode != 1:
        failures.append(f"exit code {run.returncode}, expected 1")
    for expected in EXPECTED:
        if not any(expected in line for line in lines):
            failures.append(f"not reported: {expected}")
    if len(lines) != len(EXPECTED):
        failures.append(f"{len(lines)} offences reported, expected {len(EXPECTED)}")
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
