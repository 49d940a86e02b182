/*
 * Works out where the SQLite database and its secret file live when no path is given.
 */
#include "relay/relay_settings.hpp"

#include <cstdlib>

namespace quorvex::relay {

std::filesystem::path defaultDatabasePath() {
  if (const char* dataHome = std::getenv("XDG_DATA_HOME"); dataHome != nullptr && *dataHome != '\0') {
    return std::filesystem::path(dataHome) / "quorvex-relay" / "relay.db";
  }
  const char* home = std::getenv("HOME");
  // Without HOME the path falls under the working directory; an empty variable counts as unset.
  const std::filesystem::path base = (home != nullptr && *home != '\0') ? home : ".";
  return base / ".local" / "share" / "quorvex-relay" / "relay.db";
}

std::filesystem::path defaultSecretPath(const std::filesystem::path& databasePath) {
  return databasePath.parent_path() / "relay-secret";
}

}  // namespace quorvex::relay
