#include "config/SecretStore.h"

#include <sys/stat.h>

#include <cstdlib>

#include <libsecret/secret.h>

namespace {

// Long enough for a busy desktop, short enough for a script to shrug off.
constexpr int kProbeMs = 1500;
constexpr int kCallMs = 5000;
// Time a cancelled call gets to come back before it is abandoned.
constexpr int kGraceMs = 1000;
constexpr char kProgram[] = "varnholt";

const SecretSchema* FtpSchema()
{
    static const SecretSchema schema = {"org.varnholt.FtpPassword",
                                        SECRET_SCHEMA_NONE,
                                        {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"server", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

// The bus GLib would take for the session, or "" when it would have to
// launch one (dbus-launch --autolaunch wants a display): never done here.
std::string SessionBusAddress()
{
    const char* given = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (given && *given)
        return given;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime)
        return {};
    const std::string path = std::string(runtime) + "/bus";
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode))
        return {};
    gchar* escaped = g_dbus_address_escape_value(path.c_str());
    std::string address = std::string("unix:path=") + escaped;
    g_free(escaped);
    return address;
}

// One asynchronous GIO call run to its end on a private main context, or
// cancelled when it takes longer than allowed. The waiting state lives on the
// heap: a call that ignores its cancellation may still answer after Wait
// gave up, and then finds its state there.
class CBoundedCall {
public:
    CBoundedCall() : m_context(g_main_context_new()), m_state(new State{g_cancellable_new(), nullptr, false})
    {
        g_main_context_push_thread_default(m_context);
    }
    ~CBoundedCall()
    {
        g_main_context_pop_thread_default(m_context);
        if (m_state->result || !m_state->waiting)
            Release(m_state);
        else
            m_state->abandoned = true;
        g_main_context_unref(m_context);
    }
    CBoundedCall(const CBoundedCall&) = delete;
    CBoundedCall& operator=(const CBoundedCall&) = delete;

    GCancellable* Cancellable() const { return m_state->cancellable; }
    GAsyncReadyCallback Callback() const { return &Done; }
    gpointer Data()
    {
        m_state->waiting = true;
        return m_state;
    }
    // The result, or nullptr when the call did not come back in time.
    GAsyncResult* Wait(int ms)
    {
        GSource* timer = g_timeout_source_new(ms);
        g_source_set_callback(
            timer,
            [](gpointer cancellable) {
                g_cancellable_cancel(static_cast<GCancellable*>(cancellable));
                return G_SOURCE_REMOVE;
            },
            m_state->cancellable, nullptr);
        g_source_attach(timer, m_context);
        gint64 giveUp = 0;
        while (!m_state->result) {
            if (g_cancellable_is_cancelled(m_state->cancellable)) {
                const gint64 now = g_get_monotonic_time();
                if (giveUp == 0)
                    giveUp = now + kGraceMs * 1000;
                else if (now >= giveUp)
                    break;
                g_main_context_iteration(m_context, FALSE);
                g_usleep(10000);
                continue;
            }
            g_main_context_iteration(m_context, TRUE);
        }
        g_source_destroy(timer);
        g_source_unref(timer);
        return m_state->result;
    }

private:
    struct State {
        GCancellable* cancellable;
        GAsyncResult* result;
        bool waiting;
        bool abandoned = false;
    };
    static void Release(State* state)
    {
        if (state->result)
            g_object_unref(state->result);
        g_object_unref(state->cancellable);
        delete state;
    }
    static void Done(GObject*, GAsyncResult* result, gpointer data)
    {
        auto* state = static_cast<State*>(data);
        if (state->abandoned) {
            Release(state);
            return;
        }
        state->result = G_ASYNC_RESULT(g_object_ref(result));
    }

