// The container class on its own: the writer's layout and the reader's limits.
#include <gtest/gtest.h>

#include "crypto/EncryptedFile.h"
#include "tests/crypto/ContainerBytes.h"
#include "tests/crypto/TestKeys.h"
#include "tests/support/TestDataDir.h"
#include "util/FileUtil.h"

namespace {

// Exercises CEncryptedFile by itself: the writer is checked against the bytes it lays out, and the
// reader against hand-built inputs at and just past its limits. The layout is a 64-byte header,
// the name as big-endian 16-bit units, length-prefixed key entries ended by a zero length, then
// length-prefixed blocks of records ended by a zero length. Writing goes to a temporary file that
// only a successful Close makes into the output, so the tests check that the output is absent or
// unchanged and that no temporary file is left behind. The reader tests write bytes to a file,
// open it and read the header before any key entry or block, and CRecordWalker is tested on raw
// block bytes.
const std::string kIdentifier = "0123456789ABCDEF0123456789ABCDEF";
// Header() writes these seven values in this order, and the reader tests expect year 2007 and
// milliseconds 2 back from them.
const CTimeRecord kTime{2007, 3, 1, 5, 4, 3, 2};

class EncryptedFileTest : public ::testing::Test {
protected:
    TestDataDir dir;
    std::string output = dir.Path("out.enj");

    // A valid header (64 bytes) for the reader tests.
    std::string Header(uint32_t version = 0x01000000)
    {
        // The layout is magic, version, four zero bytes, the seven 16-bit time fields at offsets
        // 12..25, the 32-byte identifier at 26..57, two zero bytes, and the name length N at
        // 60..63. N is left at 0, so no name bytes follow and the whole header is 64 bytes.
        std::string h = "WQKE" + Be32(version) + Be32(0);
        for (uint16_t field : {2007, 3, 1, 5, 4, 3, 2})
            h += Be16(field);
        return h + kIdentifier + Be16(0) + Be32(0);
    }

