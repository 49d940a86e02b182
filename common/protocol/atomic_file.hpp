#pragma once

#include <filesystem>
#include <optional>
#include <sys/types.h>

#include "bytes.hpp"

namespace quorvex {

// Replaces the whole file: writes a private temporary file beside it, flushes it to disk
// and renames it over the target, so readers see the old file or the new one, never half.
// The file gets `mode` before any byte is written. False when any step fails; the old
// file is then untouched.
bool writeFileAtomically(const std::filesystem::path& path, const Bytes& content, mode_t mode = 0600);

// The whole file, or nothing when it cannot be read.
std::optional<Bytes> readWholeFile(const std::filesystem::path& path);

// Creates the directory with its parents and sets it to `mode`; failures are ignored.
void ensurePrivateDirectory(const std::filesystem::path& directory, mode_t mode = 0700);

}  // namespace quorvex
