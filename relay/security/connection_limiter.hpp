#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace quorvex::relay {

// Counts open connections in total and per client address, and among them those that have
// not signed in yet. A connection holds a Slot for as long as it lives.
class ConnectionLimiter : public std::enable_shared_from_this<ConnectionLimiter> {
 public:
  struct Limits {
    int total = 15'000;
    int perAddress = 256;
    int unauthenticatedPerAddress = 32;
  };

  class Slot {
   public:
    ~Slot();
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    // The connection proved who it is (a signaling socket after "auth_ok").
    void markAuthenticated();

   private:
    friend class ConnectionLimiter;
    Slot(std::shared_ptr<ConnectionLimiter> owner, std::string address);
    std::shared_ptr<ConnectionLimiter> owner_;
    std::string address_;
    bool authenticated_ = false;
  };

  explicit ConnectionLimiter(Limits limits) : limits_(limits) {}

  // A slot for a new connection from `address`, or nothing when a cap is reached.
  std::shared_ptr<Slot> tryOpen(const std::string& address);
  int openConnections() const;
  const Limits& limits() const { return limits_; }

 private:
  struct Counts {
    int open = 0;
    int unauthenticated = 0;
  };
  void authenticated(const std::string& address);
  void closed(const std::string& address, bool wasAuthenticated);

  const Limits limits_;
  mutable std::mutex mutex_;
  int total_ = 0;
  std::unordered_map<std::string, Counts> byAddress_;
};

}  // namespace quorvex::relay
