/*
 * Answers each query with the same facts, fixed at construction, so a test can repeat or vary a
 * machine at will.
 */
#pragma once

#include <string>
#include <utility>

#include "viewer/app/services/hardware_identity.hpp"

namespace quorvex::viewer {

// A machine of the caller's choosing, for tests.
class FakeHardwareIdentity final : public HardwareIdentity {
 public:
  // Passing false for answered plays a machine whose query failed.
  explicit FakeHardwareIdentity(std::string platformUuid = "4c4c4544-viewer-machine-a", std::string serial = "",
                                bool answered = true)
      : answer_{answered, std::move(platformUuid), std::move(serial)} {}

  HardwareQuery query() const override { return answer_; }

 private:
  HardwareQuery answer_;
};

}  // namespace quorvex::viewer
