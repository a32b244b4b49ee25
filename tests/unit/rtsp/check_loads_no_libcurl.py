#!/usr/bin/env python3
"""Fails when a program loads libcurl, directly or through another library.

The RTSP client makes its TLS contexts with OpenSSL alone; libcurl and the libraries it brings
would only cost its programs memory and start-up time. ldd lists what the dynamic loader maps.
    check_loads_no_libcurl.py PROGRAM...
"""
import subprocess
import sys


def loaded_libraries(program):
    out = subprocess.run(["ldd", program], check=True, capture_output=True, text=True).stdout
    return [line.split()[0] for line in out.splitlines() if line.strip()]


def main(programs):
    if not programs:
        print("no program named")
        return 2
    failed = False
    for program in programs:
        libraries = loaded_libraries(program)
        # The listing means something only if it shows the TLS library the client does use.
        if not any(name.startswith("libssl.") for name in libraries):
            print("%s: ldd lists no libssl, so its listing cannot be trusted:\n  %s"
                  % (program, "\n  ".join(libraries)))
            failed = True
        curl = [name for name in libraries if name.startswith("libcurl")]
        if curl:
            print("%s loads %s" % (program, ", ".join(curl)))
            failed = True
        else:
            print("%s: %d libraries, no libcurl" % (program, len(libraries)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
