#pragma once
// The desktop window: GTK 3 + WebKitGTK 4.1, the frontend from the korvanta:// scheme.

namespace korvanta::shell {

/// Runs the window until it is closed; returns the process exit code.
int run_window(int argc, char **argv);

} // namespace korvanta::shell
