#pragma once
// The one writer that replaces a file whole. Everything goes to a hidden temporary file beside
// the target (".{name}.{8 hex digits}.part"), which is flushed to disk and renamed over the
// target only once complete: a failure or a crash never leaves half a file at the path, and
// whatever was there stays until the rename. The temporary file is listed with PendingFiles, so
// one that a killed process left is removed at the next start.
#include "util/error.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace korvanta {

/// A failed system call: the errno value, and os_error_text of it as the message.
class SystemError : public Error {
public:
    explicit SystemError(int code);
    int code() const { return code_; }

private:
    int code_;
};

class AtomicFile {
public:
    enum class Kind { File, Directory };
    /// KeepTarget: an existing target's permission bits, else 0666 less the umask.
    /// Private: 0600 (a file) or 0700 (a directory), readable by the owner alone.
    enum class Mode { KeepTarget, Private };

    /// Creates the temporary file (or empty directory). A target that is a directory where a
    /// file is written fails with EISDIR. Throws SystemError.
    explicit AtomicFile(std::filesystem::path target, Kind kind = Kind::File, Mode mode = Mode::KeepTarget);
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;
    /// Removes the temporary file unless committed.
    ~AtomicFile();

    const std::filesystem::path &target() const { return target_; }
    /// Where the content goes until commit (a program may be told to write there).
    const std::filesystem::path &temp_path() const { return temp_; }
    /// The open temporary file (Kind::File), -1 after commit.
    int fd() const { return fd_; }

    /// Appends to the temporary file; throws SystemError.
    void write(std::string_view data);
    /// Asks the kernel to start putting what was written since the last call on the disk, without
    /// waiting for it: a large file then reaches the disk while it is written, and commit's flush
    /// has only the end left to wait for. A hint only: a failure shows at commit.
    void start_writeback();
    /// Flushes the file to disk, closes it and renames it over the target; a large file it
    /// replaces is freed afterwards, off the caller's path. Throws SystemError.
    void commit();

private:
    std::filesystem::path target_;
    std::filesystem::path temp_;
    int fd_ = -1;
    bool committed_ = false;
    std::uint64_t written_ = 0, handed_to_disk_ = 0; // bytes of the temporary file
};

/// Writes `data` as the whole new content of `target` through an AtomicFile.
void write_file_atomic(const std::filesystem::path &target, std::string_view data);

} // namespace korvanta
