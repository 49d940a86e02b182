#pragma once

#include <QObject>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "common/protocol/messages/control_messages.hpp"

namespace quorvex::viewer {

// What a PIN proof is bound to: the session and the two ends' DTLS fingerprints.
struct PinBinding {
  std::string sessionId;
  std::string viewerDtlsFp;
  std::string hostDtlsFp;
};

// The PIN entry of one session: the host's challenge, the digits typed so far, the one proof
// in flight, the host's verdict and its lock-out. Knows no widget; lives on the event-loop
// thread.
class SessionPinEntry : public QObject {
  Q_OBJECT

 public:
  static constexpr std::size_t kPinLength = 6;
  // The iteration counts a challenge may ask for; anything else ends the session unanswered.
  static constexpr std::int64_t kMinIterations = 100'000;
  static constexpr std::int64_t kMaxIterations = 600'000;

  using SendControl = std::function<void(const nlohmann::json&)>;

  SessionPinEntry(SendControl sendControl, std::function<std::int64_t()> nowMs, QObject* parent = nullptr);

  // The pad is up: from the host's challenge until it accepts a PIN.
  bool visible() const { return visible_; }
  int digitCount() const { return int(digits_.size()); }
  int attemptsRemaining() const { return attemptsRemaining_; }
  bool lockedOut() const { return lockoutEndsMs_.has_value(); }
  // While the host's lock-out holds: the seconds left (the connection has ended; the pad
  // counts down and the session leaves when it is over, or when the user closes it).
  std::optional<std::int64_t> lockoutRemainingSec() const;

  // --- the user's keys ---
  void tapDigit(int digit);
  void backspace();
  // A key of the entry as extractPinPadAction read it.
  void padAction(const std::string& action);
  void submit();

  // --- the host's answers ---
  // A challenge that binds this session (checked by the caller).
  void challenged(const protocol::control::PinChallenge& challenge, PinBinding binding);
  void accepted();
  void refused(const protocol::control::PinFailed& failed);
  // A second of the lock-out went by.
  void tick();
  // The session is over: nothing more is sent or reported. Idempotent.
  void close() { closed_ = true; }

 signals:
  void changed();
  void shakeRequested();
  // After the redraw: the entry wants the keyboard.
  void focusRequested();
  // The user left from the entry.
  void cancelled();
  // The entry cannot go on; the session ends with this message.
  void ended(const QString& message);
  // The host locked the PIN for this long: its connection ends now, the pad stays.
  void lockedOutFor(std::int64_t lockedSec);

 private:
  SendControl sendControl_;
  std::function<std::int64_t()> nowMs_;
  bool closed_ = false;
  bool visible_ = false;
  bool accepted_ = false;
  std::optional<protocol::control::PinChallenge> challenge_;
  PinBinding binding_;
  std::string digits_;
  bool proofInFlight_ = false;
  int attemptsRemaining_ = 5;
  std::optional<std::int64_t> lockoutEndsMs_;
};

}  // namespace quorvex::viewer
