#!/usr/bin/env python3
"""Starts the device simulator: simdevices.py --config devices.json --control /path/to/socket"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from kqsim.simulator import main  # noqa: E402

sys.exit(main())
