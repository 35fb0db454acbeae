// The encrypted container (".enj"), byte by byte. Integers are unsigned and
// big-endian. Sections follow each other with nothing in between:
//
//   offset  size  field
//   ------  ----  ---------------------------------------------------------
//   header, 64 bytes
//        0     4  magic "WQKE"
//        4     4  format version, 0x01000000; a reader takes none newer
//        8     4  reserved, written 0, never read
//       12  7 x 2 last-write time (UTC): year, month, day, hour, minute,
//                 second, milliseconds
//       26    32  key identifier of the recipient's pair, as it stands
//       58     2  reserved, written 0, never read
//       60     4  N: UTF-16 units of the source file name, at most 260
//   name
//       64   2*N  the source file's bare name, UTF-16 units, no terminator
//   key block
//              4  L: 1 to 1024, then L bytes: one RSA-OAEP ciphertext
//             ..  more entries; their plaintexts joined give the data key
//                 block (a writer puts 4: bytes 0-15, 16-31, 32-47, 48-51)
//              4  0: end of the key block
//   data
//              4  B: 1 to 131072, then B bytes of whole records
//             ..  more blocks (none for an empty file)
//              4  0: end of the data; anything after it is never read
//
//   record, inside a data block: one chunk of up to 8192 plaintext bytes,
//   encrypted on its own (AES-256-CBC from the same key and IV every time,
//   its own PKCS #7 padding), C bytes of ciphertext
//        0     4  R: length of the wrapped part
//        4     4  T: length of the plain part
//        8     R  RSA-OAEP ciphertext of the first min(16, C) bytes
//      8+R     T  the other C - min(16, C) ciphertext bytes as they are
//
//   data key block, 52 bytes
//        0     4  total C of all records (mod 2^32)
//        4    32  AES-256 key
//       36    16  CBC initialisation vector
#pragma once

#include <cstddef>
#include <cstdint>

namespace Enj {

// Header.
inline constexpr char kMagic[4] = {'W', 'Q', 'K', 'E'};
inline constexpr size_t kMagicOffset = 0;
inline constexpr size_t kMagicSize = sizeof kMagic;
inline constexpr size_t kVersionOffset = 4;
inline constexpr size_t kVersionSize = 4;
inline constexpr uint32_t kVersion = 0x01000000;
inline constexpr size_t kReserved1Offset = 8;
inline constexpr size_t kReserved1Size = 4;
inline constexpr size_t kTimeOffset = 12;
inline constexpr size_t kTimeFields = 7;
inline constexpr size_t kTimeFieldSize = 2;
inline constexpr size_t kIdentifierOffset = 26;
inline constexpr size_t kIdentifierSize = 32;
inline constexpr size_t kReserved2Offset = 58;
inline constexpr size_t kReserved2Size = 2;
inline constexpr size_t kNameUnitsOffset = 60;
inline constexpr size_t kNameUnitsSize = 4;
inline constexpr size_t kHeaderSize = 64;

// Name.
inline constexpr size_t kNameOffset = kHeaderSize;
inline constexpr size_t kNameUnitSize = 2;
// A reader takes up to 260 name units; a writer, converting into a buffer
// of 260 units with its terminator, writes at most 259.
inline constexpr size_t kMaxNameUnits = 260;
inline constexpr size_t kMaxWrittenNameUnits = 259;
// The name's 8-bit (UTF-8) form must fit 260 bytes with its terminator.
inline constexpr size_t kMaxNameBytes = 259;

// Key entries and data blocks: a length field, 0 at the end of the section.
inline constexpr size_t kLengthSize = 4;
inline constexpr size_t kTerminatorSize = kLengthSize;
inline constexpr size_t kMaxKeyEntry = 1024;
inline constexpr size_t kMaxBlock = 131072;

// Record.
inline constexpr size_t kWrappedLengthOffset = 0;
inline constexpr size_t kPlainLengthOffset = 4;
inline constexpr size_t kRecordHeaderSize = 8;

// Chunks.
inline constexpr size_t kChunkSize = 8192;
// Bytes of every chunk's ciphertext that are wrapped with RSA.
inline constexpr size_t kWrappedPrefix = 16;
// The most one wrapped part may unwrap to. A record with a plain part wraps
// exactly the first 16 bytes; one without may wrap a whole short chunk (its
// writer's hold 16 bytes, another writer's up to 128), so the records' total
// is known from their framing up to that.
inline constexpr size_t kMaxUnwrappedPiece = 128;

// Data key block.
inline constexpr size_t kTotalOffset = 0;
inline constexpr size_t kTotalSize = 4;
inline constexpr size_t kAesKeyOffset = 4;
inline constexpr size_t kAesKeySize = 32;
inline constexpr size_t kIvOffset = 36;
inline constexpr size_t kIvSize = 16;
inline constexpr size_t kDataKeyBlockSize = 52;
// A writer wraps the block in pieces of 16 bytes, the last one shorter.
inline constexpr size_t kKeyPieceSize = 16;
inline constexpr size_t kKeyEntriesWritten = (kDataKeyBlockSize + kKeyPieceSize - 1) / kKeyPieceSize;

// Each field starts where the one before ends.
static_assert(kMagicOffset + kMagicSize == kVersionOffset && kVersionOffset + kVersionSize == kReserved1Offset &&
              kReserved1Offset + kReserved1Size == kTimeOffset &&
              kTimeOffset + kTimeFields * kTimeFieldSize == kIdentifierOffset &&
              kIdentifierOffset + kIdentifierSize == kReserved2Offset &&
              kReserved2Offset + kReserved2Size == kNameUnitsOffset &&
              kNameUnitsOffset + kNameUnitsSize == kHeaderSize);
static_assert(kWrappedLengthOffset + kLengthSize == kPlainLengthOffset);
static_assert(kPlainLengthOffset + kLengthSize == kRecordHeaderSize);
static_assert(kTotalOffset + kTotalSize == kAesKeyOffset && kAesKeyOffset + kAesKeySize == kIvOffset &&
              kIvOffset + kIvSize == kDataKeyBlockSize);
static_assert(kKeyEntriesWritten == 4);

}  // namespace Enj
