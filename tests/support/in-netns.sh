#!/usr/bin/env bash
# Runs a command inside a fresh network namespace that has only a loopback interface, so that
# nothing a test starts can reach the host's network.
set -euo pipefail
# Already inside one only when the marker is set AND this namespace is neither the one the
# wrapper started from nor PID 1's (where that can be read): an inherited variable alone proves
# nothing.
own=$(readlink /proc/self/ns/net)
init=$(readlink /proc/1/ns/net 2>/dev/null || true)
if [ "${KQ_IN_NETNS:-}" = 1 ] && [ -n "${KQ_HOST_NETNS:-}" ] && [ "$own" != "$KQ_HOST_NETNS" ] \
   && { [ -z "$init" ] || [ "$own" != "$init" ]; }; then
  exec "$@"
fi
export KQ_IN_NETNS=1
export KQ_HOST_NETNS="$own"
exec unshare --net -- bash -c 'ip link set lo up && exec "$@"' netns-wrapper "$@"
