/*
 * Plans container paths from the names alone. PlanEncryption names one subfolder per destination
 * when there are several. It then walks the sources and, within each, the destinations, trying
 * Candidate names from 0 upward until the path, folded by PathKey, is neither a source of the run
 * nor an earlier output. Each accepted path is then taken as well.
 */
#include "services/BatchPlan.h"

#include <set>

#include "services/FileNames.h"
#include "util/FileUtil.h"

namespace {

// The path as compared within a run: "a//b" and "a/./b" are "a/b".
std::string PathKey(const std::string& path)
{
    // The key is rebuilt part by part, so "/a//./b/" gives "/a/b" and "a/./b" gives "a/b"; ".." is
    // kept as spelled and "" stays "". The loop runs while start equals size, so the last part is
    // read even after a trailing slash.
    std::string key = !path.empty() && path[0] == '/' ? "/" : "";
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos)
            slash = path.size();
        const std::string part = path.substr(start, slash - start);
        if (!part.empty() && part != ".")
            key += (key.empty() || key.back() == '/' ? "" : "/") + part;
        start = slash + 1;
    }
    return key;
}

std::string Extension(const std::string& path)
{
    const std::string name = BaseName(path);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// The n-th name tried for source in its folder, from 0 (the proposed one).
std::string Candidate(const std::string& source, int n)
{
    const std::string proposed = ProposeEncryptedName(source);
    if (n == 0)
        return proposed;
    const std::string stem = proposed.substr(0, proposed.size() - 4);  // without ".enj"
    const std::string extension = Extension(source);
    std::string mark;
    // Without an extension the numbers start at 2 (n = 1 gives "README (2)"). With one, n = 1
    // gives the bare extension and n = 2 gives "pdf 2".
    if (extension.empty())
        mark = std::to_string(n + 1);
    else
        mark = n == 1 ? extension : extension + " " + std::to_string(n);
    return stem + " (" + mark + ").enj";
}

}  // namespace

std::string DestinationFolderName(const std::string& name)
{
    std::string safe = name;
    for (char& c : safe) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || byte < 0x20 || byte == 0x7F)
            c = '_';
    }
    if (safe.empty())
        return "_";
    // A leading dot would hide the folder; replacing it turns "." into "_" and ".." into "_.".
    if (safe[0] == '.')
        safe[0] = '_';
    return safe;
}

std::string KeyFileFolderName(const std::string& path)
{
    std::string name = BaseName(path);
    const size_t dot = name.rfind('.');
    // dot > 0 keeps a name that only starts with a dot whole: ".key" stays ".key" here, and
    // DestinationFolderName turns it into "_key".
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    return DestinationFolderName(name);
}

std::string UrlFolderName(const std::string& url)
{
    const size_t scheme = url.find("://");
    return DestinationFolderName(scheme == std::string::npos ? url : url.substr(scheme + 3));
}

std::vector<BatchJob> PlanEncryption(const std::vector<std::string>& sources,
                                     const std::vector<std::string>& destinations, const std::string& folder)
{
    std::vector<std::string> subfolders;
    // With one destination or none the names stay empty, and outputs go straight into the place.
    // Names are compared exactly: two destinations named "Bob" give "Bob" and "Bob (2)".
    if (destinations.size() > 1) {
        std::set<std::string> used;
        for (const std::string& destination : destinations) {
            const std::string base = DestinationFolderName(destination);
            std::string name = base;
            for (int n = 2; used.count(name); ++n)
                name = base + " (" + std::to_string(n) + ")";
            used.insert(name);
            subfolders.push_back(name);
        }
    } else {
        subfolders.assign(destinations.size(), "");
    }

    std::set<std::string> taken;
    for (const std::string& source : sources)
        taken.insert(PathKey(source));
    std::vector<BatchJob> jobs;
    for (size_t s = 0; s < sources.size(); ++s) {
        const std::string place = folder.empty() ? FolderOf(sources[s]) : folder;
        for (size_t d = 0; d < destinations.size(); ++d) {
            const std::string where = subfolders[d].empty() ? place : JoinPath(place, subfolders[d]);
            BatchJob job{s, d, JoinPath(where, Candidate(sources[s], 0)), false};
            // A source may be named by its own proposal (x.enj): that refusal is the output check's.
            for (int n = 1; taken.count(PathKey(job.output)) && PathKey(job.output) != PathKey(sources[s]); ++n) {
                job.output = JoinPath(where, Candidate(sources[s], n));
                job.renamed = true;
            }
            taken.insert(PathKey(job.output));
            jobs.push_back(job);
        }
    }
    return jobs;
}
