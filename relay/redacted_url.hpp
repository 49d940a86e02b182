#pragma once

#include <ostream>
#include <streambuf>
#include <string>

namespace quorvex::relay {

// "postgresql://user:***@host:port/db", "redis://:***@host:port": a database or bus URL with
// its password hidden, for logs and messages.
std::string redactedUrl(const std::string& url);

}  // namespace quorvex::relay

namespace quorvex::relay {

// The relay keeps the passwords of the URLs it was given (database, bus) out of everything
// it prints, whatever prints them: its own messages, libpq's and hiredis' error texts, which
// may quote the URL or a piece of it. `hideInOutput` adds a URL's password (as written and
// percent-decoded) and the URL itself; `withSecretsHidden` masks each in a text. Thread-safe.
void hideInOutput(const std::string& url);
std::string withSecretsHidden(std::string text);

// Writes to `target` line by line, each line with the secrets masked.
class SecretHidingBuffer : public std::streambuf {
 public:
  explicit SecretHidingBuffer(std::ostream& target) : target_(target) {}
  ~SecretHidingBuffer() override { sync(); }

 protected:
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  std::ostream& target_;
  std::string line_;
};

}  // namespace quorvex::relay
