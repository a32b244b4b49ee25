#!/usr/bin/env python3
"""Writes seed inputs for the HTTP targets: make_seeds.py <corpus-root>."""

import os
import sys

SEEDS = {
    "fuzz_http_SdkLoginReply": [
        b'{"status":"success","info":{"cookie":"c=1","token":"t","isHttps":true,"port":443}}',
        b'{"status":"success","info":{"is_https":true,"port":70000}}',
        b'{"status":"login_failed_or_block"}',
        b'{"status":"close"}',
        b'[{"status":"close"}]',
        b'{"status":{"a":[1,2,{"b":null}]}}',
    ],
    "fuzz_http_SplitUrl": [
        b'http://10.0.0.5:8080/API/AccountRules/Get{"version":"1.0"}\n',
        b'https://10.0.0.5/API/A',
        b'http://h/p{"a":',
        b'ftp://h/p{"a":1}',
        b'}{http://h:1/',
    ],
}


def main():
    root = sys.argv[1]
    for target, seeds in SEEDS.items():
        folder = os.path.join(root, target)
        os.makedirs(folder, exist_ok=True)
        for index, seed in enumerate(seeds):
            with open(os.path.join(folder, "seed-%d" % index), "wb") as f:
                f.write(seed)


if __name__ == "__main__":
    main()
