/*
 * Writes a whole file by filling a temporary file beside the target and then renaming it over the
 * target, so the target holds either the old or the new content. UniqueTemporaryPath builds each
 * temporary name from a per-process random tag, the process id and a per-process counter.
 * WriteFileAtomically runs the caller's writer on that name, renames it, and removes the temporary
 * file on any failure.
 */
#include "platform/files/atomic_file.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace platform::files {
namespace {

// Drawn once: two processes with the same id (other hosts or containers sharing the
// folder) still use different names.
const std::string& ProcessTag() {
    // Runs once, at the first call. Eight hex digits plus the terminating NUL fill the 9-char
    // buffer.
    static const std::string tag = [] {
        std::random_device device;
        std::uniform_int_distribution<uint32_t> digits;
        char text[9];
        std::snprintf(text, sizeof text, "%08x", digits(device));
        return std::string(text);
    }();
    return tag;
}

void RemoveQuietly(const std::filesystem::path& path) {
    // The error_code overload never throws, so cleanup cannot replace the exception already being
    // reported.
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

}  // namespace

std::filesystem::path UniqueTemporaryPath(const std::filesystem::path& target) {
    // Relaxed order is enough because only distinct values matter. Example name:
    // "out.pdf.tmp-0a1b2c3d-4242-7".
    static std::atomic<uint64_t> counter{0};
    std::filesystem::path temp = target;
    temp += ".tmp-" + ProcessTag() + "-" + std::to_string(::getpid()) + "-" +
            std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
    return temp;
}

void WriteFileAtomically(const std::filesystem::path& path,
                         const std::function<void(const std::filesystem::path& temp)>& write) {
    const std::filesystem::path temp = UniqueTemporaryPath(path);
    try {
        write(temp);
    } catch (...) {
        RemoveQuietly(temp);
        throw;
    }
    std::error_code ec;
    // The temporary file sits in the target's folder, so the rename stays on one filesystem and
    // replaces an existing target in one step.
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        RemoveQuietly(temp);
        throw std::runtime_error("cannot write " + path.string() + ": " + ec.message());
    }
}

void WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes) {
    WriteFileAtomically(path, [&](const std::filesystem::path& temp) {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) {
            throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(errno));
        }
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Closing before the check makes write and flush failures show up in the stream state.
        out.close();
        if (!out) throw std::runtime_error("cannot write " + path.string());
    });
}

}  // namespace platform::files
