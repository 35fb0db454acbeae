// One data folder, many processes: loops of varnholt-cli run side by side and
// every change of every one of them is there at the end; a store that fails
// to read is never written; a key file whose entry cannot be saved goes again.
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "config/DestinationList.h"
#include "config/InternetSetting.h"
#include "config/StoreLock.h"
#include "config/KeyPairList.h"
#include "res/StringTable.h"
#include "tests/cli/CliTestSupport.h"
#include "tests/support/TestDataDir.h"
#include "util/FileUtil.h"

// The process environment, passed unchanged to each spawned shell so the children inherit the
// test's settings.
extern char** environ;

namespace {

// The full path of the built tool, so the loops do not depend on PATH to find it.
const std::string kCli = std::string(VARNHOLT_BIN_DIR) + "/varnholt-cli";

// Starts a shell loop in the background; its output is dropped.
pid_t StartLoop(const std::string& script)
{
    // The file actions make the child open /dev/null on descriptors 1 and 2 before bash starts;
    // the test learns only the exit status.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // set -e stops the loop at the first failing command, so a failure shows in the exit status
    // instead of being hidden by later runs.
    std::vector<std::string> args{"bash", "-c", "set -e; " + script};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp searches PATH for bash. A spawn error returns -1, which WaitExit also reports
    // as a failure.
    int rc = posix_spawnp(&pid, "bash", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Returns the exit code, or -1 for a spawn that never started, a wait that failed or a child ended
// by a signal, so checking for 0 catches all of these.
int WaitExit(pid_t pid)
{
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A loop of count commands; the command text may use $i.
std::string Loop(const std::string& data, int count, const std::string& command)
{
    // The tool path and the data folder are single-quoted for the shell, but the command is not,
    // so its $i expands. A count of 3 runs the command with i = 1, 2, 3.
    return "for i in $(seq 1 " + std::to_string(count) + "); do '" + kCli + "' --data-dir '" + data + "' " +
           command + "; done";
}

// The names are sorted because two loops interleave, and the order of the entries says nothing
// about lost changes.
std::vector<std::string> Names(const CListConfFile& list)
{
    std::vector<std::string> names;
    for (int i = 0; i < list.GetCount(); ++i)
        names.push_back(list.GetAt(i)->NameField());
    std::sort(names.begin(), names.end());
    return names;
}

// Builds the expected names for both loops: prefix d with count 2 gives da1, da2, db1, db2. Both
// sides sort as strings, so da10 coming before da2 matches on each side.
std::vector<std::string> Numbered(const std::string& prefix, int count)
{
    std::vector<std::string> names;
    for (const char* side : {"a", "b"})
        for (int i = 1; i <= count; ++i)
            names.push_back(prefix + side + std::to_string(i));
    std::sort(names.begin(), names.end());
    return names;
}

// Holds the data folder's lock as another process would, with a short wait
// for this one.
class ForeignLock {
public:
    // The old wait is saved in the initializer, before SetWait changes it, so the destructor can
    // restore it.
    explicit ForeignLock(const TestDataDir& dir) : m_wait(CStoreLock::Wait())
    {
        // A separate descriptor on the lock file, holding an exclusive flock, stands in for
        // another process; the store's own lock attempt then has to wait.
        m_fd = ::open((dir.Folders().data + CStoreLock::kFileName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        EXPECT_EQ(::flock(m_fd, LOCK_EX), 0);
        // A 200 ms wait keeps each busy command in the test short.
        CStoreLock::SetWait(std::chrono::milliseconds(200));
    }
    // The wait is restored first; closing the descriptor afterwards drops the flock.
    ~ForeignLock()
    {
        CStoreLock::SetWait(m_wait);
        ::close(m_fd);
    }

private:
    int m_fd = -1;
    std::chrono::milliseconds m_wait;
};

}  // namespace

// Two loops of the tool change the same store at the same time; if a save by one loop overwrote
// the other's change, a name would be missing at the end. For settings, loop A writes only the FTP
// field and loop B only the URL field, so if both last values survive, no save undid the other's
// field.
TEST(SharedDataFolder, ParallelLoopsLoseNoChange)
{
    struct Case {
        const char* what;
        int count;
        std::string commandA, commandB;
    } cases[] = {
        {"destinations", 10, "dest add da$i http://127.0.0.1/da$i.key --no-check",
         "dest add db$i http://127.0.0.1/db$i.key --no-check"},
        {"key pairs", 3, "keys create ka$i --local >/dev/null", "keys create kb$i --local >/dev/null"},
        {"settings", 8, "settings set --ftp ftp://127.0.0.1/a$i/", "settings set --url http://127.0.0.1/b$i/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDataDir dir;
        const std::string& data = dir.Folders().data;
        // Both loops start before either is waited on, so their commands overlap.
        pid_t a = StartLoop(Loop(data, c.count, c.commandA));
        pid_t b = StartLoop(Loop(data, c.count, c.commandB));
        EXPECT_EQ(WaitExit(a), 0);
        EXPECT_EQ(WaitExit(b), 0);

        CDestinationList destinations;
        CKeyPairList keyPairs;
        CInternetSetting settings;
        ASSERT_TRUE(destinations.Load(data));
        ASSERT_TRUE(keyPairs.Load(data));
        ASSERT_TRUE(settings.Load(data));
        if (std::string(c.what) == "destinations") {
            EXPECT_EQ(Names(destinations), Numbered("d", c.count));
        } else if (std::string(c.what) == "key pairs") {
            EXPECT_EQ(Names(keyPairs), Numbered("k", c.count));
            // Every key file is listed, and every entry has its file.
            EXPECT_EQ(FileNamesIn(dir.Folders().keys).size(), static_cast<size_t>(2 * c.count));
            for (int i = 0; i < keyPairs.GetCount(); ++i)
                EXPECT_TRUE(IsRegularFile(keyPairs.KeyFilePathAt(i))) << keyPairs.GetAt(i)->file;
        } else {
            EXPECT_EQ(settings.ftp, "ftp://127.0.0.1/a" + std::to_string(c.count) + "/");
            EXPECT_EQ(settings.url, "http://127.0.0.1/b" + std::to_string(c.count) + "/");
        }
        // Neither process may leave a staged save behind.
        EXPECT_EQ(dir.TempFileCount(), 0);
    }
}

// The list holds records 0 and 2 under TOTAL=3, so a complete load would rewrite it as two
// records. If the read fails partway, the file must stay byte for byte the same.
TEST(SharedDataFolder, ReadErrorWhileLoadingWritesNothing)
{
    TestDataDir dir;
    const std::string path = dir.Folders().data + "dest.conf";
    // A list that a complete read would tidy up (record 1 is missing).
    const std::string content =
        "TOTAL=3\r\n[0]\r\nNAME=a\r\nURL=http://127.0.0.1/a\r\n[2]\r\nNAME=c\r\nURL=http://127.0.0.1/c\r\n";
    WriteFileBytes(path, content);
    // The extra variables preload a library and give it this path and 40. The run must then end
    // with status 1 and an input/output error that names the path.
    CliResult r = RunCliProcess({"--data-dir", dir.Folders().data, "dest", "list"},
                                {"LD_PRELOAD=" + std::string(VARNHOLT_LIB_DIR) + "/libvarnholt_read_error_shim.so",
                                 "VARNHOLT_FAIL_READ_PATH=" + path, "VARNHOLT_FAIL_READ_AFTER=40"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, CliError(Str::ConfigProblem, path + ": Input/output error"));
    EXPECT_EQ(ReadFileBytes(path), content);
    // Read whole, the same file loads and is tidied.
    r = RunCliProcess({"--data-dir", dir.Folders().data, "dest", "list"});
    EXPECT_EQ(r.status, 0) << r.err;
    // This time the tidy-up takes place, and the file now starts with TOTAL=2.
    EXPECT_EQ(ReadFileBytes(path).rfind("TOTAL=2\r\n", 0), 0u);
}

// Each command that changes the store meets a lock held elsewhere and must fail with the busy
// message, leaving no key file and no temporary. For keys create and keys import, this means a key
// file made for an entry that cannot be saved is removed again.
TEST(SharedDataFolder, BusyDataFolderFailsWithItsMessageAndLeavesNoKeyFile)
{
    TestDataDir dir;
    const std::string& data = dir.Folders().data;
    // An exported pair is made and its entry removed, so the import case has a file to import
    // while the keys folder starts empty.
    ASSERT_EQ(RunCliInProcess({"--data-dir", data, "keys", "create", "first", "--local"}).status, 0);
    ASSERT_EQ(RunCliInProcess({"--data-dir", data, "keys", "export-pair", "0", dir.Path("first.exp")}).status, 0);
    ASSERT_EQ(RunCliInProcess({"--data-dir", data, "keys", "remove", "0"}).status, 0);
    ASSERT_TRUE(FileNamesIn(dir.Folders().keys).empty());

    ForeignLock lock(dir);
    struct Case {
        std::vector<std::string> args;
    } cases[] = {
        {{"keys", "create", "second", "--local"}},
        {{"keys", "import", dir.Path("first.exp"), "imported"}},
        {{"dest", "add", "d", "http://127.0.0.1/d.key", "--no-check"}},
        {{"settings", "set", "--url", "http://127.0.0.1/"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"--data-dir", data};
        args.insert(args.end(), c.args.begin(), c.args.end());
        CliResult r = RunCliInProcess(args);
        // c.args[1] is the subcommand, which names the failing case.
        EXPECT_EQ(r.status, 1) << c.args[1];
        // keys create reports its stages first.
        const std::string busy = CliError(Str::StoreBusy);
        // Only the tail of err is compared, because other output may come before the busy message.
        ASSERT_GE(r.err.size(), busy.size());
        EXPECT_EQ(r.err.substr(r.err.size() - busy.size()), busy) << c.args[1];
        EXPECT_TRUE(FileNamesIn(dir.Folders().keys).empty()) << c.args[1];
        EXPECT_EQ(dir.TempFileCount(), 0);
    }
}

// A list loaded before another process changed the store still resolves indexes against the store
// as it is when the list acts. After the removal only one entry is left, so index 1 is refused,
// index 0 removes the remaining entry, and the stale copy ends with the current count of 0.
TEST(SharedDataFolder, IndexAddressesTheListAsItIsNow)
{
    TestDataDir dir;
    const std::string& data = dir.Folders().data;
    for (const char* name : {"a", "b"})
        ASSERT_EQ(RunCliInProcess({"--data-dir", data, "dest", "add", name, std::string("http://127.0.0.1/") + name,
                                   "--no-check"})
                      .status,
                  0);
    // Another copy of the list, loaded now, goes stale below.
    CDestinationList stale;
    ASSERT_TRUE(stale.Load(data));
    ASSERT_EQ(RunCliInProcess({"--data-dir", data, "dest", "remove", "0"}).status, 0);  // b went
    EXPECT_FALSE(stale.Delete(1));  // index 1 is past the list as it is now
    EXPECT_EQ(stale.GetLastError(), StoreError::Refused);
    ASSERT_TRUE(stale.Delete(0));
    EXPECT_EQ(stale.GetCount(), 0);
}
