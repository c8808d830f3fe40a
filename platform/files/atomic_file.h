#pragma once
// Whole-file writes that readers and other writers never see half done: the new content goes
// to a temporary file beside the target, which is then renamed over it. Every write has a
// temporary name of its own (process, per-process counter and a random tag drawn once per
// process), so threads and processes writing the same file at once never touch each other's
// temporary file; the last rename wins and each writer succeeds.
#include <filesystem>
#include <functional>
#include <string_view>

namespace platform::files {

// A name beside `target` ("<target>.tmp-<tag>-<pid>-<n>") that no other write uses.
std::filesystem::path UniqueTemporaryPath(const std::filesystem::path& target);

// `write` creates and fills the temporary file it is given; it is then renamed over `path`.
// When `write` throws or the rename fails the temporary file is removed and the target is
// left as it was; a failed rename throws std::runtime_error ("cannot write <path>: <why>").
void WriteFileAtomically(const std::filesystem::path& path,
                         const std::function<void(const std::filesystem::path& temp)>& write);

// The same with the bytes as the new content.
void WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace platform::files
