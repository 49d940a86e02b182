#pragma once

#include <string>

namespace quorvex::relay {

// "postgresql://user:***@host:port/db", "redis://:***@host:port": a database or bus URL with
// its password hidden, for logs and messages.
std::string redactedUrl(const std::string& url);

}  // namespace quorvex::relay
