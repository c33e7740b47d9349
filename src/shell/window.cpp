/*
 * Puts the page in a GTK window and carries traffic between it and the C++ backend. A page message
 * enters at on_message, passes through the bridge to a command, and the answer returns through
 * post_to_ui, because GTK and WebKit calls belong on the thread that runs the main loop; events
 * sent by emit_to_page take the same queue. The C callbacks find the window, view, app and bridge
 * in the shared g_shell, so run_window fills it before gtk_main starts. The smoke and benchmark
 * timers poll that same page and end the run themselves.
 */
#include "shell/window.hpp"

#include "app/app.hpp"
#include "app/dispatcher.hpp"
#include "shell/assets.hpp"
#include "shell/bridge.hpp"
#include "shell/executor.hpp"
#include "shell/secret_store.hpp"
#include "util/json.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include "util/job_threads.hpp"
#include <fmt/format.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace korvanta::shell {

namespace {

constexpr const char *kScheme = "korvanta";
constexpr const char *kOrigin = "korvanta://app";
constexpr const char *kEntry = "korvanta://app/index.html";

/// Runs `fn` on the GTK thread (from any thread).
void post_to_ui(std::function<void()> fn) {
    // GLib carries one plain pointer, so the function moves to the heap. The destroy notifier in
    // the last argument frees it when the source goes away, which also covers a source that is
    // removed without having run.
    auto *f = new std::function<void()>(std::move(fn));
    // Sources of equal priority are dispatched in the order they were added, so callbacks posted
    // here run first in, first out. smoke_bridge_ready depends on that order.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
            // An exception must not unwind through GLib's C frames, so it is logged here and the
            // main loop goes on.
            try {
                (*static_cast<std::function<void()> *>(p))();
            } catch (const std::exception &e) {
                std::fprintf(stderr, "korvanta: %s\n", e.what());
            }
            return G_SOURCE_REMOVE;
        },
        f, [](gpointer p) { delete static_cast<std::function<void()> *>(p); });
}

// Gives the backend four places to run work. The cancel lane has threads of its own, so a cancel
// request can still start while every thread of pool_ is blocked in a long call; sending it to
// pool_ would make it wait behind the work it is meant to stop.
class GlibExecutor : public app::Executor {
public:
    GlibExecutor() : pool_(kPoolThreads), cancel_lane_(app::kCancelLaneThreads) {}
    void run_on_ui(std::function<void()> fn) override { post_to_ui(std::move(fn)); }
    void run_on_pool(std::function<void()> fn) override { boost::asio::post(pool_, std::move(fn)); }
    void run_on_own_thread(std::function<void()> fn) override { jobs_.start(std::move(fn)); }
    void run_on_cancel_lane(std::function<void()> fn) override { boost::asio::post(cancel_lane_, std::move(fn)); }

private:
    boost::asio::thread_pool pool_;
    boost::asio::thread_pool cancel_lane_;
    JobThreads jobs_;
};

bool is_our_page(const char *uri) {
    return uri && std::strncmp(uri, kOrigin, std::strlen(kOrigin)) == 0 && uri[std::strlen(kOrigin)] == '/';
}

struct Shell;

// Answers the bridge's requests for dialogs and window changes with direct GTK calls, so its
// methods must run on the UI thread. Both dialogs are asynchronous: the method returns once the
// dialog is shown, and `done` delivers the answer later. The window and view are read from the
// shell at call time, which lets run_window construct this object before either exists.
class GtkPlatform : public Platform {
public:
    explicit GtkPlatform(Shell &s) : shell_(s) {}
    void pick(const PickRequest &req, std::optional<std::vector<std::string>> typed,
              std::function<void(std::optional<std::vector<std::string>>)> done) override;
    void message(const std::string &title, const std::string &text, const std::string &kind,
                 std::function<void()> done) override;
    void set_title(const std::string &title) override;
    void set_theme(const std::optional<std::string> &theme) override;
    void set_background_color(const Rgba &c) override;

private:
    Shell &shell_;
};

