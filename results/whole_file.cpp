/*
 * Writes to a ".part" file next to the real target and renames it over the target only after a
 * successful close, so the target changes in one step. Devices and pipes skip the rename and are
 * written in place.
 */
#include "results/whole_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <locale>
#include <ostream>

namespace quorvane {

bool write_whole_file(const std::filesystem::path& file, const std::function<void(std::ostream&)>& write,
                      std::string& error) {
    namespace fs = std::filesystem;
    const auto failed = [&](const std::string& reason) {
        error = "cannot write \"" + file.string() + "\": " + reason;
        return false;
    };
    std::error_code ec;
    const fs::file_status status = fs::status(file, ec);
    // Renaming a temporary file over a device or a pipe would replace it.
    const bool special = fs::exists(status) && !fs::is_regular_file(status);
    // A link is followed to the file it names, which may not exist yet.
    fs::path target = file;
    // The limit of 40 hops ends a cycle of links. A relative link is read from its own directory:
    // /a/l pointing to b/f gives /a/b/f.
    for (int hops = 0; !special && hops < 40 && fs::is_symlink(fs::symlink_status(target, ec)); ++hops) {
        const fs::path next = fs::read_symlink(target, ec);
        if (ec) break;
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    const fs::path written = special ? target : fs::path(target.string() + ".part");
    // Uses its own error code so that the rename's error in ec survives for the message. A device
    // is never removed.
    const auto discard = [&] {
        std::error_code ignored;
        if (!special) fs::remove(written, ignored);
    };
    {
        errno = 0;
        std::ofstream out(written, std::ios::binary | std::ios::trunc);
        if (!out.is_open()) return failed(errno ? std::strerror(errno) : "it cannot be opened for writing");
        out.imbue(std::locale::classic());
        try {
            write(out);
        } catch (...) {
            out.close();
            discard();
            throw;
        }
        // Buffered bytes may reach the disk only at close, so success is judged after it. Clearing
        // errno first keeps an older error out of the reason.
        errno = 0;
        out.close();
        if (!out) {
            const std::string reason = errno ? std::strerror(errno) : "write error";
            discard();
            return failed(reason);
        }
    }
    if (special) return true;
    if (fs::exists(status)) fs::permissions(written, status.permissions(), ec);  // best effort
    fs::rename(written, target, ec);
    if (ec) {
        discard();
        return failed(ec.message());
    }
    return true;
}

bool write_whole_file(const std::filesystem::path& file, std::string_view bytes, std::string& error) {
    return write_whole_file(
        file, [bytes](std::ostream& out) { out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())); },
        error);
}

}  // namespace quorvane
