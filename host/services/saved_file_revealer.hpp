#pragma once

#include <filesystem>

namespace quorvex::host {

// Shows a received file to the host's user in the file manager.
class SavedFileRevealer {
 public:
  virtual ~SavedFileRevealer() = default;
  virtual void reveal(const std::filesystem::path& savedFile) = 0;
};

}  // namespace quorvex::host
