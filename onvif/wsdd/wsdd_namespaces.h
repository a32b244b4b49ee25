#pragma once

struct Namespace;

namespace kq_onvifs {

// The namespace table of the probe context: only what a Probe and its answers use, so the Probe
// stays small enough for one unfragmented datagram. "dn" is declared for the probed type.
extern const Namespace wsdd_namespaces[];

}  // namespace kq_onvifs
