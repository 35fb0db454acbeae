#include "util/FileWindow.h"

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <csignal>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// The windows in use, for the signal handler: it may read only atomics.
struct Slot {
    std::atomic<uintptr_t> start{0};
    std::atomic<size_t> length{0};
    std::atomic<bool> cut{false};
    std::atomic<bool> taken{false};
};
constexpr int kSlots = 64;
Slot g_slots[kSlots];
struct sigaction g_previous {};

size_t PageSize()
{
    static const size_t size = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

// Hands the signal on as if this handler were not there.
void PassOn(int signal, siginfo_t* info, void* context, bool fault)
{
    if (g_previous.sa_flags & SA_SIGINFO) {
        g_previous.sa_sigaction(signal, info, context);
        return;
    }
    if (g_previous.sa_handler == SIG_IGN && !fault)
        return;
    if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
        g_previous.sa_handler(signal);
        return;
    }
    // The default: a fault comes again once this returns, a signal sent by
    // a process is sent again; either ends the process as it would have.
    ::signal(SIGBUS, SIG_DFL);
    if (!fault)
        ::raise(SIGBUS);
}

// A page of a window whose file was cut: the rest of the window becomes
// zeros, so the read goes on, and the window is marked. Anything else is
// the previous handler's.
void OnBusError(int signal, siginfo_t* info, void* context)
{
    const int savedErrno = errno;
    // si_code above 0: the kernel's, for a memory access; else kill(2) and the like.
    const bool fault = info != nullptr && info->si_code > 0;
    const auto address = fault ? reinterpret_cast<uintptr_t>(info->si_addr) : 0;
    for (Slot& slot : g_slots) {
        const uintptr_t start = slot.start.load();
        const size_t length = slot.length.load();
        if (!fault || start == 0 || address < start || address >= start + length)
            continue;
        const uintptr_t page = address & ~(static_cast<uintptr_t>(PageSize()) - 1);
        slot.cut.store(true);
        void* zeros = ::mmap(reinterpret_cast<void*>(page), start + length - page, PROT_READ,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (zeros != MAP_FAILED) {
            errno = savedErrno;
            return;
        }
        break;
    }
    PassOn(signal, info, context, fault);
    errno = savedErrno;
}

bool InstallHandler()
{
    static std::once_flag once;
    static bool installed = false;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_sigaction = OnBusError;
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        installed = ::sigaction(SIGBUS, &action, &g_previous) == 0;
    });
    return installed;
}

}  // namespace

CFileWindow::~CFileWindow()
{
    Unmap();
}

bool CFileWindow::Map(int fd, uint64_t offset, size_t length)
{
    Unmap();
    if (length == 0 || !InstallHandler())
        return false;
    const uint64_t start = offset & ~static_cast<uint64_t>(PageSize() - 1);
    const size_t mapped = length + static_cast<size_t>(offset - start);
    int slot = -1;
    for (int i = 0; i < kSlots && slot < 0; ++i) {
        bool expected = false;
        if (g_slots[i].taken.compare_exchange_strong(expected, true))
            slot = i;
    }
    if (slot < 0)
        return false;
    void* base = ::mmap(nullptr, mapped, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(start));
    if (base == MAP_FAILED) {
        g_slots[slot].taken.store(false);
        return false;
    }
    // Known to the handler before the first byte is read.
    g_slots[slot].cut.store(false);
    g_slots[slot].length.store(mapped);
    g_slots[slot].start.store(reinterpret_cast<uintptr_t>(base));
    m_base = base;
    m_mapped = mapped;
    m_data = static_cast<const unsigned char*>(base) + (offset - start);
    m_length = length;
    m_slot = slot;
    return true;
}

void CFileWindow::Unmap()
{
    if (!m_base)
        return;
    Slot& slot = g_slots[m_slot];
    slot.start.store(0);
    slot.length.store(0);
    ::munmap(m_base, m_mapped);
    slot.taken.store(false);
    m_base = nullptr;
    m_data = nullptr;
    m_mapped = 0;
    m_length = 0;
    m_slot = -1;
}

void CFileWindow::Prefetch(size_t from, size_t length)
{
#ifdef MADV_POPULATE_READ
    if (!m_base || from >= m_length)
        return;
    length = std::min(length, m_length - from);
    const auto page = static_cast<uintptr_t>(PageSize());
    const auto begin = reinterpret_cast<uintptr_t>(m_data + from) & ~(page - 1);
    const auto end = reinterpret_cast<uintptr_t>(m_data + from + length);
    // An older kernel, or a file cut meanwhile, says no: the pages then come
    // in as they are read.
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_READ);
#else
    (void)from;
    (void)length;
#endif
}

void CFileWindow::Release(size_t from, size_t length)
{
    if (!m_base || from >= m_length)
        return;
    length = std::min(length, m_length - from);
    // Whole pages only: a page shared with a part still in use stays.
    const auto page = static_cast<uintptr_t>(PageSize());
    const auto begin = (reinterpret_cast<uintptr_t>(m_data + from) + page - 1) & ~(page - 1);
    const auto end = reinterpret_cast<uintptr_t>(m_data + from + length) & ~(page - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

bool CFileWindow::Cut() const
{
    return m_slot >= 0 && g_slots[m_slot].cut.load();
}
