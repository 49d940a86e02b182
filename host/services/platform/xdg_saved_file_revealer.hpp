#pragma once

#include "host/services/saved_file_revealer.hpp"

namespace quorvex::host {

// Opens the folder that holds the saved file with xdg-open. Only the folder is ever opened:
// opening the received file itself would run whatever program its name asks for.
class XdgSavedFileRevealer final : public SavedFileRevealer {
 public:
  void reveal(const std::filesystem::path& savedFile) override;
};

}  // namespace quorvex::host