struct Shell {
    GtkWidget *window = nullptr;
    WebKitWebView *view = nullptr;
    // Not owned: run_window points this and `bridge` at its static objects. Both are null until
    // then.
    app::App *app = nullptr;
    Bridge *bridge = nullptr;
    // The desktop's preference as read at start-up. set_theme overwrites the GTK setting it came
    // from, so this copy is what a return to "no theme" restores.
    gboolean system_prefers_dark = FALSE;
    // Smoke-test hook: screenshot once the page has answered a command, then quit.
    std::string smoke_png;
    // In microseconds of the monotonic clock, so a change of the wall clock cannot move it. The
    // start-up benchmark uses it as well.
    gint64 smoke_deadline = 0;
    // True while a probe of the page is under way. It is cleared when a probe comes back empty and
    // stays set after a hit, so the bridge probe is started once.
    bool smoke_busy = false;
};

Shell g_shell;

void GtkPlatform::pick(const PickRequest &req, std::optional<std::vector<std::string>>,
                       std::function<void(std::optional<std::vector<std::string>>)> done) {
    // Save is tested first: a request with both `save` and `directory` set opens a save chooser.
    // The fallback title below follows the same order.
    GtkFileChooserAction action = req.save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                  : req.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                  : GTK_FILE_CHOOSER_ACTION_OPEN;
    std::string title = !req.title.empty() ? req.title
                        : req.save         ? "Save File"
                        : req.directory    ? "Open Folder"
                                           : "Open File";
    GtkFileChooserNative *chooser = gtk_file_chooser_native_new(title.c_str(), GTK_WINDOW(shell_.window), action,
                                                                req.save ? "_Save" : "_Open", "_Cancel");
    GtkFileChooser *fc = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_select_multiple(fc, req.multiple);
    if (req.save) gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
    for (const auto &f : req.filters) {
        GtkFileFilter *filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.name.c_str());
        // "csv" becomes the pattern "*.csv". A lone "*" is kept as it is, because "*.*" would
        // leave out names without a dot.
        for (const auto &ext : f.extensions)
            gtk_file_filter_add_pattern(filter, (ext == "*" ? "*" : "*." + ext).c_str());
        gtk_file_chooser_add_filter(fc, filter);
    }
    // An existing folder is opened directly. Anything else is read as a file path: for a save with
    // "/tmp/out.csv" the chooser starts in "/tmp" with "out.csv" filled in, while an open request
    // takes just the folder. The error_code overloads report an unreadable path as "not a
    // directory" instead of throwing.
    if (req.default_path) {
        std::filesystem::path p(*req.default_path);
        std::error_code ec;
        if (std::filesystem::is_directory(p, ec)) {
            gtk_file_chooser_set_current_folder(fc, p.c_str());
        } else {
            if (p.has_parent_path() && std::filesystem::is_directory(p.parent_path(), ec))
                gtk_file_chooser_set_current_folder(fc, p.parent_path().c_str());
            if (req.save && p.has_filename()) gtk_file_chooser_set_current_name(fc, p.filename().c_str());
        }
    }
    // The dialog outlives this call, so the callback moves to the heap. The response handler runs
    // it, then frees it and drops the chooser's reference.
    auto *cb = new std::function<void(std::optional<std::vector<std::string>>)>(std::move(done));
    g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog *d, gint response, gpointer data) {
                         auto *done = static_cast<std::function<void(std::optional<std::vector<std::string>>)> *>(data);
                         // Stays nullopt when the user cancels, which the caller can tell apart
                         // from a list of paths.
                         std::optional<std::vector<std::string>> paths;
                         if (response == GTK_RESPONSE_ACCEPT) {
                             paths.emplace();
                             GSList *files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
                             // The caller owns both the list and its strings: each name is freed
                             // once copied, and the list cells are freed after the loop.
                             for (GSList *l = files; l; l = l->next) {
                                 paths->push_back(static_cast<char *>(l->data));
                                 g_free(l->data);
                             }
                             g_slist_free(files);
                         }
                         (*done)(std::move(paths));
                         delete done;
                         g_object_unref(d);
                     }),
                     cb);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void GtkPlatform::message(const std::string &title, const std::string &text, const std::string &kind,
                          std::function<void()> done) {
    GtkMessageType type = kind == "error"     ? GTK_MESSAGE_ERROR
                          : kind == "warning" ? GTK_MESSAGE_WARNING
                                              : GTK_MESSAGE_INFO;
    // The text goes in through "%s" so that a percent sign in it is not read as a format
    // directive.
    GtkWidget *dlg =
        gtk_message_dialog_new(GTK_WINDOW(shell_.window), GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dlg), title.c_str());
    auto *cb = new std::function<void()>(std::move(done));
    // The response id is ignored: OK and closing the dialog both count as acknowledged and lead to
    // `done`. The dialog is destroyed first, so it is gone by the time the callback runs.
    g_signal_connect(dlg, "response", G_CALLBACK(+[](GtkDialog *d, gint, gpointer data) {
                         auto *done = static_cast<std::function<void()> *>(data);
                         gtk_widget_destroy(GTK_WIDGET(d));
                         (*done)();
                         delete done;
                     }),
                     cb);
    gtk_widget_show(dlg);
}

