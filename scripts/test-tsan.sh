#!/usr/bin/env bash
# Builds the worker pool's, the multicast search's and the HTTP client's threaded tests with
# ThreadSanitizer in a small tree of their own (build-tsan/, or $KQ_TSAN_BUILD_DIR) and runs them. Exits non-zero on a failure or a reported race.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/sanitizer-tree.sh"
kq_sanitizer_tree_run "${KQ_TSAN_BUILD_DIR:-$root/build-tsan}" thread RelWithDebInfo \
  '^(ul_pool_tests|discovery_engine_test|discovery_netns_fault_table|discovery_netns_two_app_addresses_send_one_request_each|ul_http_threads_tests)$' \
  ul_pool_tests discovery_engine_test kq_multisearch_cli ul_http_threads_tests