    // Opening must succeed for every input. Only ReadHeader's verdict is passed back through ok.
    // The file stays open so the caller can go on with ReadKeyEntry or ReadBlock, and the caller
    // closes it.
    std::string WriteAndRead(const std::string& bytes, CEncryptedFile& file, CTimeRecord& time, bool& ok)
    {
        std::string path = dir.Path("in.enj");
        WriteFileBytes(path, bytes);
        EXPECT_TRUE(file.OpenForReading(path));
        ok = file.ReadHeader(time);
        return path;
    }
};

TEST_F(EncryptedFileTest, WriterLaysOutHeaderNameKeyBlockAndBlocks)
{
    CEncryptedFile file;
    ASSERT_TRUE(file.OpenForWriting(output));
    ASSERT_TRUE(file.SetName("/some/folder/na\xC3\xAFve \xF0\x9F\x98\x80.txt"));
    file.SetIdentifier(kIdentifier);
    ASSERT_TRUE(file.WriteHeader(kTime));
    ASSERT_TRUE(file.OpenDataTemp());
    // 16 full records of a 2048-bit key: 15 fill the first block, the 16th starts another.
    const std::string wrapped(256, 'w');
    // Each record is 8 bytes of lengths plus 256 + 8192 = 8456 bytes. Fifteen records take 126840
    // bytes, which fits the 131072-byte block limit, while a sixteenth would bring it to 135296.
    const std::string plain(8192, 'p');
    for (int i = 0; i < 16; ++i) {
        auto* w = reinterpret_cast<const unsigned char*>(wrapped.data());
        auto* p = reinterpret_cast<const unsigned char*>(plain.data());
        ASSERT_TRUE(file.AddRecord(w, wrapped.size(), p, plain.size()));
    }
    // This writes out the partly filled second block. Without it, the record would not reach the
    // file.
    ASSERT_TRUE(file.FlushBlock());
    // The key-entry part of the body is a single length-prefixed entry, "abc".
    const std::string keyEntries = Be32(3) + "abc";
    ASSERT_TRUE(file.WriteBody(reinterpret_cast<const unsigned char*>(keyEntries.data()), keyEntries.size()));
    // Nothing appears at the output path until Close commits the temporary file.
    EXPECT_FALSE(PathExists(output));
    ASSERT_TRUE(file.Close());
    EXPECT_EQ(dir.TempFileCount(), 0);

    std::string bytes = ReadFileBytes(output);
    ParsedContainer parts = ParseContainer(bytes);
    ASSERT_TRUE(parts.ok);
    EXPECT_EQ(parts.size, bytes.size());
    std::string expectedHeader = Header();
    // Offset 60 holds N, the name length in 16-bit units.
    expectedHeader.replace(60, 4, Be32(12));
    EXPECT_EQ(parts.header, expectedHeader);
    EXPECT_EQ(parts.name, u"na\u00EFve \U0001F600.txt");
    ASSERT_EQ(parts.keyEntries.size(), 1u);
    EXPECT_EQ(parts.keyEntries[0], "abc");
    ASSERT_EQ(parts.blocks.size(), 2u);
    EXPECT_EQ(parts.blocks[0].size(), 15u * 8456);
    EXPECT_EQ(parts.blocks[1].size(), 8456u);
    EXPECT_EQ(parts.records[0][14].wrapped, wrapped);
    EXPECT_EQ(parts.records[1][0].plain, plain);
}

TEST_F(EncryptedFileTest, AFailedWriteLeavesTheOutputAndNoTemporaryFile)
{
    WriteFileBytes(output, "old");
    {
        CEncryptedFile file;
        ASSERT_TRUE(file.OpenForWriting(output));
        ASSERT_TRUE(file.SetName("a"));
        ASSERT_TRUE(file.WriteHeader(kTime));
        ASSERT_TRUE(file.OpenDataTemp());
        // After SetError, Close reports failure and must leave the existing "old" output as it
        // was.
        file.SetError();
        EXPECT_FALSE(file.Close());
    }
    {
        // Never closed: dropped without a commit.
        CEncryptedFile file;
        ASSERT_TRUE(file.OpenForWriting(output));
        ASSERT_TRUE(file.WriteHeader(kTime));
        ASSERT_TRUE(file.OpenDataTemp());
    }
    {
        // A record too large for any block.
        CEncryptedFile file;
        ASSERT_TRUE(file.OpenForWriting(output));
        ASSERT_TRUE(file.WriteHeader(kTime));
        ASSERT_TRUE(file.OpenDataTemp());
        std::string big(CEncryptedFile::kMaxBlock, 'x');
        auto* p = reinterpret_cast<const unsigned char*>(big.data());
        // The record needs 8 + 1 + (kMaxBlock - 8) = kMaxBlock + 1 bytes, one more than a block
        // can hold, so it is refused and the whole file then fails to close.
        EXPECT_FALSE(file.AddRecord(p, 1, p, big.size() - 8));
        EXPECT_FALSE(file.Close());
    }
    EXPECT_EQ(ReadFileBytes(output), "old");
    EXPECT_EQ(dir.TempFileCount(), 0);
}

TEST_F(EncryptedFileTest, WriterShortensNamesTheReaderWouldReject)
{
    CEncryptedFile file;
    // The directory part is dropped, which leaves 259 units, the most that is kept unchanged.
    EXPECT_TRUE(file.SetName("/x/" + std::string(259, 'n')));
    EXPECT_EQ(file.GetNameUnits(), 259u);
    // One more is cut before the extension.
    EXPECT_TRUE(file.SetName("/x/" + std::string(256, 'n') + ".txt"));
    // Here 256 + 4 = 260 units are too many, so one unit is removed from the stem and ".txt" is
    // kept.
    EXPECT_EQ(file.GetSourceName(), std::string(255, 'n') + ".txt");
    EXPECT_TRUE(file.SetName("/x/" + std::string(260, 'n')));
    EXPECT_EQ(file.GetSourceName(), std::string(259, 'n'));
    // 130 two-byte characters: 130 units but 260 bytes in UTF-8; never cut inside one.
    std::string twoByte;
    for (int i = 0; i < 130; ++i)
        twoByte += "\xC3\xA9";
    // The UTF-8 form is 260 bytes, one over 259. Dropping one whole character leaves 258 bytes,
    // and half a character is never kept.
    EXPECT_TRUE(file.SetName(twoByte));
    EXPECT_EQ(file.GetSourceName(), twoByte.substr(0, 258));
    // Bytes that are no UTF-8 are stored as U+FFFD.
    ASSERT_TRUE(file.SetName("caf\xE9.txt"));
    // The lone byte E9 is not valid UTF-8, so it becomes EF BF BD in the source name.
    EXPECT_EQ(file.GetSourceName(), "caf\xEF\xBF\xBD.txt");
}

TEST_F(EncryptedFileTest, HeaderReaderChecks)
{
    // This lambda encodes a name as big-endian 16-bit units, the same form the writer uses.
    auto name = [](const std::u16string& units) {
        std::string bytes;
        for (char16_t unit : units)
            bytes += Be16(unit);
        return bytes;
    };
    // The lambda puts a declared N at offset 60 and appends the units. The two can disagree, which
    // lets "name shorter than N" declare 4 and supply 3.
    auto withName = [&](const std::string& header, const std::u16string& units, uint32_t declared) {
        std::string h = header;
        h.replace(60, 4, Be32(declared));
        return h + name(units);
    };
    const std::u16string n259(259, u'n');
    const std::u16string n260(260, u'n');
    struct Case {
        const char* what;
        std::string bytes;
        bool accepted;
        std::string sourceName;
    };
    std::string wrongMagic = Header();
    wrongMagic[0] = 'X';
    // Versions up to 0x01000000 are accepted and anything higher is refused. A header cut to 63
    // bytes, 260 or more units, a declared N longer than the data, and an unpaired surrogate are
    // all refused. A valid surrogate pair comes back as one 4-byte UTF-8 character.
    const Case cases[] = {
        {"empty name", Header(), true, ""},
        {"older version", Header(0x00000100), true, ""},
        {"version above", Header(0x01000001), false, ""},
        {"wrong magic", wrongMagic, false, ""},
        {"63 bytes", Header().substr(0, 63), false, ""},
        {"259 units", withName(Header(), n259, 259), true, std::string(259, 'n')},
        {"260 units need 261 bytes", withName(Header(), n260, 260), false, ""},
        {"N of 261", withName(Header(), std::u16string(261, u'n'), 261), false, ""},
        {"name shorter than N", withName(Header(), u"abc", 4), false, ""},
        {"surrogate pair", withName(Header(), u"\U0001F600", 2), true, "\xF0\x9F\x98\x80"},
        {"lone high surrogate", withName(Header(), std::u16string(1, char16_t(0xD83D)), 1), false, ""},
        {"lone low surrogate", withName(Header(), std::u16string(1, char16_t(0xDE00)), 1), false, ""},
    };
    for (const Case& c : cases) {
        CEncryptedFile file;
        CTimeRecord time;
        bool ok = false;
        WriteAndRead(c.bytes, file, time, ok);
        EXPECT_EQ(ok, c.accepted) << c.what;
        if (ok) {
            EXPECT_EQ(file.GetSourceName(), c.sourceName) << c.what;
            EXPECT_EQ(file.GetIdentifier(), kIdentifier) << c.what;
            EXPECT_EQ(time.year, 2007) << c.what;
            EXPECT_EQ(time.milliseconds, 2) << c.what;
        }
        // Close must succeed even after the header was refused, because nothing was written.
        EXPECT_TRUE(file.Close());
    }
}

TEST_F(EncryptedFileTest, KeyEntryAndBlockLengthLimits)
{
    struct Case {
        const char* what;
        std::string body;
        // Any negative result is folded to -1 (see the comparison below), so each case only says
        // "refused", without a particular code.
        long keyEntry;  // result of the first ReadKeyEntry
        long block;     // result of the first ReadBlock after a terminator
    };
    const std::string end = Be32(0);
    // Key entries are allowed up to 1024 bytes and blocks up to 131072 bytes. A length of
    // 0xFFFFFFFF, a length with fewer bytes behind it, and a length cut to 3 bytes are all
    // refused. A lone key terminator followed by nothing makes ReadBlock fail, because the block
    // list also needs its zero-length terminator.
    const Case cases[] = {
        {"1024 bytes", Be32(1024) + std::string(1024, 'k') + end + end, 1024, 0},
        {"1025 bytes", Be32(1025) + std::string(1025, 'k'), -1, -1},
        {"negative", Be32(0xFFFFFFFF) + std::string(16, 'k'), -1, -1},
        {"short entry", Be32(16) + std::string(15, 'k'), -1, -1},
        {"short length", std::string(3, '\0'), -1, -1},
        {"block of 131072", end + Be32(131072) + std::string(131072, 'b'), 0, 131072},
        {"block of 131073", end + Be32(131073) + std::string(131073, 'b'), 0, -1},
        {"short block", end + Be32(100) + std::string(99, 'b'), 0, -1},
        {"no data terminator", end, 0, -1},
    };
    for (const Case& c : cases) {
        CEncryptedFile file;
        CTimeRecord time;
        bool ok = false;
        WriteAndRead(Header() + c.body, file, time, ok);
        ASSERT_TRUE(ok) << c.what;
        std::vector<unsigned char> entry(CEncryptedFile::kMaxKeyEntry);
        std::vector<unsigned char> block(CEncryptedFile::kMaxBlock);
        int length = file.ReadKeyEntry(entry.data());
        EXPECT_EQ(length < 0 ? -1 : length, c.keyEntry) << c.what;
        if (length < 0)
            continue;
        // After one non-empty entry, the next read must be the key terminator before ReadBlock is
        // reached.
        if (length > 0) {
            ASSERT_EQ(file.ReadKeyEntry(entry.data()), 0) << c.what;
        }
        long blockLength = file.ReadBlock(block.data());
        EXPECT_EQ(blockLength < 0 ? -1 : blockLength, c.block) << c.what;
    }
}

TEST(RecordWalkerTest, RecordsMustFillTheBlockExactly)
{
    struct Case {
        const char* what;
        std::string block;
        int records;  // records before the end; -1 when the block is rejected
    };
    // A record is R and T as big-endian 32-bit lengths, then R wrapped bytes and T plain bytes,
    // which comes to 8 + 7 + 5 = 20 bytes here.
    const std::string record = RecordBytes("wrapped", "plain");
    std::string overlong = record;
    // T is at offset 4. Setting it to 6 makes 7 + 6 = 13 bytes claimed where only 12 remain.
    overlong.replace(4, 4, Be32(6));  // T one past the rest of the block
    // Next returns 1 for each record, 0 at an exact end and a negative value on rejection.
    // Trailing bytes too short for a record head are refused. Two lengths of 0xFFFFFFFF, whose sum
    // does not fit in 32 bits, are refused as well.
    const Case cases[] = {
        {"two records", record + record, 2},
        {"empty parts", RecordBytes("", ""), 1},
        {"R + T one past the rest", overlong, -1},
        {"7 bytes after the last record", record + std::string(7, '\0'), -1},
        {"huge R and T", Be32(0xFFFFFFFF) + Be32(0xFFFFFFFF), -1},
    };
    for (const Case& c : cases) {
        CRecordWalker walker(reinterpret_cast<const unsigned char*>(c.block.data()), c.block.size());
        CRecordView view;
        int count = 0;
        int step;
        while ((step = walker.Next(view)) == 1) {
            // The contents are checked only in the two-record case. The other cases carry other
            // parts or are refused.
            if (c.records == 2) {
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(view.wrapped), view.wrappedLength), "wrapped");
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(view.plain), view.plainLength), "plain");
            }
            ++count;
        }
        EXPECT_EQ(step < 0 ? -1 : count, c.records) << c.what;
    }
}

}  // namespace
