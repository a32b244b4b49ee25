#!/usr/bin/env bash
# Builds the tests that free devices while operations run, the main window and search page tests
# (searches ended by closing the window) with the end-to-end run of the program, the device access handler tests
# with their bad-input tables, the HTTP client's tests and the ONVIF client's bad-input table,
# with AddressSanitizer in a small tree of their own (build-asan/, or $KQ_ASAN_BUILD_DIR) and
# runs them. Exits non-zero on a failure or a
# reported memory error.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/sanitizer-tree.sh"
kq_sanitizer_tree_run "${KQ_ASAN_BUILD_DIR:-$root/build-asan}" address Debug \
  '^ul_pipeline_|^ul_handler_tests$|^crypto_password_known_answer_test$|^ul_http_(threads_)?tests$|^onvif_bad_input_tests$|^mainframe_(search_page|window|search_panel|e2e_lan_search|e2e_onvif_search)$' \
  ul_pipeline_tests \
  ul_pipeline_onvif_tests ul_pipeline_e2e_tests ul_pipeline_http_e2e_tests \
  ul_handler_tests crypto_password_known_answer_test ul_http_tests ul_http_threads_tests \
  onvif_bad_input_tests mainframe_search_page mainframe_window mainframe_search_panel \
  mainframe_e2e_driver mainframe_e2e_onvif_driver
