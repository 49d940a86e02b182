#pragma once

#include <map>
#include <optional>
#include <string>

#include "common/protocol/result.hpp"

namespace quorvex::viewer {

// Where the viewer's secrets rest. An empty value reads as absent.
class SecretStore {
 public:
  virtual ~SecretStore() = default;
  virtual std::optional<std::string> read(const std::string& key) = 0;
  virtual Result<Done> write(const std::string& key, const std::string& value) = 0;
  virtual Result<Done> remove(const std::string& key) = 0;
};

// Secrets held in memory for the life of the process; what test runs use.
class MemorySecretStore final : public SecretStore {
 public:
  std::optional<std::string> read(const std::string& key) override {
    auto found = values_.find(key);
    if (found == values_.end() || found->second.empty()) return std::nullopt;
    return found->second;
  }
  Result<Done> write(const std::string& key, const std::string& value) override {
    values_[key] = value;
    return Done{};
  }
  Result<Done> remove(const std::string& key) override {
    values_.erase(key);
    return Done{};
  }

 private:
  std::map<std::string, std::string> values_;
};

}  // namespace quorvex::viewer
