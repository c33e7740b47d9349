#pragma once
// Hidden temporary files of ours being written beside a user's file (exports). They are removed
// when the process ends first, and a list kept in the data folder lets the next start remove what
// a killed process left behind.
#include <filesystem>
#include <mutex>
#include <set>
#include <string_view>

namespace korvanta {

/// True for the names our temporary files get: "." + target name + "." + 8 hex digits + ".part".
bool is_our_temp_name(std::string_view file_name);

class PendingFiles {
public:
    /// The one list of the process.
    static PendingFiles &instance();

    /// Keeps the list in `list_file` from now on, after removing the files an earlier run listed
    /// there (only those with our temporary names).
    void keep_list_in(const std::filesystem::path &list_file);
    /// A temporary file that now exists and is being written.
    void add(const std::filesystem::path &p);
    /// The file was renamed into place or removed: no longer ours to clean up.
    void forget(const std::filesystem::path &p);
    /// Removes every file still listed (the process is ending).
    void remove_all();

private:
    void save_locked();

    std::mutex m_;
    std::set<std::filesystem::path> files_;
    std::filesystem::path list_file_;
};

} // namespace korvanta
