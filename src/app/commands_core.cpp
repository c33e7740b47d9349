/*
 * Registers one synchronous command that puts the caller's name into a fixed greeting, using no
 * shared state.
 */
#include "app/command_groups.hpp"

namespace korvanta::app {

namespace {
std::string greet(const std::string &name) {
    return fmt::format("Hello, {}! You've been greeted from Korvanta!", name);
}
} // namespace

void add_core_commands(CommandTable &t) {
    t.push_back(sync("greet", greet, arg<std::string>("name")));
}

} // namespace korvanta::app
