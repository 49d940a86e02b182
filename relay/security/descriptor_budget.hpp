#pragma once

namespace quorvex::relay {

// Raises this process's soft limit of open descriptors to its hard limit where the system
// allows; answers the soft limit in force afterwards (or -1 when unknown).
long raiseDescriptorLimit();

// The connection cap that fits `descriptorLimit`: the requested cap, lowered so that the
// reserved descriptors (database, bus, logs, accepts) stay free; at least one connection.
int connectionCapFor(int requested, long descriptorLimit);

}  // namespace quorvex::relay
