#pragma once

namespace quorvex::viewer {

// Whether the host still answers the control ping. The session pings every 2 s while
// unlocked and the host answers each with a pong; a host that let `unansweredLimit` pings in
// a row go unanswered (6 s at the usual pace) is taken for gone, whatever the connection's
// own state says: a killed host leaves its ICE pair looking alive for a long while.
class ControlPingLiveness {
 public:
  static constexpr int kDefaultUnansweredLimit = 3;

  explicit ControlPingLiveness(int unansweredLimit = kDefaultUnansweredLimit) : unansweredLimit_(unansweredLimit) {}

  // Before each ping: false when the host let too many go unanswered (send no more then).
  bool mayPing() const { return unanswered_ < unansweredLimit_; }
  void pinged() { ++unanswered_; }
  // Any pong, also a late one: the host is there.
  void answered() { unanswered_ = 0; }
  void reset() { unanswered_ = 0; }

 private:
  int unansweredLimit_;
  int unanswered_ = 0;
};

}  // namespace quorvex::viewer
