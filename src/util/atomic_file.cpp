#include "util/atomic_file.hpp"

#include "util/os_error.hpp"
#include "util/pending_files.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>
#include <thread>

namespace korvanta {

namespace fs = std::filesystem;

SystemError::SystemError(int code) : Error(os_error_text(code)), code_(code) {}

AtomicFile::AtomicFile(fs::path target, Kind kind, Mode mode) : target_(std::move(target)) {
    struct stat st {};
    const bool existing = ::stat(target_.c_str(), &st) == 0;
    if (existing && kind == Kind::File && S_ISDIR(st.st_mode)) throw SystemError(EISDIR);
    fs::path dir = target_.parent_path();
    if (dir.empty()) dir = ".";
    std::random_device rd;
    int err = 0;
    for (int attempt = 0; attempt < 16; ++attempt) {
        // A short stem keeps the temporary name within the file system's name limit.
        temp_ = dir /
                fmt::format(".{}.{:08x}.part", target_.filename().string().substr(0, 200), static_cast<unsigned>(rd()));
        if (kind == Kind::File) {
            fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode == Mode::Private ? 0600 : 0666);
            err = fd_ < 0 ? errno : 0;
        } else {
            err = ::mkdir(temp_.c_str(), mode == Mode::Private ? 0700 : 0777) == 0 ? 0 : errno;
        }
        if (err != EEXIST) break;
    }
    if (err != 0) throw SystemError(err);
    PendingFiles::instance().add(temp_);
    if (mode == Mode::KeepTarget && existing) (void)::chmod(temp_.c_str(), st.st_mode & 07777);
}

AtomicFile::~AtomicFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) {
        std::error_code ec;
        fs::remove_all(temp_, ec);
    }
    PendingFiles::instance().forget(temp_);
}

void AtomicFile::write(std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd_, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw SystemError(errno);
        }
        data.remove_prefix(static_cast<std::size_t>(n));
        written_ += static_cast<std::uint64_t>(n);
    }
}

void AtomicFile::start_writeback() {
#if defined(__linux__)
    if (fd_ < 0 || written_ == handed_to_disk_) return;
    (void)::sync_file_range(fd_, static_cast<off_t>(handed_to_disk_), static_cast<off_t>(written_ - handed_to_disk_),
                            SYNC_FILE_RANGE_WRITE);
    handed_to_disk_ = written_;
#endif
}

namespace {

// A replaced file's blocks are freed when its last reference goes: inside the rename when nothing
// else holds it, for a large file a good part of a second on some file systems. The regular file
// at the target, opened (without waiting: it may have become a pipe) and held across the rename,
// is let go on a thread of its own and freed after the caller has moved on. A small file is freed
// in no time and is not held.
constexpr off_t kHeldAcrossRename = 8 * 1024 * 1024;

int hold_replaced_file(const fs::path &target) {
    const int fd = ::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < kHeldAcrossRename) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void let_go_later(int fd) {
    try {
        std::thread([fd] { ::close(fd); }).detach();
    } catch (const std::system_error &) {
        ::close(fd);
    }
}

} // namespace

void AtomicFile::commit() {
    if (fd_ >= 0) {
        if (::fsync(fd_) != 0) throw SystemError(errno);
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) throw SystemError(errno);
    }
    const int replaced = hold_replaced_file(target_);
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        const int err = errno;
        if (replaced >= 0) ::close(replaced);
        throw SystemError(err);
    }
    if (replaced >= 0) let_go_later(replaced);
    committed_ = true;
}

void write_file_atomic(const fs::path &target, std::string_view data) {
    AtomicFile f(target);
    f.write(data);
    f.commit();
}

} // namespace korvanta
