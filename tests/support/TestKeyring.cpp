/*
 * Runs a private session bus and gnome-keyring-daemon for tests, each under its own scratch
 * folder, and points this process or child processes at that bus or at none. The constructor makes
 * the folder with home and run subfolders and calls Start. Start forks dbus-daemon, then starts
 * the keyring with a password fed on standard input. It then polls the bus until the keyring
 * serves a default collection, and records both pids. Stop signals both daemons and waits briefly
 * for each; the destructor stops them and deletes the folder. Running depends on the keyring pid
 * alone, and while it is false, Environment and UseHere hand out a bus address nobody can reach.
 */
#include "tests/support/TestKeyring.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <gio/gio.h>

#include "config/SecretStore.h"

namespace {

// A bus address whose socket lies under a folder that does not exist, so every connection to it
// fails. It is handed out whenever no private bus runs, so neither this process nor a child
// reaches the desktop's own session bus.
constexpr char kNoBus[] = "unix:path=/nonexistent/varnholt-tests-have-no-bus";
// gnome-keyring makes the login keyring only for a non-empty password.
constexpr char kUnlockPassword[] = "varnholt-test";

// Asks the shell with command -v, whose exit status is 0 only when the name resolves; all output
// is discarded.
bool HasTool(const char* name)
{
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Collects the command's standard output until end of file, or gives an empty string when popen
// fails. Standard error is not captured, so callers redirect it themselves.
std::string Run(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// Authenticates as a client and registers as on a message bus, so the connection can call bus
// methods; nullptr when the address cannot be reached.
GDBusConnection* Connect(const std::string& address)
{
    return g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
}

// Closes the connection before dropping the reference; bus must not be null.
void Disconnect(GDBusConnection* bus)
{
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
}

// A call on the bus: the reply, or nullptr.
GVariant* Call(GDBusConnection* bus, const char* name, const char* path, const char* interface, const char* method,
               GVariant* args)
{
    // NO_AUTO_START keeps the bus from launching a service to answer, so only a daemon already
    // running can reply. Each call waits at most 1000 ms, and any failure gives nullptr.
    return g_dbus_connection_call_sync(bus, name, path, interface, method, args, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                       1000, nullptr, nullptr);
}

// The pid of the keyring once it serves a default collection; -1 when it
// does not within a few seconds.
int WaitForKeyring(const std::string& address)
{
    GDBusConnection* bus = Connect(address);
    if (!bus)
        return -1;
    int pid = -1;
    // Up to 100 rounds with a 50 ms pause, about five seconds plus the time the calls take; break
    // leaves as soon as the pid is known.
    for (int i = 0; i < 100 && pid < 0; ++i) {
        GVariant* alias = Call(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                               "org.freedesktop.Secret.Service", "ReadAlias", g_variant_new("(s)", "default"));
        if (alias) {
            const char* path = nullptr;
            g_variant_get(alias, "(&o)", &path);
            // ReadAlias answers "/" while no collection holds the default alias: the daemon is up
            // but not ready yet.
            const bool ready = std::string(path) != "/";
            g_variant_unref(alias);
            // The bus itself reports which process owns the secrets name.
            GVariant* owner = ready ? Call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                           "GetConnectionUnixProcessID", g_variant_new("(s)", "org.freedesktop.secrets"))
                                    : nullptr;
            if (owner) {
                guint32 value = 0;
                g_variant_get(owner, "(u)", &value);
                pid = static_cast<int>(value);
                g_variant_unref(owner);
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    Disconnect(bus);
    return pid;
}

// Ended: gone, or a zombie its new parent has not reaped yet.
bool Ended(int pid)
{
    // A non-zero result means the pid does not exist or may not be signalled.
    if (::kill(pid, 0) != 0)
        return true;
    FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!stat)
        return true;
    char state = 0;
    // The stat line starts "pid (name) state"; the pattern skips the first two and reads the
    // one-letter state. A failed read counts as still running.
    const bool read = std::fscanf(stat, "%*d (%*[^)]) %c", &state) == 1;
    std::fclose(stat);
    return read && state == 'Z';
}

void StopProcess(int& pid)
{
    // kill with 0 or -1 would signal the process group or every process, so an unset pid is left
    // alone.
    if (pid <= 0)
        return;
    // gnome-keyring takes its time over SIGTERM; what it holds is on disk already.
    ::kill(pid, SIGTERM);
    // Waits up to 25 times 20 ms, half a second, before SIGKILL.
    for (int i = 0; i < 25 && !Ended(pid); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!Ended(pid))
        ::kill(pid, SIGKILL);
    // Cleared so that a second Stop, or the destructor after a Stop, signals nothing.
    pid = -1;
}

}  // namespace

TestKeyring::TestKeyring()
{
    // mkdtemp fills in the X's. On failure m_root stays empty, Start returns false, and the
    // destructor deletes nothing.
    char root[] = "/tmp/varnholt-keyring-XXXXXX";
    if (!mkdtemp(root)) {
        m_why = "no scratch folder";
        return;
    }
    m_root = root;
    // Mode 0700 keeps both folders owner-only, as XDG_RUNTIME_DIR requires.
    for (const char* sub : {"/home", "/run"})
        ::mkdir((m_root + sub).c_str(), 0700);
    Start();
}

TestKeyring::~TestKeyring()
{
    // The daemons stop before their folder is removed; the error_code form of remove_all reports
    // failure instead of throwing from a destructor.
    Stop();
    if (!m_root.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
}

bool TestKeyring::Start()
{
    if (Running())
        return true;
    for (const char* tool : {"dbus-daemon", "gnome-keyring-daemon"}) {
        if (!HasTool(tool)) {
            m_why = std::string(tool) + " is not installed (scripts/install-deps.sh installs it)";
            return false;
        }
    }
    // In this case m_why was already set by the constructor.
    if (m_root.empty())
        return false;
    m_address = "unix:path=" + m_root + "/run/bus";
    // No display: whatever the bus starts on demand cannot put a window up.
    const std::string env = "env -u DISPLAY -u WAYLAND_DISPLAY HOME=" + m_root + "/home XDG_DATA_HOME=" + m_root +
                            "/home/.local/share XDG_CONFIG_HOME=" + m_root + "/home/.config XDG_RUNTIME_DIR=" +
                            m_root + "/run DBUS_SESSION_BUS_ADDRESS=" + m_address + " ";
    // --print-pid=1 writes the forked daemon's pid to standard output; atoi gives 0 for empty or
    // non-numeric output, which counts as failure.
    const std::string busPid =
        Run(env + "dbus-daemon --session --fork --address=" + m_address + " --print-pid=1 2>/dev/null");
    m_busPid = std::atoi(busPid.c_str());
    if (m_busPid <= 0) {
        m_why = "dbus-daemon did not start";
        return false;
    }
    // --unlock reads the password from standard input, and printf %s sends it without a newline.
    // The exit status is not looked at: readiness is judged by WaitForKeyring.
    Run("printf %s " + std::string(kUnlockPassword) + " | " + env +
        "gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1");
    m_keyringPid = WaitForKeyring(m_address);
    if (m_keyringPid <= 0) {
        m_why = "gnome-keyring-daemon did not serve a keyring";
        // The bus is stopped so a failed Start leaves no daemon behind; m_keyringPid stays -1, so
        // Running() is false.
        StopProcess(m_busPid);
        return false;
    }
    return true;
}

void TestKeyring::Stop()
{
    // The keyring goes first, while its bus is still there.
    StopProcess(m_keyringPid);
    StopProcess(m_busPid);
}

bool TestKeyring::Lock() const
{
    GDBusConnection* bus = Connect(m_address);
    if (!bus)
        return false;
    // A null-terminated string array, as the ^ao format takes for an array of object paths.
    const char* login[] = {"/org/freedesktop/secrets/collection/login", nullptr};
    GVariant* reply = Call(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
                           "Lock", g_variant_new("(^ao)", login));
    if (reply)
        g_variant_unref(reply);
    Disconnect(bus);
    // True whenever the service answered at all.
    return reply != nullptr;
}

std::vector<std::string> TestKeyring::Environment() const
{
    return {"DBUS_SESSION_BUS_ADDRESS=" + (Running() ? m_address : std::string(kNoBus))};
}

void TestKeyring::UseHere() const
{
    ::setenv("DBUS_SESSION_BUS_ADDRESS", Running() ? m_address.c_str() : kNoBus, 1);
    SessionKeyring().Forget();
}

void UseNoSessionBus()
{
    ::setenv("DBUS_SESSION_BUS_ADDRESS", kNoBus, 1);
    SessionKeyring().Forget();
}

std::string NoSessionBusEnvironment()
{
    return std::string("DBUS_SESSION_BUS_ADDRESS=") + kNoBus;
}
