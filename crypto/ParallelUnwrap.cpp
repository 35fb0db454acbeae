#include "crypto/ParallelUnwrap.h"

#include <algorithm>
#include <thread>

bool CParallelUnwrap::Init(EVP_PKEY* key)
{
    size_t count = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
    m_workers = std::vector<CRsaOaep>(count);
    for (CRsaOaep& worker : m_workers)
        if (!worker.InitDecrypt(key))
            return false;
    return true;
}

bool CParallelUnwrap::Run(const CRecordView* records, size_t count, unsigned char* heads, size_t* sizes)
{
    if (count > kBatch || m_workers.empty())
        return false;
    const size_t stripes = std::min(m_workers.size(), count);
    // Stripe w takes the records w, w + stripes, ...; each has its own context.
    auto unwrapStripe = [&](size_t w) {
        for (size_t i = w; i < count; i += stripes) {
            sizes[i] = 0;
            if (!m_workers[w].Decrypt(records[i].wrapped, records[i].wrappedLength, heads + i * kHeadLimit,
                                      kHeadLimit, sizes[i]))
                sizes[i] = 0;
        }
    };
    std::vector<std::thread> threads;
    for (size_t w = 1; w < stripes; ++w)
        threads.emplace_back(unwrapStripe, w);
    unwrapStripe(0);
    for (std::thread& thread : threads)
        thread.join();
    return std::all_of(sizes, sizes + count, [](size_t size) { return size >= 1; });
}
