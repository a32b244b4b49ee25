"""A base for tests that run a command-line tool against simulated devices across network
namespaces made for the test. Where namespaces cannot be made the test fails; it never passes
silently."""

import os
import shutil
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

from .netlan import Lan, LanUnavailable, SimulatorProcess


class LanTestCase(unittest.TestCase):
    """Gives each test a fresh bridge (self.lan) and a work folder (self.workdir). Subclasses
    name the environment variable that holds the tool's path in tool_variable."""

    tool_variable = None

    def setUp(self):
        tool = os.environ.get(self.tool_variable, "")
        if not tool or not os.access(tool, os.X_OK):
            self.fail("%s does not name the search tool" % self.tool_variable)
        try:
            self.lan = Lan()
        except LanUnavailable as error:
            self.fail("cannot make network namespaces here: %s" % error)
        self.addCleanup(self.lan.close)
        workdir = tempfile.TemporaryDirectory()
        self.addCleanup(workdir.cleanup)
        self.workdir = workdir.name

    def start_simulator(self, addresses, config, role="sim"):
        """The device simulator on a host of its own (role) carrying `addresses`, started with
        `config` and stopped at the test's end."""
        self.lan.add_host(role, addresses)
        sim = SimulatorProcess(self.lan, role, config, self.workdir)
        self.addCleanup(sim.close)
        return sim


class WindowLanTestCase(LanTestCase):
    """For drivers (tool_variable) that start the program's main routine and work its window:
    the program folder (KQ_PROGRAM_DIR) and Xvfb must be there, and the driver runs under Xvfb
    on the LAN's host "app", which setUp adds at app_address."""

    app_address = "198.18.0.1"
    screen = "1600x900x24"

    def setUp(self):
        super().setUp()
        self.program_dir = os.environ.get("KQ_PROGRAM_DIR", "")
        if not self.program_dir:
            self.fail("KQ_PROGRAM_DIR does not name the program folder")
        if not shutil.which("xvfb-run"):
            self.fail("xvfb-run is missing")
        self.lan.add_host("app", [self.app_address])

    def program_folder(self, edition):
        """A copy of the program folder whose config.xml names another edition."""
        folder = os.path.join(self.workdir, "program-%d" % edition)
        shutil.copytree(os.path.join(self.program_dir, "Language"),
                        os.path.join(folder, "Language"))
        tree = ElementTree.parse(os.path.join(self.program_dir, "config.xml"))
        tree.getroot().find("Company").text = str(edition)
        tree.write(os.path.join(folder, "config.xml"), encoding="UTF-8", xml_declaration=True)
        return folder

    def run_window(self, timeout, args=(), **variables):
        """Runs the driver with its arguments `args` and these variables beside the test's own;
        fails with the end of its output unless it exits 0. Returns the finished process (stdout
        and stderr as text)."""
        env = dict(os.environ, QT_QPA_PLATFORM="xcb")
        env.update({key: str(value) for key, value in variables.items()})
        driver = os.environ[self.tool_variable]
        result = self.lan.run("app", ["xvfb-run", "-a", "-s", "-screen 0 " + self.screen, driver,
                                      *args],
                              env=env, capture_output=True, text=True, timeout=timeout)
        self.assertEqual(result.returncode, 0, (result.stdout + result.stderr)[-6000:])
        return result
