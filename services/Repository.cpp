/*
 * Holds the one program-wide repository behind a file-scope pointer. GetRepository builds it on
 * first use, loads the machine address and then every store. On failure it keeps the load failure
 * and drops the half-built repository, so the next call tries again. LoadedRepository and
 * RepositoryFailure only read that state, and DestroyRepository clears the repository.
 */
#include "services/Repository.h"

#include "config/StoreLock.h"
#include "util/FolderPaths.h"
#include "util/MachineAddress.h"

#include "res/StringTable.h"

namespace {
// Stays null until a load succeeds, and again after DestroyRepository.
std::unique_ptr<CPelsundRepository> g_repository;
// Cleared at each new build attempt, so it describes only the latest failed GetRepository.
FileFailure g_repositoryFailure;
}

CPelsundRepository::CPelsundRepository() = default;
CPelsundRepository::~CPelsundRepository() = default;

bool CPelsundRepository::Load()
{
    m_keyPairList = std::make_unique<CKeyPairList>();
    m_destinationList = std::make_unique<CDestinationList>();
    m_internetSetting = std::make_unique<CInternetSetting>();
    m_internetSetting->UseKeyring(&SessionKeyring(), LoadString(Str::KeyringItemLabel));
    m_keyPinList = std::make_unique<CKeyPinList>();
    m_pinnedUrlList = std::make_unique<CPinnedUrlList>();
    m_keyGenerator = std::make_unique<CKeyGenerator>();
    const std::string& folder = GetDataFolder();
    // An empty data folder fails every store without touching the disk. Each later store is still
    // loaded when an earlier one fails, so all their failures are known.
    bool keysOk = !folder.empty() && m_keyPairList->Load(folder);
    // A run killed between a key file and keys.conf is finished now, under the lock.
    if (keysOk && HasDeadKeyFileMarkers())
        m_keyPairList->Update([] { return StoreEdit::Unchanged; });
    bool destOk = !folder.empty() && m_destinationList->Load(folder);
    bool inetOk = !folder.empty() && m_internetSetting->Load(folder);
    bool pinsOk = !folder.empty() && m_keyPinList->Load(folder);
    bool pinnedOk = !folder.empty() && m_pinnedUrlList->Load(folder);
    // Cleared so that a second Load reports only its own failures. Every store with a failure is
    // then offered to Set in the order key pairs, destinations, settings, pins, pinned URLs.
    m_loadFailure = {};
    for (const CConfFile* store : {static_cast<const CConfFile*>(m_keyPairList.get()),
                                   static_cast<const CConfFile*>(m_destinationList.get()),
                                   static_cast<const CConfFile*>(m_internetSetting.get()),
                                   static_cast<const CConfFile*>(m_keyPinList.get()),
                                   static_cast<const CConfFile*>(m_pinnedUrlList.get())})
        if (store->GetFailure().IsSet())
            m_loadFailure.Set(store->GetFailure().error, store->GetFailure().path);
    // The result is false if any one store failed, even though the others stay loaded.
    return keysOk && destOk && inetOk && pinsOk && pinnedOk;
}

CPelsundRepository* GetRepository()
{
    if (g_repository)
        return g_repository.get();
    g_repository = std::make_unique<CPelsundRepository>();
    // The password in inet.conf is keyed to this machine: know it before loading.
    LoadMachineAddress();
    g_repositoryFailure = {};
    // The failure is copied out before reset, because LoadFailure lives in the repository that is
    // about to be destroyed.
    if (!g_repository->Load()) {
        g_repositoryFailure = g_repository->LoadFailure();
        g_repository.reset();
        return nullptr;
    }
    return g_repository.get();
}

CPelsundRepository* LoadedRepository()
{
    return g_repository.get();
}

const FileFailure& RepositoryFailure()
{
    return g_repositoryFailure;
}

std::vector<std::string> StoreFileNames()
{
    // Throwaway, unloaded stores are built only to ask for their file names. The lock's name is
    // added so that IsProgramFile refuses to write over it too.
    return {CKeyPairList().GetFileName(), CDestinationList().GetFileName(), CInternetSetting().GetFileName(),
            CKeyPinList().GetFileName(), CPinnedUrlList().GetFileName(), CStoreLock::kFileName};
}

void DestroyRepository()
{
    g_repository.reset();
}