void GtkPlatform::set_title(const std::string &title) {
    gtk_window_set_title(GTK_WINDOW(shell_.window), title.c_str());
}

void GtkPlatform::set_theme(const std::optional<std::string> &theme) {
    // Any theme name other than "dark" selects the light variant; no theme at all falls back to
    // the preference saved at start-up.
    gboolean dark = theme ? (*theme == "dark") : shell_.system_prefers_dark;
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
}

void GtkPlatform::set_background_color(const Rgba &c) {
    // GDK wants channels from 0 to 1, so 255 becomes 1.0 and 51 becomes 0.2.
    GdkRGBA rgba{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
    webkit_web_view_set_background_color(shell_.view, &rgba);
}

void send_file(WebKitURISchemeRequest *req, const Asset &asset) {
    // The body is served without copying it. A heap-held shared_ptr keeps the string alive until
    // WebKit has finished with the bytes, which can be after on_scheme has returned and its Asset
    // is gone; the free function then deletes that shared_ptr.
    GBytes *bytes = g_bytes_new_with_free_func(
        asset.body->data(), asset.body->size(),
        [](gpointer p) { delete static_cast<std::shared_ptr<const std::string> *>(p); },
        new std::shared_ptr<const std::string>(asset.body));
    GInputStream *stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse *resp = webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset.body->size()));
    std::string type(asset.content_type);
    webkit_uri_scheme_response_set_status(resp, 200, nullptr);
    webkit_uri_scheme_response_set_content_type(resp, type.c_str());
    SoupMessageHeaders *h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(h, "Content-Type", type.c_str()); // else fetch() sees none
    soup_message_headers_append(h, "Cache-Control", "no-store");
    soup_message_headers_append(h, "Content-Security-Policy", content_security_policy("'self'").c_str());
    soup_message_headers_append(h, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(resp, h); // takes h
    webkit_uri_scheme_request_finish_with_response(req, resp);
    // The request and the stream hold the references they need, so the ones created here are
    // dropped. The headers are not among them, since the response took them over.
    g_object_unref(resp);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// Finishes each request exactly once, with a file or with an error, since an unfinished one would
// leave the page waiting. A foreign address, an asset that is not there and a loader exception all
// end as "not found"; the exception is also logged.
void on_scheme(WebKitURISchemeRequest *req, gpointer) {
    const char *uri = webkit_uri_scheme_request_get_uri(req);
    std::optional<Asset> asset;
    if (is_our_page(uri)) {
        try {
            asset = load_asset(url_path(webkit_uri_scheme_request_get_path(req)));
        } catch (const std::exception &e) {
            std::fprintf(stderr, "korvanta: %s\n", e.what());
        }
    }
    if (!asset) {
        GError *err = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", uri ? uri : "");
        webkit_uri_scheme_request_finish_error(req, err);
        g_error_free(err);
        return;
    }
    send_file(req, *asset);
}

// Returns TRUE on every path, which tells WebKit that this handler takes care of the reply, either
// at once for a refusal or later through `answer`.
gboolean on_message(WebKitUserContentManager *, JSCValue *value, WebKitScriptMessageReply *reply, gpointer) {
    // Only our own page may talk to the backend; navigation elsewhere is refused anyway.
    if (!is_our_page(webkit_web_view_get_uri(g_shell.view))) {
        webkit_script_message_reply_return_error_message(reply, "IPC is only available to the Korvanta page");
        return TRUE;
    }
    // The result is null for a value JSON cannot express, such as undefined. It is then parsed as
    // empty text, and the text is freed on both the success and the failure path.
    char *text = jsc_value_to_json(value, 0);
    IpcRequest request;
    try {
        request = parse_ipc_request(text ? text : "");
    } catch (const std::exception &e) {
        g_free(text);
        webkit_script_message_reply_return_error_message(reply, e.what());
        return TRUE;
    }
    g_free(text);
    // The command may finish long after this handler returns, so the reply and the script context
    // are kept alive by extra references. The posted lambda in `answer` releases them, so `answer`
    // must be called exactly once: no call leaks them, and a second one releases them again.
    webkit_script_message_reply_ref(reply);
    JSCContext *ctx = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
    // May be called from any thread: it touches no WebKit object itself and leaves that to the
    // lambda it posts to the UI thread.
    Reply answer = [reply, ctx](app::Outcome out) {
        post_to_ui([reply, ctx, out = std::move(out)] {
            if (out.ok) {
                // A string that the page parses: far cheaper than building a JS value from JSON.
                std::string json = out.value_text();
                JSCValue *v = jsc_value_new_string(ctx, json.c_str());
                webkit_script_message_reply_return_value(reply, v);
                g_object_unref(v);
            } else {
                webkit_script_message_reply_return_error_message(reply, out.error.c_str());
            }
            webkit_script_message_reply_unref(reply);
            g_object_unref(ctx);
        });
    };
    // A command that throws instead of answering still gets a reply, as a failure along the same
    // route. `answer` is passed without a move so that it remains usable in the handler below.
    try {
        g_shell.bridge->handle(std::move(request.cmd), std::move(request.args), answer, request.size);
    } catch (const std::exception &e) {
        answer(app::Outcome::failure(e.what()));
    }
    return TRUE;
}

void open_externally(const char *uri) {
    if (!uri || !opener_url_allowed(uri)) return;
    try {
        spawn_detached({"xdg-open", uri});
    } catch (const std::exception &e) {
        std::fprintf(stderr, "korvanta: %s\n", e.what());
    }
}

gboolean on_decide_policy(WebKitWebView *, WebKitPolicyDecision *decision, WebKitPolicyDecisionType type, gpointer) {
    // FALSE leaves responses to WebKit's default handling. It also has to come before the cast
    // below, which fits just the two navigation kinds of decision.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto *nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction *action = webkit_navigation_policy_decision_get_navigation_action(nav);
    const char *uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const bool clicked = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    // Frames the page makes itself (about:blank, srcdoc) share our origin; everything else is foreign.
    const bool own_blank = uri && (std::strcmp(uri, "about:blank") == 0 || std::strcmp(uri, "about:srcdoc") == 0);
    // A followed link to a foreign page is ignored here and offered to the system; a script
    // redirect to the same address is simply ignored. A new-window request goes to open_externally
    // whatever its address, even for our own page.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && (is_our_page(uri) || (own_blank && !clicked))) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    // Another origin never opens inside the window; a link the user followed goes to the system.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || clicked) open_externally(uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void emit_to_page(const std::string &event, const Json &payload) {
    // Events can be emitted from several threads at once, so the counter is atomic and no two
    // frames share an id. Numbering starts at 1.
    static std::atomic<std::uint64_t> next_id{1};
    Json frame = Json::object();
    frame["event"] = event;
    frame["id"] = next_id++;
    frame["payload"] = payload;
    // The frame travels as a JS string literal (ASCII-only JSON text) that the page parses.
    std::string literal = Json(dump_json(frame)).dump(-1, ' ', true, Json::error_handler_t::replace);
    // The check in front drops an event when the page has not installed its receiver yet, instead
    // of raising a script error. The literal is JSON encoded twice: the frame {"id":1} arrives as
    // the string "{\"id\":1}".
    std::string script = "window.__korvantaEvent && window.__korvantaEvent(" + literal + ")";
    post_to_ui([script = std::move(script)] {
        webkit_web_view_evaluate_javascript(g_shell.view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                            nullptr);
    });
}

// Leaves from inside a callback without returning to gtk_main, so it raises both exit events
// itself. std::_Exit does not flush stdio, hence the two explicit flushes before it.
[[noreturn]] void quit_process(int code) {
    if (g_shell.app) {
        app::on_run_event(*g_shell.app, app::RunEvent::ExitRequested);
        app::on_run_event(*g_shell.app, app::RunEvent::Exit);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    // Pool threads may be blocked inside database calls; they end with the process.
    std::_Exit(code);
}

void smoke_snapshot_done(GObject *src, GAsyncResult *res, gpointer) {
    GError *err = nullptr;
    cairo_surface_t *surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(src), res, &err);
    // quit_process never returns, so the code after this block can rely on a valid surface.
    if (!surface) {
        std::fprintf(stderr, "smoke: snapshot failed: %s\n", err ? err->message : "?");
        if (err) g_error_free(err);
        quit_process(1);
    }
    cairo_status_t st = cairo_surface_write_to_png(surface, g_shell.smoke_png.c_str());
    cairo_surface_destroy(surface);
    if (st != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "smoke: cannot write %s: %s\n", g_shell.smoke_png.c_str(), cairo_status_to_string(st));
        quit_process(1);
    }
    std::printf("smoke: screenshot written to %s\n", g_shell.smoke_png.c_str());
    // Leave the way a user does: the close request goes through delete-event like a title-bar click.
    gtk_window_close(GTK_WINDOW(g_shell.window));
}

