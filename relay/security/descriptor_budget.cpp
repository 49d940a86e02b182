/*
 * Raises the open-file limit and works out how many connections fit under it.
 */
#include "relay/security/descriptor_budget.hpp"

#include <sys/resource.h>

#include <algorithm>

#include "relay/relay_settings.hpp"

namespace quorvex::relay {

long raiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  if (limit.rlim_cur == RLIM_INFINITY) return -1;
  return static_cast<long>(limit.rlim_cur);
}

int connectionCapFor(int requested, long descriptorLimit) {
  if (descriptorLimit < 0) return std::max(1, requested);
  // A limit of 1024 leaves 1024 - 128 = 896, so a request for 15000 becomes 896; a limit of 100
  // gives -28, which is lifted to 1.
  const long available = descriptorLimit - kReservedDescriptors;
  return static_cast<int>(std::max<long>(1, std::min<long>(requested, available)));
}

}  // namespace quorvex::relay
