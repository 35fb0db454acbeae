// The user's key pairs: importing an exported pair, exporting a pair or its
// public key, and the changes of the list.
#pragma once

#include <string>

#include "config/KeyPairList.h"
#include "services/ListEdits.h"
#include "services/Outcome.h"

// The field a refusal of the import points at (Outcome::field).
enum ImportField { kImportName = 1, kImportFile = 2 };

// The import's checks in their order: a name, a file name, a file there,
// a whole exported pair in it (opened with passphrase when it is under one:
// PassphraseWrong when that fails), a pair not in the list yet. identifier
// receives the pair's key identifier.
Outcome CheckImport(const CKeyPairList& list, const std::string& file, const std::string& name,
                    std::string& identifier, const std::string& passphrase = {});
// Checks, then copies the pair into the keys folder and enters it as one
// change under the lock (at index, or before the entry when before is given),
// so that of several imports of one pair exactly one enters it.
// A pair under a passphrase is entered as it is, still under it.
Outcome ImportKeyPair(CKeyPairList& list, const std::string& file, const std::string& name, int index,
                      const CListRecord* before = nullptr, const std::string& passphrase = {});

// Enters a pair whose key file a key creation has just written (at index, or
// before the entry when before is given); when it cannot be entered the file
// goes again.
Outcome EnterCreatedKeyPair(CKeyPairList& list, const std::string& name, const std::string& keyFile, int index,
                            const CListRecord* before = nullptr);

// Writes the entry's public-key file, or its whole key pair file, to target:
// over an existing file only when replace is set, never over one of the
// program's own files.
Outcome ExportPublicKey(const CKeyPairList& list, int index, const std::string& target, bool replace);
// A pair under a passphrase is written under it.
Outcome ExportKeyPair(const CKeyPairList& list, int index, const std::string& target, bool replace);
// The compatible export: the pair without passphrase, the form older copies
// of the program read; a protected pair is opened with passphrase first.
Outcome ExportKeyPairUnprotected(const CKeyPairList& list, int index, const std::string& target, bool replace,
                                 const std::string& passphrase);
// The same for a pair opened already (the window asked for its passphrase).
Outcome ExportOpenKeyPair(const CKeyPair& pair, const std::string& target, bool replace);

// Whether the entry's pair, or a key pair file, is under a passphrase
// (false when it cannot be read).
bool IsKeyPairProtected(const CKeyPairList& list, int index);
bool IsKeyPairFileProtected(const std::string& path);
// Sets, changes or, with an empty newPassphrase, removes the passphrase of
// the entry's pair (oldPassphrase opens a protected one). The key file is
// replaced atomically: until the new one is complete and on disk the old
// one stays, and a run killed meanwhile leaves it as it was.
Outcome ChangeKeyPassphrase(const CKeyPairList& list, int index, const std::string& oldPassphrase,
                            const std::string& newPassphrase);

// Gives the entry a new name; its key file stays.
Outcome RenameKeyPair(CKeyPairList& list, const EntryRef& entry, const std::string& name);
// Removes the entry, and its key file once no entry names it any more.
Outcome RemoveKeyPair(CKeyPairList& list, const EntryRef& entry, int* removedAt = nullptr);
Outcome MoveKeyPair(CKeyPairList& list, const EntryRef& entry, int step);
