// format_limit: the fastest this machine can encrypt and decrypt a container,
// counting only the format's own crypto and no I/O. Each 8192-byte chunk costs
// one AES-256-CBC run with the cipher set up afresh and one RSA-2048 OAEP
// (SHA-1) operation on a 16-byte piece; the key block adds four more RSA
// operations. Rates are measured with 1 process and with one process per CPU
// at once; a benchmark compares its own times with the LIMIT lines of the same
// run, since on a shared machine only side-by-side ratios mean anything.
//
//   format_limit [-t SECONDS] [-r ROUNDS] [-c] [-n FILES] [MiB ...]
//   -c: only the rates on all CPUs, for measuring again and again between
//       the runs of a benchmark (the LIMIT lines then have no 1-core times)
//   -n: FILES containers of each size in one run (every file has its own
//       chunks and key block; on all CPUs the key blocks of different files
//       overlap, so there they count as spread over the CPUs)
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr size_t kChunk = 8192;
constexpr size_t kCipherChunk = kChunk + 16;  // PKCS#7 adds a whole block
constexpr size_t kPiece = 16;
constexpr size_t kWrapped = 256;
constexpr double kMiB = 1024.0 * 1024.0;
constexpr long kMinOps = 2000;

[[noreturn]] void Die(const char* what)
{
    std::fprintf(stderr, "format_limit: %s\n", what);
    std::exit(2);
}

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double CpuNow()
{
    timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Everything one worker needs, made before the clock starts.
class Worker {
public:
    explicit Worker(EVP_PKEY* key)
    {
        m_decrypt = MakeContext(key, false);
        m_encrypt = MakeContext(key, true);
        m_cipherCtx = EVP_CIPHER_CTX_new();
        m_cipher = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
        if (!m_cipherCtx || !m_cipher || RAND_bytes(m_aesKey, sizeof m_aesKey) != 1 ||
            RAND_bytes(m_iv, sizeof m_iv) != 1 || RAND_bytes(m_plain, sizeof m_plain) != 1)
            Die("cipher set-up");
        EncryptChunk();
        WrapPiece(m_cipherText, m_wrapped);
    }
    ~Worker()
    {
        EVP_PKEY_CTX_free(m_decrypt);
        EVP_PKEY_CTX_free(m_encrypt);
        EVP_CIPHER_CTX_free(m_cipherCtx);
        EVP_CIPHER_free(m_cipher);
    }

    void Unwrap()
    {
        unsigned char piece[kWrapped];
        size_t length = sizeof piece;
        if (EVP_PKEY_decrypt(m_decrypt, piece, &length, m_wrapped, kWrapped) <= 0 || length != kPiece)
            Die("RSA private operation");
    }
    void Wrap()
    {
        unsigned char wrapped[kWrapped];
        WrapPiece(m_cipherText, wrapped);
    }
    void EncryptChunk()
    {
        int n = 0, tail = 0;
        if (EVP_CipherInit_ex(m_cipherCtx, m_cipher, nullptr, m_aesKey, m_iv, 1) != 1 ||
            EVP_CipherUpdate(m_cipherCtx, m_cipherText, &n, m_plain, kChunk) != 1 ||
            EVP_CipherFinal_ex(m_cipherCtx, m_cipherText + n, &tail) != 1 || n + tail != kCipherChunk)
            Die("AES encryption");
    }
    void DecryptChunk()
    {
        unsigned char plain[kCipherChunk];
        int n = 0, tail = 0;
        if (EVP_CipherInit_ex(m_cipherCtx, m_cipher, nullptr, m_aesKey, m_iv, 0) != 1 ||
            EVP_CipherUpdate(m_cipherCtx, plain, &n, m_cipherText, kCipherChunk) != 1 ||
            EVP_CipherFinal_ex(m_cipherCtx, plain + n, &tail) != 1 || n + tail != kChunk)
            Die("AES decryption");
    }

private:
    static EVP_PKEY_CTX* MakeContext(EVP_PKEY* key, bool encrypt)
    {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
        if (!ctx || (encrypt ? EVP_PKEY_encrypt_init(ctx) : EVP_PKEY_decrypt_init(ctx)) <= 0 ||
            EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) <= 0 ||
            EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha1()) <= 0 || EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha1()) <= 0)
            Die("RSA context");
        return ctx;
    }
    void WrapPiece(const unsigned char* piece, unsigned char* wrapped)
    {
        size_t length = kWrapped;
        if (EVP_PKEY_encrypt(m_encrypt, wrapped, &length, piece, kPiece) <= 0 || length != kWrapped)
            Die("RSA public operation");
    }

    EVP_PKEY_CTX* m_decrypt = nullptr;
    EVP_PKEY_CTX* m_encrypt = nullptr;
    EVP_CIPHER_CTX* m_cipherCtx = nullptr;
    EVP_CIPHER* m_cipher = nullptr;
    unsigned char m_aesKey[32];
    unsigned char m_iv[16];
    unsigned char m_plain[kChunk];
    unsigned char m_cipherText[kCipherChunk];
    unsigned char m_wrapped[kWrapped];
};