// The bridge as the page sees it: refusals, the reply encoding, an event, the page's policy.
constexpr const char *kBridgeProbe = R"JS(
const k = window.webkit.messageHandlers.korvanta;
const out = {};
const text = async (call) => { try { return 'resolved ' + await call; } catch (e) { return e.message; } };
out.acl = await text(k.postMessage({cmd: 'plugin:dialog|confirm', args: {}}));
out.unknown = await text(k.postMessage({cmd: 'no_such_command', args: {}}));
out.greet = JSON.parse(await k.postMessage({cmd: 'greet', args: {name: 'Smoke "q" \u00fc'}}));
try { eval('1'); out.csp = 'eval allowed'; } catch (e) { out.csp = 'eval blocked'; }
out.events = [];
const previous = window.__korvantaEvent;
window.__korvantaEvent = (t) => { out.events.push(JSON.parse(t)); if (previous) previous(t); };
await k.postMessage({cmd: 'plugin:event|listen', args: {event: 'smoke-event'}});
window.__korvantaSmoke = out;
return 'ready';
)JS";

// A failed probe is printed but does not fail the run: the screenshot follows either way, and the
// printed line is what a reader has to check.
void smoke_finish(GObject *src, GAsyncResult *res, gpointer) {
    GError *err = nullptr;
    JSCValue *v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, &err);
    if (v) {
        char *s = jsc_value_to_string(v);
        std::printf("smoke: bridge: %s\n", s ? s : "");
        g_free(s);
        g_object_unref(v);
    } else {
        std::printf("smoke: bridge probe failed: %s\n", err ? err->message : "?");
        if (err) g_error_free(err);
    }
    std::fflush(stdout);
    webkit_web_view_get_snapshot(g_shell.view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                                 smoke_snapshot_done, nullptr);
}

