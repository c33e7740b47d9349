// Process entry: `korvanta` opens the window; `korvanta --serve [--port N]` serves the same
// frontend and IPC on 127.0.0.1 for a browser.
#include "app/app.hpp"
#include "shell/serve_main.hpp"
#include "shell/window.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include <stdlib.h>

extern char **environ;

namespace {
void usage(FILE *to) {
    std::fprintf(to, "usage: korvanta [--serve [--port N]] [--version]\n");
}
// libpq fills every setting we leave unset from PG* variables (PGHOSTADDR, PGSERVICE,
// PGOPTIONS...), which could send a connection elsewhere; drop them before any thread starts.
// Client programs get their password explicitly.
void drop_libpq_environment() {
    std::vector<std::string> names;
    for (char **e = environ; e && *e; ++e) {
        std::string entry(*e);
        if (entry.rfind("PG", 0) == 0) names.push_back(entry.substr(0, entry.find('=')));
    }
    for (const auto &n : names)
        unsetenv(n.c_str());
}
} // namespace

int main(int argc, char **argv) {
    drop_libpq_environment();
    try {
        bool serve = false;
        long port = 0;
        for (int i = 1; i < argc; ++i) {
            std::string a = argv[i];
            if (a == "--serve") {
                serve = true;
            } else if (a == "--port" && i + 1 < argc) {
                char *end = nullptr;
                port = std::strtol(argv[++i], &end, 10);
                if (!end || *end || port < 0 || port > 65535) {
                    std::fprintf(stderr, "korvanta: invalid port %s\n", argv[i]);
                    return 2;
                }
            } else if (a == "--version") {
                std::printf("%s %s\n", korvanta::app::kProductName, korvanta::app::kVersion);
                return 0;
            } else if (a == "--help" || a == "-h") {
                usage(stdout);
                return 0;
            } else {
                usage(stderr);
                return 2;
            }
        }
        if (serve) return korvanta::shell::run_serve(static_cast<std::uint16_t>(port));
        return korvanta::shell::run_window(argc, argv);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "korvanta: fatal error: %s\n", e.what());
        return 101;
    }
}
