#pragma once
#include "app/command.hpp"

#include <functional>
#include <string>
#include <unordered_map>

namespace korvanta::app {

struct Request {
    std::string cmd;
    json::Node payload;         // in-memory semantics: no positions, last duplicate wins
    bool bytes_payload = false; // the shell carried raw bytes instead of JSON
    std::function<void(Outcome)> respond;
    std::size_t size = 0; // bytes of the request's text, when it came as text
};

class Dispatcher {
public:
    Dispatcher(App &app, CommandTable table);

    /// True when the name is a command (the request is, or will be, answered);
    /// false for any other name: the caller answers "Command {} not found".
    bool invoke_handler(Request req);

    /// Runs a command to completion on the calling thread (tests, tools).
    Outcome call(const std::string &cmd, const json::Node &payload);

    /// Adds a command after construction (the shell's own operations); a name already in the
    /// table throws.
    void add(Command c);

    bool has(const std::string &name) const { return index_.count(name) != 0; }
    std::size_t size() const { return index_.size(); }
    const Command *find(const std::string &name) const;

private:
    Outcome run(const Command &c, const std::string &cmd, const json::Node &payload, bool bytes);

    App &app_;
    CommandTable table_;
    std::unordered_map<std::string, std::size_t> index_;
};

/// Prepares a payload parsed from text for argument reading: positions dropped and
/// duplicate keys collapsed (the last wins), as an in-memory JSON value would be.
json::Node as_value(json::Node n);

/// Reads a request's text as the transports do: as_value of the parsed text, where a large array
/// of arrays of scalars (an import's rows) is one json::Table.
json::Node read_request(std::string_view text);

/// Every command of the application (the shell adds its own operations to the dispatcher).
CommandTable make_command_table();

} // namespace korvanta::app
