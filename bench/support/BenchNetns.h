#pragma once

// Benchmarks against simulated devices run in a network namespace of their own (loopback only),
// so that the devices may take their usual ports and addresses.

namespace kq_bench {

// Outside a namespace: runs this program again through the namespace wrapper with the same
// arguments and does not return unless that fails (false). Inside: points KQ_SOURCE_DIR at the
// source tree (unless set) and returns true.
bool EnterOwnNetNamespace(int argc, char** argv);

}  // namespace kq_bench
