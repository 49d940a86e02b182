#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace quorvex::host {

// What the PIN gate and the control dispatcher may ask of the session they serve, and
// nothing more: the binding the PIN proof covers, the session's lock state, and the few
// actions they take on it. The components they drive are handed to them directly.
class SessionControlLink {
 public:
  virtual ~SessionControlLink() = default;

  virtual const std::string& sessionId() const = 0;
  virtual const std::string& viewerName() const = 0;
  virtual const std::string& viewerDtlsFp() const = 0;
  virtual const std::string& hostDtlsFp() const = 0;
  virtual double expiresAtMs() const = 0;

  virtual bool isSessionClosed() const = 0;
  virtual bool isControlChannelOpen() const = 0;
  virtual bool isPinUnlocked() const = 0;

  // One message on the control channel if it is open; dropped otherwise.
  virtual void sendControl(const nlohmann::json& message) = 0;
  virtual void close(const std::string& reason) = 0;
  // The PIN was right: frames, input and clipboard may flow from now on.
  virtual void markPinUnlocked() = 0;
  virtual void reportState(const std::string& statusText) = 0;
  // Starts the periodic accessibility check that reports changes to the viewer.
  virtual void startPermissionChecks() = 0;
  // The accessibility trust last told to the viewer.
  virtual bool reportedAccessibility() const = 0;
  virtual void setReportedAccessibility(bool trusted) = 0;
  virtual void applySenderEncodingParameters(std::int64_t maxBitrateKbps, std::int64_t maxFramerate) = 0;
  // Switches the display preset off the event loop; the viewer hears "preset_error" when it fails.
  virtual void switchDisplayPreset(const std::string& presetId) = 0;
  // Runs on the event loop later, and only while the session lives.
  virtual void later(std::function<void()> task) = 0;
};

}  // namespace quorvex::host