enum Test { kUnwrap, kWrap, kAesEncrypt, kAesDecrypt, kChunkDecrypt, kChunkEncrypt, kTestCount };
const char* const kTestNames[kTestCount] = {"rsa-private", "rsa-public",   "aes-encrypt",
                                            "aes-decrypt", "chunk-decrypt", "chunk-encrypt"};

void RunOnce(Worker& worker, Test test)
{
    switch (test) {
    case kUnwrap: worker.Unwrap(); break;
    case kWrap: worker.Wrap(); break;
    case kAesEncrypt: worker.EncryptChunk(); break;
    case kAesDecrypt: worker.DecryptChunk(); break;
    case kChunkDecrypt: worker.Unwrap(); worker.DecryptChunk(); break;
    case kChunkEncrypt: worker.EncryptChunk(); worker.Wrap(); break;
    default: break;
    }
}

struct Sample {
    double ops = 0, seconds = 0, cpu = 0;
};

// One worker process: waits for the start signal so that all run together.
[[noreturn]] void Child(EVP_PKEY* key, Test test, double seconds, int startFd, int resultFd)
{
    Worker worker(key);
    for (int i = 0; i < 20; ++i)  // caches, blinding, clock speed
        RunOnce(worker, test);
    char go = 0;
    if (read(startFd, &go, 1) != 1)
        Die("start signal");
    Sample sample;
    double start = Now(), cpuStart = CpuNow();
    do {
        RunOnce(worker, test);
        ++sample.ops;
        sample.seconds = Now() - start;
    } while (sample.seconds < seconds || sample.ops < kMinOps);
    sample.cpu = CpuNow() - cpuStart;
    if (write(resultFd, &sample, sizeof sample) != sizeof sample)
        Die("result");
    _exit(0);
}

struct Rate {
    double perSecond = 0;  // operations per second, summed over the processes
    double lowestCpu = 1;  // smallest share of its wall time a process got
};

Rate Measure(EVP_PKEY* key, Test test, int processes, double seconds)
{
    int start[2], result[2];
    if (pipe(start) != 0 || pipe(result) != 0)
        Die("pipe");
    std::fflush(nullptr);
    for (int i = 0; i < processes; ++i) {
        pid_t pid = fork();
        if (pid < 0)
            Die("fork");
        if (pid == 0) {
            close(start[1]);
            close(result[0]);
            Child(key, test, seconds, start[0], result[1]);
        }
    }
    close(start[0]);
    close(result[1]);
    usleep(100000);
    for (int i = 0; i < processes; ++i)
        if (write(start[1], "g", 1) != 1)
            Die("start");
    Rate rate;
    for (int i = 0; i < processes; ++i) {
        Sample sample;
        if (read(result[0], &sample, sizeof sample) != sizeof sample)
            Die("a worker failed");
        rate.perSecond += sample.ops / sample.seconds;
        rate.lowestCpu = std::min(rate.lowestCpu, sample.cpu / sample.seconds);
    }
    for (int i = 0; i < processes; ++i)
        wait(nullptr);
    close(start[1]);
    close(result[0]);
    return rate;
}

int UsableCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    return std::max(1, CPU_COUNT(&set));
}

}  // namespace

