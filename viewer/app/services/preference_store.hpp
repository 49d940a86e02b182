#pragma once

#include <map>
#include <optional>
#include <string>

namespace quorvex::viewer {

// The per-user key/value store of plain texts: non-secret settings, and the place older
// builds left secrets in before they moved into the sealed vault.
class PreferenceStore {
 public:
  virtual ~PreferenceStore() = default;
  virtual std::optional<std::string> read(const std::string& key) const = 0;
  virtual void write(const std::string& key, const std::string& value) = 0;
  virtual void remove(const std::string& key) = 0;
};

// Held in memory only.
class MemoryPreferenceStore final : public PreferenceStore {
 public:
  std::optional<std::string> read(const std::string& key) const override {
    auto found = values_.find(key);
    if (found == values_.end()) return std::nullopt;
    return found->second;
  }
  void write(const std::string& key, const std::string& value) override { values_[key] = value; }
  void remove(const std::string& key) override { values_.erase(key); }

 private:
  std::map<std::string, std::string> values_;
};

}  // namespace quorvex::viewer
