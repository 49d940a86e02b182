/*
 * Keeps the total and the per-address counts under one mutex. tryOpen adds a connection and the
 * Slot's destructor takes it off again, so it counts for exactly as long as its slot lives.
 */
#include "relay/security/connection_limiter.hpp"

namespace quorvex::relay {

ConnectionLimiter::Slot::Slot(std::shared_ptr<ConnectionLimiter> owner, std::string address)
    : owner_(std::move(owner)), address_(std::move(address)) {}

ConnectionLimiter::Slot::~Slot() { owner_->closed(address_, authenticated_); }

void ConnectionLimiter::Slot::markAuthenticated() {
  // A repeated call must not lower the unauthenticated count twice.
  if (authenticated_) return;
  authenticated_ = true;
  owner_->authenticated(address_);
}

std::shared_ptr<ConnectionLimiter::Slot> ConnectionLimiter::tryOpen(const std::string& address) {
  {
    std::lock_guard lock(mutex_);
    Counts& counts = byAddress_[address];
    if (total_ >= limits_.total || counts.open >= limits_.perAddress ||
        counts.unauthenticated >= limits_.unauthenticatedPerAddress) {
      // The lookup above created an entry for a new address; a refusal removes it, so refused
      // addresses do not fill the map.
      if (counts.open == 0) byAddress_.erase(address);
      return nullptr;
    }
    ++total_;
    ++counts.open;
    ++counts.unauthenticated;
  }
  return std::shared_ptr<Slot>(new Slot(shared_from_this(), address));
}

int ConnectionLimiter::openConnections() const {
  std::lock_guard lock(mutex_);
  return total_;
}

void ConnectionLimiter::authenticated(const std::string& address) {
  std::lock_guard lock(mutex_);
  auto found = byAddress_.find(address);
  if (found != byAddress_.end()) --found->second.unauthenticated;
}

void ConnectionLimiter::closed(const std::string& address, bool wasAuthenticated) {
  std::lock_guard lock(mutex_);
  --total_;
  auto found = byAddress_.find(address);
  if (found == byAddress_.end()) return;
  --found->second.open;
  // A connection that signed in has already left this count through authenticated().
  if (!wasAuthenticated) --found->second.unauthenticated;
  if (found->second.open <= 0) byAddress_.erase(found);
}

}  // namespace quorvex::relay
