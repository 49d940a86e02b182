/*
 * Wraps a relay store and passes each call straight through, so that a test can derive from it and
 * replace single operations while the rest keep working on real data. An override does its own
 * work before or after calling the base method, which leads on to the wrapped store. Arguments and
 * results are handed on unchanged, failures included, and nothing is cached or locked here.
 */
#pragma once

#include <memory>
#include <utility>

#include "relay/store/relay_store.hpp"

namespace quorvex::relay::testing {

// A store that hands every call to another one; tests override the calls they need to
// watch or to interleave with other work.
class ForwardingRelayStore : public RelayStore {
 public:
  // The pointer must not be null, as the methods use it without a check. Ownership is shared, so a
  // test can keep its own handle and look at the same data without going through the wrapper.
  explicit ForwardingRelayStore(std::shared_ptr<RelayStore> inner) : inner_(std::move(inner)) {}

  Result<AccountRecord> createAccount(const std::string& email, const std::string& displayName,
                                      const std::string& passwordHash, std::int64_t now) override {
    return inner_->createAccount(email, displayName, passwordHash, now);
  }
  // Two levels come back: the Result tells whether the lookup worked, the optional whether there
  // was a match. An override that fakes a missing account returns an empty optional, not a
  // failure.
  Result<std::optional<AccountRecord>> findAccountByEmail(const std::string& email) override {
    return inner_->findAccountByEmail(email);
  }
  Result<std::optional<AccountRecord>> findAccount(const std::string& accountId) override {
    return inner_->findAccount(accountId);
  }
  Result<std::vector<AccountRecord>> listAccounts() override { return inner_->listAccounts(); }
  Result<Done> updatePasswordHash(const std::string& accountId, const std::string& passwordHash) override {
    return inner_->updatePasswordHash(accountId, passwordHash);
  }
  Result<bool> deleteAccount(const std::string& accountId) override { return inner_->deleteAccount(accountId); }

  Result<Done> storeAccessToken(const AccessTokenRecord& token) override { return inner_->storeAccessToken(token); }
  // The time is the caller's and is passed on as given, here and in the other methods that take
  // it, so expiry can be tested without waiting.
  Result<std::optional<TokenHolder>> findAccessToken(const std::string& tokenHash, std::int64_t now) override {
    return inner_->findAccessToken(tokenHash, now);
  }
  Result<bool> bindAccessToken(const std::string& tokenHash, TokenScope scope, const std::string& deviceId) override {
    return inner_->bindAccessToken(tokenHash, scope, deviceId);
  }

  Result<DeviceRecord> registerDevice(const DeviceRecord& device) override { return inner_->registerDevice(device); }
  Result<std::optional<DeviceRecord>> findDevice(const std::string& deviceId) override {
    return inner_->findDevice(deviceId);
  }
  Result<std::vector<DeviceRecord>> listDevices(const std::string& accountId) override {
    return inner_->listDevices(accountId);
  }
  // Calls that the wrapped store makes to its own methods do not come back through this class, so
  // an override sees only what is called on the wrapper.
  Result<bool> deleteDevice(const std::string& accountId, const std::string& deviceId) override {
    return inner_->deleteDevice(accountId, deviceId);
  }

  Result<Done> storePairingCode(const std::string& codeHash, const std::string& accountId,
                                std::int64_t expiresAt) override {
    return inner_->storePairingCode(codeHash, accountId, expiresAt);
  }
  // One call here is one call on the wrapped store. An override can slip other work in before or
  // after the claim, for instance a rival claim of the same code, but not into the middle of it.
  Result<std::optional<std::string>> claimPairingCode(const std::string& codeHash, std::int64_t now) override {
    return inner_->claimPairingCode(codeHash, now);
  }

  Result<Done> createWebSession(const WebSessionRecord& session) override { return inner_->createWebSession(session); }
  Result<std::optional<WebSessionRecord>> findOpenWebSession(const std::string& pollChallenge,
                                                             std::int64_t now) override {
    return inner_->findOpenWebSession(pollChallenge, now);
  }
  Result<bool> completeWebSession(const std::string& pollChallenge, const std::string& accountId,
                                  std::int64_t now) override {
    return inner_->completeWebSession(pollChallenge, accountId, now);
  }
  Result<WebSessionTake> takeWebSession(const std::string& pollChallenge, std::int64_t now) override {
    return inner_->takeWebSession(pollChallenge, now);
  }

  Result<Done> createApprovalRequest(const ApprovalRecord& request, const std::string& shortCodeHash) override {
    return inner_->createApprovalRequest(request, shortCodeHash);
  }
  Result<std::optional<ApprovalRecord>> findApprovalRequest(const std::string& requestId) override {
    return inner_->findApprovalRequest(requestId);
  }
  Result<std::optional<ApprovalRecord>> findPendingByShortCode(const std::string& accountId,
                                                               const std::string& shortCodeHash,
                                                               std::int64_t now) override {
    return inner_->findPendingByShortCode(accountId, shortCodeHash, now);
  }
  // Looking up the request and deciding on it stay together in a single inner call. Building this
  // from findPendingByShortCode and a later update would open a gap between the two that the
  // wrapped store does not have.
  Result<ApprovalOutcome> approveByShortCode(const std::string& accountId, const std::string& shortCodeHash,
                                             const Approver& approver, const ApprovalDecision& decision,
                                             std::int64_t now) override {
    return inner_->approveByShortCode(accountId, shortCodeHash, approver, decision, now);
  }
  Result<std::optional<ApprovalRecord>> consumeGrant(const std::string& grantTokenHash,
                                                     const std::string& viewerDeviceId,
                                                     const std::string& hostDeviceId, std::int64_t now) override {
    return inner_->consumeGrant(grantTokenHash, viewerDeviceId, hostDeviceId, now);
  }

  Result<Done> purgeExpired(std::int64_t now) override { return inner_->purgeExpired(now); }

 private:
  // Private, so derived classes reach the wrapped store by calling the ForwardingRelayStore
  // version of a method.
  std::shared_ptr<RelayStore> inner_;
};

}  // namespace quorvex::relay::testing
