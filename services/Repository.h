// The one place that owns every store of the program.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "config/DestinationList.h"
#include "config/InternetSetting.h"
#include "config/KeyPinList.h"
#include "crypto/KeyGenerator.h"
#include "config/KeyPairList.h"

class CPelsundRepository {
public:
    CPelsundRepository();
    ~CPelsundRepository();
    CPelsundRepository(const CPelsundRepository&) = delete;
    CPelsundRepository& operator=(const CPelsundRepository&) = delete;

    CKeyGenerator& GetKeyGenerator() { return *m_keyGenerator; }
    CKeyPairList& GetKeyPairList() { return *m_keyPairList; }
    CDestinationList& GetDestinationList() { return *m_destinationList; }
    CInternetSetting& GetInternetSetting() { return *m_internetSetting; }
    CKeyPinList& GetKeyPinList() { return *m_keyPinList; }
    CPinnedUrlList& GetPinnedUrlList() { return *m_pinnedUrlList; }

    // Loads the key pair list, the destination list, the internet settings
    // and the key pins from the data folder, all of them even when one fails.
    bool Load();
    // The cause of the first store that failed to load.
    const FileFailure& LoadFailure() const { return m_loadFailure; }

private:
    // Destroyed in reverse order: pins, settings, destinations, key pairs, generator.
    std::unique_ptr<CKeyGenerator> m_keyGenerator;
    std::unique_ptr<CKeyPairList> m_keyPairList;
    std::unique_ptr<CDestinationList> m_destinationList;
    std::unique_ptr<CInternetSetting> m_internetSetting;
    std::unique_ptr<CKeyPinList> m_keyPinList;
    std::unique_ptr<CPinnedUrlList> m_pinnedUrlList;
    FileFailure m_loadFailure;
};

// The names of the files the stores and their lock keep in the data folder.
std::vector<std::string> StoreFileNames();

// The program-wide repository, built and loaded on first use from the
// published data folder; nullptr when a store cannot be loaded (the next call
// tries again).
CPelsundRepository* GetRepository();
// The repository when it is loaded, else nullptr; never loads it.
CPelsundRepository* LoadedRepository();
// Why the last GetRepository failed: the store and the system's reason.
const FileFailure& RepositoryFailure();
// Destroys the repository (end of the run, or between tests).
void DestroyRepository();
