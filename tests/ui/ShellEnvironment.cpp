/*
 * Gives a test a throw-away home by pointing XDG_DATA_HOME and XDG_RUNTIME_DIR at new folders. The
 * constructor makes a private temporary root with share and run folders inside it, saves each
 * variable's old state and then sets both variables. The destructor puts both variables back,
 * resets the folder paths to an empty DataFolders and deletes the root.
 */
#include "tests/ui/ShellEnvironment.h"

#include <cstdlib>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "util/FileUtil.h"
#include "util/FolderPaths.h"

namespace {

void Save(const char* name, bool& set, std::string& value)
{
    const char* current = std::getenv(name);
    // set tells an unset variable apart from one set to an empty string, so Restore can unset it
    // instead of setting it empty.
    set = current != nullptr;
    value = current ? current : "";
}

void Restore(const char* name, bool set, const std::string& value)
{
    if (set)
        ::setenv(name, value.c_str(), 1);
    else
        ::unsetenv(name);
}

}  // namespace

ScratchEnvironment::ScratchEnvironment()
{
    char pattern[] = "/tmp/varnholt-home-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    EXPECT_NE(made, nullptr);
    m_root = made ? made : "/tmp";
    dataHome = m_root + "/share";
    runtime = m_root + "/run";
    EXPECT_EQ(::mkdir(dataHome.c_str(), 0700), 0);
    EXPECT_EQ(::mkdir(runtime.c_str(), 0700), 0);
    Save("XDG_DATA_HOME", m_data.set, m_data.value);
    Save("XDG_RUNTIME_DIR", m_runtime.set, m_runtime.value);
    ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
}

ScratchEnvironment::~ScratchEnvironment()
{
    Restore("XDG_DATA_HOME", m_data.set, m_data.value);
    Restore("XDG_RUNTIME_DIR", m_runtime.set, m_runtime.value);
    SetFolderPaths(DataFolders{});
    DeleteFolderTree(m_root);
}
