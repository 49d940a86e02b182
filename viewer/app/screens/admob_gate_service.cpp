/*
 * Hands out one holder for the process, built on first call.
 */
#include "viewer/app/screens/admob_gate_service.hpp"

namespace quorvex::viewer {

AdMobGateService& AdMobGateService::instance() {
  static AdMobGateService service;
  return service;
}

}  // namespace quorvex::viewer