    GMainContext* m_context;
    State* m_state;
};

// Whether a Secret Service owns its name on the session bus now. A service
// started on demand could ask for a password on a screen no one watches.
bool SecretServiceRuns()
{
    const std::string address = SessionBusAddress();
    if (address.empty())
        return false;
    GDBusConnection* bus = nullptr;
    {
        CBoundedCall connect;
        g_dbus_connection_new_for_address(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, connect.Cancellable(), connect.Callback(), connect.Data());
        if (GAsyncResult* result = connect.Wait(kProbeMs))
            bus = g_dbus_connection_new_for_address_finish(result, nullptr);
    }
    if (!bus)
        return false;
    bool runs = false;
    {
        CBoundedCall ask;
        g_dbus_connection_call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"),
                               G_DBUS_CALL_FLAGS_NO_AUTO_START, kProbeMs, ask.Cancellable(), ask.Callback(),
                               ask.Data());
        if (GAsyncResult* result = ask.Wait(kProbeMs)) {
            if (GVariant* reply = g_dbus_connection_call_finish(bus, result, nullptr)) {
                gboolean owned = FALSE;
                g_variant_get(reply, "(b)", &owned);
                runs = owned;
                g_variant_unref(reply);
            }
        }
    }
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return runs;
}

GHashTable* Attributes(const SecretKey& key)
{
    return secret_attributes_build(FtpSchema(), "application", kProgram, "server", key.server.c_str(), "user",
                                   key.user.c_str(), nullptr);
}

SecretResult FromError(GError* error)
{
    g_clear_error(&error);
    return SecretResult::Failed;
}

}  // namespace

// One libsecret call on the entry of key, started by start and judged by
// finish; Failed when it did not come back in time.
template <typename Start, typename Finish>
SecretResult CSecretStore::OnEntry(const SecretKey& key, Start start, Finish finish)
{
    if (!Available())
        return SecretResult::Unavailable;
    GHashTable* attributes = Attributes(key);
    CBoundedCall call;
    start(attributes, call);
    g_hash_table_unref(attributes);
    GAsyncResult* result = call.Wait(kCallMs);
    return result ? finish(result) : SecretResult::Failed;
}

bool CSecretStore::Available()
{
    if (m_available < 0)
        m_available = SecretServiceRuns() ? 1 : 0;
    return m_available == 1;
}

SecretResult CSecretStore::Store(const SecretKey& key, const std::string& label, const std::string& password)
{
    return OnEntry(key, [&](GHashTable* attributes, CBoundedCall& call) {
        secret_password_storev(FtpSchema(), attributes, SECRET_COLLECTION_DEFAULT, label.c_str(), password.c_str(),
                               call.Cancellable(), call.Callback(), call.Data());
    }, [](GAsyncResult* result) {
        GError* error = nullptr;
        return secret_password_store_finish(result, &error) ? SecretResult::Ok : FromError(error);
    });
}

SecretResult CSecretStore::Lookup(const SecretKey& key, std::string& password)
{
    password.clear();
    return OnEntry(key, [&](GHashTable* attributes, CBoundedCall& call) {
        secret_password_lookupv(FtpSchema(), attributes, call.Cancellable(), call.Callback(), call.Data());
    }, [&](GAsyncResult* result) {
        GError* error = nullptr;
        // Kept in memory that is never swapped out, and wiped when freed.
        gchar* found = secret_password_lookup_nonpageable_finish(result, &error);
        if (error)
            return FromError(error);
        if (!found)
            return SecretResult::NotFound;
        password = found;
        secret_password_free(found);
        return SecretResult::Ok;
    });
}

SecretResult CSecretStore::Clear(const SecretKey& key)
{
    return OnEntry(key, [](GHashTable* attributes, CBoundedCall& call) {
        secret_password_clearv(FtpSchema(), attributes, call.Cancellable(), call.Callback(), call.Data());
    }, [](GAsyncResult* result) {
        GError* error = nullptr;
        if (secret_password_clear_finish(result, &error))
            return SecretResult::Ok;
        return error ? FromError(error) : SecretResult::NotFound;
    });
}

CSecretStore& SessionKeyring()
{
    static CSecretStore keyring;
    return keyring;
}
