#!/usr/bin/env bash
# Runs a command inside a fresh network namespace that has only a loopback interface, so that
# nothing a test starts can reach the host's network.
set -euo pipefail
if [ "${KQ_IN_NETNS:-}" = 1 ]; then exec "$@"; fi
export KQ_IN_NETNS=1
exec unshare --net -- bash -c 'ip link set lo up && exec "$@"' netns-wrapper "$@"
