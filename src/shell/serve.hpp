#pragma once
// `korvanta --serve`: the frontend and its IPC over HTTP on 127.0.0.1 for a browser tab.
#include "app/app.hpp"
#include "app/dispatcher.hpp"

#include <boost/asio/io_context.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace korvanta::shell {

/// 32 random bytes as hex, new for every run.
std::string random_token();

class ServeHost {
public:
    struct Options {
        std::uint16_t port = 0; // 0: any free port
        std::string token;      // empty: a fresh random one
    };

    /// `ui` is the event loop that runs every request (synchronous commands run there).
    ServeHost(app::App &app, app::Dispatcher &dispatcher, boost::asio::io_context &ui, Options options);
    ~ServeHost();
    ServeHost(const ServeHost &) = delete;
    ServeHost &operator=(const ServeHost &) = delete;

    /// Binds 127.0.0.1 and starts the network thread; throws with the reason.
    void start();
    /// Closes the listener and every connection and joins the network thread.
    void stop();

    std::uint16_t port() const;
    const std::string &token() const;
    /// http://127.0.0.1:PORT/#token=TOKEN
    std::string url() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace korvanta::shell
