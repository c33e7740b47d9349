/*
 * Reads, stores and deletes secrets in the desktop keyring, turning libsecret's asynchronous calls
 * into blocking ones with a time limit. Each of the three store operations passes run_bounded a
 * lambda that starts the call, waits there for the GAsyncResult, hands it to the matching finish
 * function and drops its reference. Failures go through fail, which throws an Error. The schema's
 * attribute names must match the pairs the operations pass, or libsecret refuses the call.
 */
#include "shell/secret_store.hpp"

#include "util/error.hpp"

#include <fmt/format.h>
#include <libsecret/secret.h>

#include <string>

namespace korvanta::shell {

namespace {

// The static lives until the process ends, so a pointer to it stays valid for any call in
// progress. The nullptr entry ends the attribute list.
const SecretSchema *schema() {
    // Matched by attributes only, so entries written by other tools under the same pair are found.
    static const SecretSchema s = {"com.osterhavelin.korvanta.Credential",
                                   SECRET_SCHEMA_DONT_MATCH_NAME,
                                   {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {nullptr, SecretSchemaAttributeType(0)}},
                                   0,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};
    return &s;
}

// One asynchronous libsecret call, run to completion on a private main context (the caller may be
// the GTK thread or a pool thread), cancelled when it outlasts the time limit.
struct Call {
    // Holds a reference of its own, which run_bounded passes on to its caller to release.
    GAsyncResult *result = nullptr;
    bool done = false;
    bool timed_out = false;
};

// Returns once the callback has delivered a result, even after a timeout. With the default of 10
// s, the timer fires after 10000 ms and cancels the call, and the loop goes on until the cancelled
// call reports back.
template <class Start>
GAsyncResult *run_bounded(std::chrono::milliseconds timeout, GCancellable *cancel, Start start, bool &timed_out) {
    // The context has to be the thread's default before start runs, because GLib delivers the
    // callback to the context that was the default when the call began. Otherwise the loop below
    // would wait on the wrong one.
    GMainContext *ctx = g_main_context_new();
    g_main_context_push_thread_default(ctx);
    auto *call = new Call;
    start(
        cancel,
        +[](GObject *, GAsyncResult *res, gpointer data) {
            auto *c = static_cast<Call *>(data);
            // The result is guaranteed only during the callback, while the finish function runs
            // after it, hence the extra reference.
            c->result = G_ASYNC_RESULT(g_object_ref(res));
            c->done = true;
        },
        call);
    GSource *timer = g_timeout_source_new(static_cast<guint>(timeout.count()));
    struct TimerData {
        GCancellable *cancel;
        Call *call;
    } td{cancel, call};
    g_source_set_callback(
        timer,
        +[](gpointer data) -> gboolean {
            auto *t = static_cast<TimerData *>(data);
            t->call->timed_out = true;
            g_cancellable_cancel(t->cancel);
            return G_SOURCE_REMOVE;
        },
        &td, nullptr);
    g_source_attach(timer, ctx);
    // A timeout alone does not end the loop: the late callback still writes to *call, so it must
    // have run before the delete. TRUE makes each iteration sleep until a source is ready.
    while (!call->done)
        g_main_context_iteration(ctx, TRUE);
    // The timer points at td on this stack frame, so it has to be gone before the function
    // returns.
    g_source_destroy(timer);
    g_source_unref(timer);
    g_main_context_pop_thread_default(ctx);
    g_main_context_unref(ctx);
    timed_out = call->timed_out;
    GAsyncResult *res = call->result;
    delete call;
    return res;
}

// Takes ownership of err. The timeout is tested first because a timed-out call ends with a mere
// cancellation error. Seconds are cut, not rounded: 1500 ms is reported as 1 s.
[[noreturn]] void fail(GError *err, bool timed_out, std::chrono::milliseconds timeout) {
    std::string text;
    if (timed_out) {
        text = fmt::format("keyring error: the Secret Service did not answer within {} s",
                           std::chrono::duration_cast<std::chrono::seconds>(timeout).count());
    } else if (err && err->domain == SECRET_ERROR && err->code == SECRET_ERROR_IS_LOCKED) {
        text = "keychain locked or protected data unavailable";
    } else {
        text = fmt::format("keyring error: {}", err ? err->message : "unknown failure");
    }
    if (err) g_error_free(err);
    throw Error(text);
}

// Drops the reference on every way out, including the throw in fail.
struct Cancellable {
    GCancellable *c = g_cancellable_new();
    ~Cancellable() { g_object_unref(c); }
};

} // namespace

SecretCredentialStore::SecretCredentialStore(std::chrono::milliseconds timeout) : timeout_(timeout) {}

std::optional<std::string> SecretCredentialStore::get(const std::string &account) {
    Cancellable cancel;
    bool timed_out = false;
    GAsyncResult *res = run_bounded(
        timeout_, cancel.c,
        [&](GCancellable *c, GAsyncReadyCallback cb, gpointer data) {
            secret_password_lookup(schema(), c, cb, data, "service", kSecretService, "account", account.c_str(),
                                   nullptr);
        },
        timed_out);
    GError *err = nullptr;
    gchar *pw = secret_password_lookup_finish(res, &err);
    g_object_unref(res);
    // The finish call returns null both for an error and for a missing entry, so err is checked
    // before pw. A result that arrived just as the timer fired has no err and still counts as
    // success.
    if (err) fail(err, timed_out, timeout_);
    if (!pw) return std::nullopt; // no entry
    std::string out(pw);
    secret_password_free(pw);
    return out;
}

// An entry with the same service and account is replaced, since libsecret updates an item whose
// attributes match.
void SecretCredentialStore::set(const std::string &account, const std::string &secret) {
    // The Secret Service takes a C string: a NUL would silently cut the secret short.
    if (secret.find('\0') != std::string::npos) throw Error(kSecretWithNulText);
    Cancellable cancel;
    bool timed_out = false;
    const std::string label = fmt::format("{} ({})", account, kSecretService);
    GAsyncResult *res = run_bounded(
        timeout_, cancel.c,
        [&](GCancellable *c, GAsyncReadyCallback cb, gpointer data) {
            secret_password_store(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), c, cb, data,
                                  "service", kSecretService, "account", account.c_str(), nullptr);
        },
        timed_out);
    GError *err = nullptr;
    gboolean ok = secret_password_store_finish(res, &err);
    g_object_unref(res);
    if (!ok || err) fail(err, timed_out, timeout_);
}

void SecretCredentialStore::remove(const std::string &account) {
    Cancellable cancel;
    bool timed_out = false;
    GAsyncResult *res = run_bounded(
        timeout_, cancel.c,
        [&](GCancellable *c, GAsyncReadyCallback cb, gpointer data) {
            secret_password_clear(schema(), c, cb, data, "service", kSecretService, "account", account.c_str(),
                                  nullptr);
        },
        timed_out);
    GError *err = nullptr;
    gboolean removed = secret_password_clear_finish(res, &err);
    g_object_unref(res);
    if (err) fail(err, timed_out, timeout_);
    // The clear call reports "nothing matched" as false without a GError, so removing an unknown
    // account throws too.
    if (!removed) throw Error("No matching entry found in secure storage");
}

} // namespace korvanta::shell
