/*
 * Checks that C8riStringFile splits a file into lines whatever its line ends are: CR LF, LF or a
 * lone CR. ReadAll opens a reader and collects each line ReadLine gives until it returns false. As
 * the cases show, a final line end yields one more empty line, and an empty file yields a single
 * empty line.
 */
#include <gtest/gtest.h>
#include <vector>

#include "config/StringFile.h"
#include "tests/support/TestDataDir.h"

namespace {

std::vector<std::string> ReadAll(const std::string& path)
{
    C8riStringFile reader;
    std::vector<std::string> lines;
    // A failed open returns this one marker line, so it shows up in the comparison instead of
    // looking like an empty file.
    if (!reader.Open(path))
        return {"<open failed>"};
    std::string line;
    while (reader.ReadLine(line))
        lines.push_back(line);
    return lines;
}

}  // namespace

TEST(StringFile, LineEnds)
{
    struct Case {
        const char* what;
        std::string content;
        std::vector<std::string> lines;
    } cases[] = {
        {"empty file", "", {""}},
        {"CR LF", "a\r\nb\r\n", {"a", "b", ""}},
        {"LF", "a\nb\n", {"a", "b", ""}},
        {"CR", "a\rb\r", {"a", "b", ""}},
        {"no final end", "a\r\nb", {"a", "b"}},
        {"blank lines kept", "a\n\nb", {"a", "", "b"}},
        {"LF CR is two ends", "a\n\rb", {"a", "", "b"}},
    };
    for (const auto& c : cases) {
        // Each case gets its own folder, so no file is left over from an earlier case.
        TestDataDir dir;
        WriteFileBytes(dir.Path("f"), c.content);
        EXPECT_EQ(ReadAll(dir.Path("f")), c.lines) << c.what;
    }
}

TEST(StringFile, LongLinesAndLineEndsAcrossReadsComeWhole)
{
    TestDataDir dir;
    std::string longValue(5000, 'x');
    // The CR of the first line is the 1024th byte, its LF the 1025th.
    std::string first(1023, 'a');
    // The file ends in "last" with no line end, so no trailing empty line is expected.
    WriteFileBytes(dir.Path("f"), first + "\r\nNAME=" + longValue + "\r\nlast");
    std::vector<std::string> expected = {first, "NAME=" + longValue, "last"};
    EXPECT_EQ(ReadAll(dir.Path("f")), expected);
}

TEST(StringFile, MissingFileDoesNotOpen)
{
    C8riStringFile reader;
    EXPECT_FALSE(reader.Open("/no/such/file"));
    std::string line;
    // A reader whose Open failed still answers ReadLine, returning false.
    EXPECT_FALSE(reader.ReadLine(line));
}
