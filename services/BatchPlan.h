// Where the containers of one encryption of several files for several
// destinations go: one container per file and destination, each under the
// name proposed for one file, and no two of a run under the same path.
#pragma once

#include <string>
#include <vector>

struct BatchJob {
    size_t source = 0;       // index into the sources
    size_t destination = 0;  // index into the destinations
    std::string output;      // the container's path
    bool renamed = false;    // another file of the run took the proposed name
};

// The jobs for sources and destinations (their names), source by source and
// within a source destination by destination. folder: where the containers
// go, "" for beside each source. With more than one destination each
// destination's containers go into a subfolder of that place named after it
// (DestinationFolderName, a later one of the same name made distinct with
// " (2)", " (3)", ...), so every recipient finds report.enj.
//
// The first source keeps the proposed name; a later one whose proposed path
// is taken (by an earlier output or by a source of the run) gets
// "<stem> (<its extension>).enj": report.docx and report.pdf give report.enj
// and "report (pdf).enj". When that too is taken, or the source has no
// extension, a number follows: "report (pdf 2).enj", "README (2).enj".
// Paths are compared as spelled, with "//" and "/./" folded; the disk is not
// looked at.
std::vector<BatchJob> PlanEncryption(const std::vector<std::string>& sources,
                                     const std::vector<std::string>& destinations, const std::string& folder);

// A destination's name as the name of a folder: "/" and control characters
// become "_", and so does a leading dot; "_" for an empty name.
std::string DestinationFolderName(const std::string& name);

// Of a key given as a file: its name without the last extension
// (keys/bob.key -> bob).
std::string KeyFileFolderName(const std::string& path);

// Of a key given by its URL: the URL without its scheme, as a folder name
// (https://example.org/keys/bob.key -> example.org_keys_bob.key).
std::string UrlFolderName(const std::string& url);
