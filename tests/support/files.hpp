#pragma once
// Whole files as bytes, for tests that write a file and compare what lands on disk.
#include <filesystem>
#include <string>

namespace korvanta::test {

/// A whole file's bytes ("" when it cannot be read).
std::string read_file(const std::filesystem::path &path);

/// Replaces the file with exactly `text`.
void write_file(const std::filesystem::path &path, const std::string &text);

} // namespace korvanta::test
