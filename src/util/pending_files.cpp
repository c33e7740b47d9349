#include "util/pending_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace korvanta {

namespace fs = std::filesystem;

bool is_our_temp_name(std::string_view name) {
    constexpr std::string_view kSuffix = ".part";
    // ".", at least one character of the target's name, ".", 8 hex digits, ".part"
    if (name.size() < 1 + 1 + 1 + 8 + kSuffix.size() || name.front() != '.') return false;
    if (name.substr(name.size() - kSuffix.size()) != kSuffix) return false;
    std::string_view rest = name.substr(0, name.size() - kSuffix.size());
    std::string_view hex = rest.substr(rest.size() - 8);
    for (char c : hex)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return rest[rest.size() - 9] == '.';
}

PendingFiles &PendingFiles::instance() {
    static PendingFiles p;
    return p;
}

void PendingFiles::keep_list_in(const fs::path &list_file) {
    std::lock_guard lk(m_);
    list_file_ = list_file;
    std::ifstream in(list_file_);
    std::string line;
    while (std::getline(in, line)) {
        fs::path p(line);
        // Only an absolute path with our own temporary name is ever removed.
        if (p.is_absolute() && is_our_temp_name(p.filename().string())) {
            std::error_code ec;
            fs::remove_all(p, ec); // a dump directory too
        }
    }
    save_locked();
}

void PendingFiles::add(const fs::path &p) {
    std::lock_guard lk(m_);
    files_.insert(p);
    save_locked();
}

void PendingFiles::forget(const fs::path &p) {
    std::lock_guard lk(m_);
    if (files_.erase(p)) save_locked();
}

void PendingFiles::remove_all() {
    std::lock_guard lk(m_);
    std::error_code ec;
    for (const auto &p : files_)
        fs::remove_all(p, ec);
    files_.clear();
    save_locked();
}

void PendingFiles::save_locked() {
    if (list_file_.empty()) return;
    if (files_.empty()) {
        ::unlink(list_file_.c_str());
        return;
    }
    // Written beside and renamed, so a crash never leaves half a list. Not through AtomicFile,
    // which lists its own temporary files here.
    fs::path tmp = list_file_;
    tmp += ".new";
    {
        std::ofstream out(tmp, std::ios::trunc);
        for (const auto &p : files_)
            out << p.string() << '\n';
        if (!out) return;
    }
    ::rename(tmp.c_str(), list_file_.c_str());
}

} // namespace korvanta