void smoke_bridge_ready(GObject *src, GAsyncResult *res, gpointer) {
    GError *err = nullptr;
    JSCValue *v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, &err);
    if (v) g_object_unref(v);
    if (err) {
        std::printf("smoke: bridge probe failed: %s\n", err->message);
        g_error_free(err);
    }
    // Runs after kBridgeProbe has installed its recorder and subscribed to this event. The closing
    // tag, the U+2028 line separator and the quotes are characters that would break a carelessly
    // built script, so they test the encoding in emit_to_page.
    g_shell.app->emit("smoke-event", Json{{"text", "</script> \u2028 \"x\""}});
    // The event is queued behind this script: the page has it when the script runs.
    const char *collect = "return JSON.stringify(window.__korvantaSmoke || null);";
    post_to_ui([collect] {
        webkit_web_view_call_async_javascript_function(g_shell.view, collect, -1, nullptr, nullptr, nullptr, nullptr,
                                                       smoke_finish, nullptr);
    });
}

void smoke_bridge_probe() {
    webkit_web_view_call_async_javascript_function(g_shell.view, kBridgeProbe, -1, nullptr, nullptr, nullptr, nullptr,
                                                   smoke_bridge_ready, nullptr);
}

// The string a finished page evaluation answered; "" for any other value or a failure.
std::string js_string_result(GObject *src, GAsyncResult *res) {
    GError *err = nullptr;
    JSCValue *v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(src), res, &err);
    std::string text;
    if (v) {
        if (jsc_value_is_string(v)) {
            char *s = jsc_value_to_string(v);
            text = s ? s : "";
            g_free(s);
        }
        g_object_unref(v);
    }
    if (err) g_error_free(err);
    return text;
}

