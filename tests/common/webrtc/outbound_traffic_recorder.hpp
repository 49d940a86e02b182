#pragma once

#include <string>
#include <vector>

namespace quorvex::webrtc::testing {

// Watches, from inside the test process, everything that could reach beyond this machine: every
// destination of sendto/sendmsg/sendmmsg/connect, every multicast group joined through
// setsockopt, and every name given to getaddrinfo. The calls are interposed in the test
// executable (it exports its symbols), so GLib, libnice and GStreamer plug-ins go through them.
class OutboundTrafficRecorder {
 public:
  struct Record {
    std::string what;     // "send", "connect", "join", "lookup"
    std::string address;  // numeric address with port, group, or looked-up name
    bool local = false;   // loopback or one of this machine's own addresses
  };

  static void start();  // forgets earlier records
  static void stop();
  static std::vector<Record> records();

  // Loopback, unspecified, or an address of one of this machine's interfaces.
  static bool isLocalAddress(const std::string& numericAddress);
};

}  // namespace quorvex::webrtc::testing
