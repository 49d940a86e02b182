#pragma once

#include <filesystem>

namespace quorvex::host {

// The user's XDG download folder (or ~/Downloads when none is set) with the "Quorvex" sub-folder.
std::filesystem::path quorvexDownloadFolder();

}  // namespace quorvex::host
