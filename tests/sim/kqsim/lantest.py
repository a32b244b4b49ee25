"""A base for tests that run a command-line tool against simulated devices across network
namespaces made for the test. Where namespaces cannot be made the test fails; it never passes
silently."""

import os
import tempfile
import unittest

from .netlan import Lan, LanUnavailable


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
