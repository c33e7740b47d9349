/*
 * Reads and writes whole files in binary mode, so line endings are not translated; a file that
 * cannot be opened reads as "".
 */
#include "support/files.hpp"

#include <fstream>
#include <sstream>

namespace korvanta::test {

std::string read_file(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const std::filesystem::path &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace korvanta::test
