#pragma once
// Writing a file whole or not at all: every file the program writes (result
// files, JSON records, pictures and figures) goes through here, so that a full
// disk or a failed write never leaves a half-written file in place of a good one.

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

namespace quorvane {

/// Writes `file` with what `write` puts into the stream (binary, C locale).
/// A regular file, or a new one, is written beside itself as "<name>.part" and
/// renamed into place once every byte is out, keeping an existing file's
/// permissions; a symbolic link is followed, not replaced. A device or pipe
/// (/dev/null, /dev/stdout, a FIFO) is written to directly, since a rename
/// would replace it. On failure nothing is left behind, an existing file stays
/// as it was, and the result is false with `error` set to a sentence naming the
/// file and the reason. An exception thrown by `write` removes the partial file
/// and propagates.
bool write_whole_file(const std::filesystem::path& file, const std::function<void(std::ostream&)>& write,
                      std::string& error);
/// The same for bytes already in memory.
bool write_whole_file(const std::filesystem::path& file, std::string_view bytes, std::string& error);

}  // namespace quorvane
