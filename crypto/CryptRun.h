// What an encryption and a decryption run share: the job they report to,
// their worker threads and their batch buffers. Private to FileEncrypt.cpp
// and FileDecrypt.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "crypto/EncryptedFile.h"
#include "crypto/FileCrypt.h"
#include "crypto/WorkerPool.h"
#include "util/TempFiles.h"

// Batches read ahead: the workers go on with the next while this thread
// writes one and reads another.
constexpr size_t kInFlight = 3;

// The job a run reports to: the caller's, or one that allows replacing (the
// callers without a job asked before, through the file dialog).
struct JobScope {
    explicit JobScope(CCryptJob* given);
    bool Fail(const FileFailure& failure);
    // The first failure's kind is the one reported.
    bool FailAs(CryptFailureKind kind);
    // A read of the container that failed: the system's reason when there
    // is one, a damaged container otherwise.
    bool FailReading(const CEncryptedFile& container);
    bool FailSystem(int error, const std::string& path);
    bool Cancelled();
    void Progress(uint64_t done, uint64_t total);

    CCryptJob local;
    CCryptJob& job;
    uint64_t lastDone = 0;
};

// Waits for the pool's round before the buffers it works on go away.
struct RoundGuard {
    CWorkerPool& pool;
    ~RoundGuard() { pool.Wait(); }
};

// Worker threads for a run: one per usable CPU, within reason.
size_t WantedWorkers();

// A buffer that is not zeroed first: batches are large and every byte is
// written before it is read, and pages never touched are never mapped in.
class CRawBuffer {
public:
    unsigned char* data() { return m_bytes.get(); }
    size_t size() const { return m_size; }
    void resize(size_t size)
    {
        if (size > m_capacity) {
            m_bytes.reset(new unsigned char[size]);
            m_capacity = size;
        }
        m_size = size;
    }

private:
    std::unique_ptr<unsigned char[]> m_bytes;
    size_t m_size = 0;
    size_t m_capacity = 0;
};
