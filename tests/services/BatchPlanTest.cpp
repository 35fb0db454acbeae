// Where the containers of one run over several files and destinations go.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/BatchPlan.h"

namespace {

// renamed[i] tells whether job i's output differs from the plain "<stem>.enj" to avoid a clash.
struct Case {
    const char* what;
    std::vector<std::string> sources;
    std::vector<std::string> destinations;
    std::string folder;
    std::vector<std::string> outputs;  // in job order
    std::vector<bool> renamed;
};

// Outputs go beside each source when folder is empty, otherwise into folder, with or without a
// trailing "/". On a clash the first keeps "<stem>.enj" and later ones get "(ext)", then "(ext
// 2)", or "(2)" with no extension. An existing source name, or a name an earlier rename took, also
// counts as a clash.
TEST(BatchPlan, OutputsOfSourcesAndDestinations)
{
    // "d//./r.pdf" clashes with "d/r.docx" because both name the same folder, yet the output keeps
    // the source's own spelling.
    const Case cases[] = {
        {"one file, beside it", {"in/report.docx"}, {"alice"}, "", {"in/report.enj"}, {false}},
        {"several files into a folder",
         {"a/one.txt", "b/two.txt"},
         {"alice"},
         "out",
         {"out/one.enj", "out/two.enj"},
         {false, false}},
        {"same stem, other extensions",
         {"report.docx", "report.pdf", "report.txt"},
         {"alice"},
         "",
         {"report.enj", "report (pdf).enj", "report (txt).enj"},
         {false, true, true}},
        {"same name from two folders into one",
         {"a/report.pdf", "b/report.pdf", "c/report.pdf"},
         {"alice"},
         "out/",
         {"out/report.enj", "out/report (pdf).enj", "out/report (pdf 2).enj"},
         {false, true, true}},
        {"no extension", {"a/README", "b/README"}, {"alice"}, "out", {"out/README.enj", "out/README (2).enj"},
         {false, true}},
        {"same name in other folders is no clash",
         {"a/report.docx", "b/report.pdf"},
         {"alice"},
         "",
         {"a/report.enj", "b/report.enj"},
         {false, false}},
        {"a source is never another's output",
         {"x.txt", "x.enj"},
         {"alice"},
         "",
         {"x (txt).enj", "x.enj"},
         {true, false}},
        {"spellings of one path clash", {"d/r.docx", "d//./r.pdf"}, {"alice"}, "", {"d/r.enj", "d//./r (pdf).enj"},
         {false, true}},
        {"a renamed name taken already",
         {"report (pdf).txt", "report.docx", "report.pdf"},
         {"alice"},
         "",
         {"report (pdf).enj", "report.enj", "report (pdf 2).enj"},
         {false, false, true}},
        {"two destinations: a subfolder each",
         {"in/report.docx", "in/report.pdf"},
         {"alice", "bob"},
         "",
         {"in/alice/report.enj", "in/bob/report.enj", "in/alice/report (pdf).enj", "in/bob/report (pdf).enj"},
         {false, false, true, true}},
        {"destination names made safe and distinct",
         {"r.txt"},
         {"../up", "a/b", "", ".hidden", "a_b", "x\ny"},
         "out",
         {"out/_._up/r.enj", "out/a_b/r.enj", "out/_/r.enj", "out/_hidden/r.enj", "out/a_b (2)/r.enj",
          "out/x_y/r.enj"},
         {false, false, false, false, false, false}},
        {"bare names", {"report.docx"}, {"alice", "bob"}, "", {"alice/report.enj", "bob/report.enj"}, {false, false}},
    };
    for (const Case& c : cases) {
        const std::vector<BatchJob> jobs = PlanEncryption(c.sources, c.destinations, c.folder);
        ASSERT_EQ(jobs.size(), c.outputs.size()) << c.what;
        for (size_t i = 0; i < jobs.size(); ++i) {
            EXPECT_EQ(jobs[i].output, c.outputs[i]) << c.what << " #" << i;
            EXPECT_EQ(jobs[i].renamed, c.renamed[i]) << c.what << " #" << i;
            // Jobs run source-major: with two destinations job 2 is source 1 for destination 0,
            // and job 3 is source 1 for destination 1.
            EXPECT_EQ(jobs[i].source, i / c.destinations.size()) << c.what << " #" << i;
            EXPECT_EQ(jobs[i].destination, i % c.destinations.size()) << c.what << " #" << i;
        }
    }
}

// A key file's folder is its name without ".key", with a leading "." made "_". A URL's folder
// drops the scheme and turns each "/" into "_" but keeps the port's ":". Nothing after the scheme
// gives "_".
TEST(BatchPlan, KeyAndUrlFolderNames)
{
    const struct {
        std::string (*name)(const std::string&);
        const char* given;
        const char* folder;
    } cases[] = {
        {KeyFileFolderName, "keys/bob.key", "bob"},
        {KeyFileFolderName, "/k/.key", "_key"},
        {KeyFileFolderName, "carol", "carol"},
        {UrlFolderName, "https://example.org/keys/bob.key", "example.org_keys_bob.key"},
        {UrlFolderName, "http://127.0.0.1:8080/.k", "127.0.0.1:8080_.k"},
        {UrlFolderName, "http://", "_"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.name(c.given), c.folder) << c.given;
}

}  // namespace