void smoke_probe_done(GObject *src, GAsyncResult *res, gpointer) {
    const std::string text = js_string_result(src, res);
    // Empty means the result is not on the page yet. Clearing the flag lets the next tick ask
    // again.
    if (text.empty()) {
        g_shell.smoke_busy = false;
        return;
    }
    std::printf("smoke: greet-result: %s\n", text.c_str());
    std::fflush(stdout);
    smoke_bridge_probe();
}

gboolean smoke_tick(gpointer) {
    // Checked before the busy flag, so the 30 s also bound a probe that never answers, the bridge
    // probe and the screenshot.
    if (g_get_monotonic_time() > g_shell.smoke_deadline) {
        std::fprintf(stderr, "smoke: the page showed no greet result within 30 s\n");
        quit_process(1);
    }
    if (g_shell.smoke_busy) return G_SOURCE_CONTINUE;
    g_shell.smoke_busy = true;
    // A missing element and an empty one both give an empty string, so smoke_probe_done treats
    // them alike.
    static const char *kProbe = "(() => { const e = document.querySelector('[data-testid=\"greet-result\"]');"
                                " return e ? e.textContent : ''; })()";
    webkit_web_view_evaluate_javascript(g_shell.view, kProbe, -1, nullptr, nullptr, nullptr, smoke_probe_done, nullptr);
    return G_SOURCE_CONTINUE;
}

