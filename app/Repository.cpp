/*
 * Keeps one process-wide repository that GetRepository creates on first use. It loads the machine
 * address first, then calls Load. If any load fails, the repository is discarded and nullptr is
 * returned, so a later call starts over; DestroyRepository frees it.
 */
#include "app/Repository.h"

#include "util/FolderPaths.h"
#include "util/MachineAddress.h"

#include "res/StringTable.h"

namespace {
std::unique_ptr<CPelsundRepository> g_repository;
}

// Maps the store's last error to a string id: busy and gone get their own message, and any other
// error gets otherFailure.
int StoreFailureMessage(const CConfFile& store, int otherFailure)
{
    switch (store.GetLastError()) {
    case StoreError::Busy: return Str::StoreBusy;
    case StoreError::Gone: return Str::EntryGone;
    default: return otherFailure;
    }
}

CPelsundRepository::CPelsundRepository() = default;
CPelsundRepository::~CPelsundRepository() = default;

bool CPelsundRepository::Load()
{
    m_keyPairList = std::make_unique<CKeyPairList>();
    m_destinationList = std::make_unique<CDestinationList>();
    m_internetSetting = std::make_unique<CInternetSetting>();
    m_keyPinList = std::make_unique<CKeyPinList>();
    m_keyGenerator = std::make_unique<CKeyGenerator>();
    const std::string& folder = GetDataFolder();
    // Each load is a separate statement, so all four run even after one fails; an empty folder
    // makes all four false.
    bool keysOk = !folder.empty() && m_keyPairList->Load(folder);
    bool destOk = !folder.empty() && m_destinationList->Load(folder);
    bool inetOk = !folder.empty() && m_internetSetting->Load(folder);
    bool pinsOk = !folder.empty() && m_keyPinList->Load(folder);
    return keysOk && destOk && inetOk && pinsOk;
}

CPelsundRepository* GetRepository()
{
    if (g_repository)
        return g_repository.get();
    g_repository = std::make_unique<CPelsundRepository>();
    // The password in inet.conf is keyed to this machine: know it before loading.
    LoadMachineAddress();
    if (!g_repository->Load()) {
        g_repository.reset();
        return nullptr;
    }
    return g_repository.get();
}

void DestroyRepository()
{
    g_repository.reset();
}