int main(int argc, char** argv)
{
    double seconds = 1.5;
    int rounds = 2;
    bool allCpusOnly = false;
    long files = 1;
    int option;
    while ((option = getopt(argc, argv, "t:r:cn:")) != -1) {
        if (option == 't')
            seconds = std::atof(optarg);
        else if (option == 'r')
            rounds = std::atoi(optarg);
        else if (option == 'c')
            allCpusOnly = true;
        else if (option == 'n')
            files = std::atol(optarg);
        else
            Die("usage: format_limit [-t SECONDS] [-r ROUNDS] [-c] [-n FILES] [MiB ...]");
    }
    std::vector<double> sizes;
    for (int i = optind; i < argc; ++i)
        sizes.push_back(std::atof(argv[i]));
    if (sizes.empty())
        sizes = {64};
    if (rounds < 1 || seconds <= 0 || files < 1)
        Die("bad -t, -r or -n");

    EVP_PKEY* key = EVP_RSA_gen(2048);
    if (!key)
        Die("key generation");
    const int cpus = UsableCpus();
    const int counts[2] = {1, cpus};
    const int firstCount = allCpusOnly ? 1 : 0;

    // Noise on a shared machine only ever slows a run down: keep the best round.
    std::map<std::pair<int, int>, Rate> best;
    Measure(key, kUnwrap, cpus, std::min(0.5, seconds));  // let the CPUs clock up
    std::printf("# round processes test ops_per_s cpu%%\n");
    for (int round = 1; round <= rounds; ++round)
        for (int c = firstCount; c < 2; ++c) {
            const int p = counts[c];
            for (int t = 0; t < kTestCount; ++t) {
                Rate rate = Measure(key, static_cast<Test>(t), p, seconds);
                std::printf("# %d %d %-13s %10.1f %4.0f\n", round, p, kTestNames[t], rate.perSecond,
                            100 * rate.lowestCpu);
                std::fflush(stdout);
                Rate& kept = best[{p, t}];
                if (rate.perSecond > kept.perSecond)
                    kept = rate;
            }
            if (cpus == 1)
                break;
        }

    // Seconds per chunk: the sum of the parts, or the whole chunk measured
    // directly when that is faster.
    double decryptChunk[2], encryptChunk[2], privateOp[2], publicOp[2];
    bool noisy = false;
    for (int i = firstCount; i < 2; ++i) {
        auto rate = [&](Test t) { return best[{counts[i], t}].perSecond; };
        for (int t = 0; t < kTestCount; ++t)
            noisy = noisy || best[{counts[i], t}].lowestCpu < 0.9;
        privateOp[i] = 1 / rate(kUnwrap);
        publicOp[i] = 1 / rate(kWrap);
        decryptChunk[i] = std::min(privateOp[i] + 1 / rate(kAesDecrypt), 1 / rate(kChunkDecrypt));
        encryptChunk[i] = std::min(publicOp[i] + 1 / rate(kAesEncrypt), 1 / rate(kChunkEncrypt));
        std::printf("# %d process%s: decrypt %.1f MiB/s, encrypt %.1f MiB/s\n", counts[i], counts[i] > 1 ? "es" : "",
                    kChunk / kMiB / decryptChunk[i], kChunk / kMiB / encryptChunk[i]);
    }
    if (noisy)
        std::printf("# WARNING: another job shared the CPUs (a worker got under 90%% of its core)\n");
    for (double mib : sizes) {
        auto chunks = static_cast<long long>(std::ceil(mib * kMiB / kChunk));
        if (files > 1) {
            // One line for the whole set: each file's chunks and its four key
            // block operations, which other files' work can overlap.
            const double n = static_cast<double>(files);
            std::printf("LIMIT size_mib=%g files=%ld chunks=%lld", mib, files, chunks * files);
            if (!allCpusOnly)
                std::printf(" dec_1c_s=%.3f", n * (chunks * decryptChunk[0] + 4 * privateOp[0]));
            std::printf(" dec_%dc_s=%.3f", cpus, n * (chunks * decryptChunk[1] + 4 * privateOp[1]));
            if (!allCpusOnly)
                std::printf(" enc_1c_s=%.3f", n * (chunks * encryptChunk[0] + 4 * publicOp[0]));
            std::printf(" enc_%dc_s=%.3f\n", cpus, n * (chunks * encryptChunk[1] + 4 * publicOp[1]));
            continue;
        }
        if (allCpusOnly) {
            // One operation at a time takes as long as one CPU's share of the
            // rate on all of them.
            std::printf("LIMIT size_mib=%g chunks=%lld dec_%dc_s=%.3f enc_%dc_s=%.3f\n", mib, chunks, cpus,
                        chunks * decryptChunk[1] + 4 * cpus * privateOp[1], cpus,
                        chunks * encryptChunk[1] + 4 * cpus * publicOp[1]);
            continue;
        }
        // The key block's four entries are wrapped or unwrapped one after another.
        std::printf("LIMIT size_mib=%g chunks=%lld dec_1c_s=%.3f dec_%dc_s=%.3f enc_1c_s=%.3f enc_%dc_s=%.3f\n", mib,
                    chunks, chunks * decryptChunk[0] + 4 * privateOp[0], cpus,
                    chunks * decryptChunk[1] + 4 * privateOp[0], chunks * encryptChunk[0] + 4 * publicOp[0], cpus,
                    chunks * encryptChunk[1] + 4 * publicOp[0]);
    }
    EVP_PKEY_free(key);
    return 0;
}