// Start-up benchmark: once the page has marked the home screen painted, print that moment and the
// page's navigation start (epoch milliseconds, the page's own clock) and leave.
void bench_probe_done(GObject *src, GAsyncResult *res, gpointer) {
    const std::string text = js_string_result(src, res);
    // Not painted yet: the timer asks again 10 ms later. There is no busy flag here, so probes can
    // overlap, and the first one with an answer ends the process.
    if (text.empty()) return;
    std::printf("bench: home-ready %s\n", text.c_str());
    quit_process(0);
}

gboolean bench_tick(gpointer) {
    if (g_get_monotonic_time() > g_shell.smoke_deadline) {
        std::fprintf(stderr, "bench: the home screen was not marked painted within 30 s\n");
        quit_process(1);
    }
    static const char *kProbe = "window.__korvantaHomeReady ? `${window.__korvantaHomeReady} "
                                "${Math.round(performance.timeOrigin)}` : ''";
    webkit_web_view_evaluate_javascript(g_shell.view, kProbe, -1, nullptr, nullptr, nullptr, bench_probe_done, nullptr);
    return G_SOURCE_CONTINUE;
}

} // namespace

// Returns 1 when there is no display or setup fails. Once the main loop has run, the process ends
// at the bottom of this function and does not return to the caller.
int run_window(int argc, char **argv) {
    g_set_prgname("korvanta");
    g_set_application_name(app::kProductName);
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "Failed to setup app: cannot open a display (use --serve to run without a window)\n");
        return 1;
    }
    auto executor = std::make_shared<GlibExecutor>();
    std::filesystem::path data_dir;
    try {
        data_dir = app::resolve_app_data_dir();
    } catch (const std::exception &) {
        // setup reports it with its own text
    }
    // These four are static because g_shell and the signal handlers keep bare pointers to them for
    // the rest of the process. Each is built after the objects it is given.
    static app::App the_app(data_dir, app::resolve_resource_dir(), executor, std::make_shared<SecretCredentialStore>());
    static app::Dispatcher dispatcher(the_app, app::make_command_table());
    static GtkPlatform platform(g_shell);
    static Bridge bridge(the_app, dispatcher, platform);
    g_shell.app = &the_app;
    g_shell.bridge = &bridge;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &g_shell.system_prefers_dark,
                 nullptr);

    WebKitWebContext *ctx = webkit_web_context_get_default();
    // Registered before the view is created, so the handler is in place when the entry page is
    // loaded.
    webkit_web_context_register_uri_scheme(ctx, kScheme, on_scheme, nullptr, nullptr);
    WebKitSecurityManager *sm = webkit_web_context_get_security_manager(ctx);
    webkit_security_manager_register_uri_scheme_as_secure(sm, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, kScheme);

    WebKitUserContentManager *ucm = webkit_user_content_manager_new();
    // The detail after "::" must equal the name registered on the next line, which is also the
    // name under window.webkit.messageHandlers that the page posts to. Connecting first means no
    // message can arrive without a listener.
    g_signal_connect(ucm, "script-message-with-reply-received::korvanta", G_CALLBACK(on_message), nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "korvanta", nullptr);
    g_shell.view =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "user-content-manager", ucm, nullptr));
    g_signal_connect(g_shell.view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    // Files and folders dropped on the window join the file scope before the page's own drop
    // handling (WebKit's, which runs after this handler) sees them.
    g_signal_connect(
        g_shell.view, "drag-data-received",
        G_CALLBACK(+[](GtkWidget *, GdkDragContext *ctx, gint, gint, GtkSelectionData *data, guint, guint, gpointer) {
            if (!data || !g_shell.bridge) return;
            // Only files dragged in from another program are the user's choice: a drag that began in
            // this window (a link on the page dragged onto it) names whatever the page put there.
            if (gtk_drag_get_source_widget(ctx)) return;
            // Null when the drop carries no URI list, such as dragged text. Otherwise the array
            // belongs to this handler, which copies the strings before freeing it.
            gchar **uris = gtk_selection_data_get_uris(data);
            if (!uris) return;
            std::vector<std::string> list;
            for (gchar **u = uris; *u; ++u)
                list.emplace_back(*u);
            g_strfreev(uris);
            for (const auto &p : dropped_file_paths(list))
                g_shell.bridge->scope().allow_dropped(p);
        }),
        nullptr);
    WebKitSettings *settings = webkit_web_view_get_settings(g_shell.view);
    const char *smoke = std::getenv("KORVANTA_SMOKE_SCREENSHOT");
    if (smoke && *smoke) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    // The same colour as #0A0A0B in the style sheet below (0x0A is 10, 0x0B is 11). Change both
    // together, or the window and the still empty view will differ until the page paints.
    GdkRGBA bg{10 / 255.0, 10 / 255.0, 11 / 255.0, 1.0};
    webkit_web_view_set_background_color(g_shell.view, &bg);

    // The main window comes first, then the start-up step, then the ready event.
    g_shell.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_name(g_shell.window, "main");
    gtk_window_set_title(GTK_WINDOW(g_shell.window), app::kProductName);
    gtk_window_set_default_size(GTK_WINDOW(g_shell.window), 1200, 800);
    gtk_window_set_resizable(GTK_WINDOW(g_shell.window), TRUE);
    gtk_window_set_decorated(GTK_WINDOW(g_shell.window), TRUE);
    GtkCssProvider *css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, "window#main { background-color: #0A0A0B; }", -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    gtk_container_add(GTK_CONTAINER(g_shell.window), GTK_WIDGET(g_shell.view));
    g_signal_connect(g_shell.window, "delete-event", G_CALLBACK(+[](GtkWidget *, GdkEvent *, gpointer) -> gboolean {
                         app::on_run_event(*g_shell.app, app::RunEvent::ExitRequested);
                         if (!g_shell.smoke_png.empty()) std::printf("smoke: close requested\n");
                         // FALSE lets GTK destroy the window. That raises "destroy", which ends
                         // gtk_main, so ExitRequested is reported before the Exit event that
                         // follows the loop.
                         return FALSE; // never vetoed
                     }),
                     nullptr);
    g_signal_connect(g_shell.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    // A terminate or interrupt request leaves through the same exit steps as a closed window.
    for (int sig : {SIGTERM, SIGINT})
        g_unix_signal_add(
            sig,
            +[](gpointer) -> gboolean {
                // GLib delivers the signal through the main loop, not inside a raw signal handler,
                // so ordinary code may run here.
                app::on_run_event(*g_shell.app, app::RunEvent::ExitRequested);
                gtk_main_quit();
                return G_SOURCE_REMOVE;
            },
            nullptr);
    gtk_widget_show_all(g_shell.window);

    if (auto err = app::setup(the_app)) {
        std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n", err->c_str());
        return 1;
    }
    // The sink is set before the page loads, so that events have a way out by the time the page
    // can send its first command.
    the_app.set_event_sink(emit_to_page);
    webkit_web_view_load_uri(g_shell.view, kEntry);
    app::on_run_event(the_app, app::RunEvent::Ready);

    // A smoke run takes precedence when both variables are set, and an empty variable counts as
    // unset. smoke_png is filled here alone, so elsewhere a non-empty value also marks a smoke
    // run.
    if (smoke && *smoke) {
        g_shell.smoke_png = smoke;
        g_shell.smoke_deadline = g_get_monotonic_time() + 30 * G_USEC_PER_SEC;
        g_timeout_add(200, smoke_tick, nullptr);
    } else if (const char *bench = std::getenv("KORVANTA_BENCH_STARTUP"); bench && *bench) {
        g_shell.smoke_deadline = g_get_monotonic_time() + 30 * G_USEC_PER_SEC;
        g_timeout_add(10, bench_tick, nullptr);
    }
    gtk_main();
    app::on_run_event(the_app, app::RunEvent::Exit);
    if (!g_shell.smoke_png.empty()) std::printf("smoke: window closed\n");
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
}

} // namespace korvanta::shell
