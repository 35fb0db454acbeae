// Hybrid encryption of one file into a container and back: AES-256-CBC in
// chunks of 8192 bytes, with the AES key, the IV and the first 16 bytes of
// every encrypted chunk wrapped by RSA-OAEP.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "crypto/KeyFiles.h"
#include "crypto/KeyPairSource.h"

class CCommitGroup;

class ISavePathAsker {
public:
    virtual ~ISavePathAsker();
    // Gets the output path for a decryption, proposing a bare file name
    // (possibly empty). False when the user declines; the asker remembers that.
    virtual bool AskSavePath(const std::string& proposedName, std::string& outputPath) = 0;
    // Opens the private key of a pair under a passphrase (pair.Unlock), asked
    // before the output path. False when it stays locked: no passphrase to be
    // had, declined, or wrong every time.
    virtual bool UnlockKeyPair(CKeyPair& pair);
};

// Why a run failed, as far as it can tell.
enum class CryptFailureKind {
    Unknown,
    System,         // cause and systemError say what the system refused
    Damaged,        // a container cut short or changed, or made for another pair
    NoKeyPair,      // no pair of the list has the container's identifier
    NotContainer,   // the file does not begin as a container does
    Locked,         // the pair is under a passphrase that was not given
};

// What a caller asks of, and learns from, one encryption or decryption.
struct CCryptJob {
    // Bytes done of the total: source bytes when encrypting, container bytes
    // when decrypting. Never decreasing; a finished run ends with done == total.
    // Called from the thread that runs the work.
    std::function<void(uint64_t done, uint64_t total)> progress;
    // Polled between pieces of work; true stops the run, which then leaves
    // nothing behind and reports wasCancelled.
    std::function<bool()> cancelled;
    // An existing output may be replaced (--force, or the overwrite question
    // answered Yes); otherwise a file of that name makes the run fail.
    bool replaceExisting = false;
    // The name an encryption stores for its source instead of the source's
    // own (a folder's archive read through /proc/self/fd); "" for the source's.
    std::string storedName;

    // Filled by a failed run.
    bool wasCancelled = false;
    // The system's reason with its path where one is known, e.g.
    // "/x/out.bin: No space left on device"; empty for a damaged container.
    std::string cause;
    // The errno behind cause (EEXIST when the output appeared meanwhile), 0 without one.
    int systemError = 0;
    // The path the system refused: the input, or the output or its folder.
    std::string failedPath;
    // What kind of failure it was; for NoKeyPair, the identifier the
    // container names (its 32 bytes as they stand).
    CryptFailureKind failureKind = CryptFailureKind::Unknown;
    std::string identifier;

    // Test hook: called just before the output is given its name.
    std::function<void()> beforeCommit;

    // Encryption only: when set, the finished container joins this group
    // instead of being committed, and gets its name, on disk, when the
    // caller commits the group; until then a success means complete, not
    // named. Without it the container is on disk under its name on return.
    CCommitGroup* commitGroup = nullptr;
    // Encryption only: the calling thread does all the crypto itself, for a
    // caller that keeps the other cores busy with other files.
    bool oneThread = false;
};

// Encrypts source for the holder of key into a container at output. The key's
// data key block is drawn afresh. The container is written once, in the
// output's folder, where a killed process leaves nothing; an existing output
// is replaced only by a complete container and only when the job allows it
// (without a job it does). On failure nothing is written.
bool EncryptFile(const std::string& source, const std::string& output, CPublicKey& key,
                 CCryptJob* job = nullptr);

// Decrypts a container with the pair the source holds for its identifier
// (the user's key pair list in the program). The output path is
// asked for once, after the key block has been opened and the whole data
// checked (read, not decrypted: block and record framing, wrapped parts as
// long as the pair's modulus, the stored total), and before any data is
// decrypted; the decryption checks again, as the file may change meanwhile. The plaintext is built in the output's folder as an unnamed file,
// gets the stored last-write time and then its name (replacing an existing
// output atomically when the job allows it, or without a job); on failure an
// existing output is as it was. A container whose records do not add up to
// the total in its key block (cut, spliced) is refused.
bool DecryptFile(const std::string& container, ISavePathAsker& asker, const IKeyPairSource& keys,
                 CCryptJob* job = nullptr);

// The stored source name as a bare file name: no folder part, never "." or
// "..", nothing after a NUL; "" when nothing usable is left.
std::string ProposedOutputName(const std::string& storedName);

// Whether a public key can make containers every reader can open: its
// ciphertexts fit a key entry and OAEP can wrap 16 bytes with it.
bool IsUsableWrappingKey(EVP_PKEY* key);
