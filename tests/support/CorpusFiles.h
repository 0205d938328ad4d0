// The shared corpus of real-world files, read where it lies. Tests walk it
// through these helpers and skip, saying why, when it is absent or holds
// nothing they look for, instead of passing without having looked at a file.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace mivelo::test {

struct TCorpusFiles {
    std::vector<std::filesystem::path> Paths;
    // Why Paths is empty; empty when it is not.
    std::string Missing;
};

inline std::filesystem::path CorpusDir() {
    return MIVELO_CORPUS;
}

// Every corpus file whose extension is one of extensions (every file when
// none is given), in name order.
inline TCorpusFiles CorpusFilesWith(const std::vector<std::string>& extensions = {}) {
    namespace fs = std::filesystem;
    TCorpusFiles files;
    const fs::path dir = CorpusDir();
    std::error_code error;
    if (!fs::is_directory(dir, error)) {
        files.Missing = "no corpus at " + dir.string();
        return files;
    }
    for (const auto& entry : fs::recursive_directory_iterator(dir, error)) {
        if (!entry.is_regular_file()) continue;
        const std::string ext = entry.path().extension().string();
        if (extensions.empty() ||
            std::find(extensions.begin(), extensions.end(), ext) != extensions.end())
            files.Paths.push_back(entry.path());
    }
    std::sort(files.Paths.begin(), files.Paths.end());
    if (files.Paths.empty()) {
        files.Missing = "no corpus file at " + dir.string() + " with the extensions";
        for (const auto& ext : extensions) files.Missing += " " + ext;
    }
    return files;
}

// Those of the named corpus files (paths inside the corpus) that are there.
inline TCorpusFiles CorpusFilesNamed(const std::vector<std::string>& names) {
    TCorpusFiles files;
    std::error_code error;
    for (const auto& name : names)
        if (std::filesystem::is_regular_file(CorpusDir() / name, error))
            files.Paths.push_back(CorpusDir() / name);
    if (files.Paths.empty()) {
        files.Missing = "none of these corpus files at " + CorpusDir().string() + ":";
        for (const auto& name : names) files.Missing += " " + name;
    }
    return files;
}

// The files of a table of cases, each naming its corpus file in .file.
template <class Cases> TCorpusFiles CorpusFilesOf(const Cases& cases) {
    std::vector<std::string> names;
    for (const auto& c : cases) names.push_back(c.file);
    return CorpusFilesNamed(names);
}

} // namespace mivelo::test

// Skips the running gtest test, with the reason, when files holds no path.
#define MIVELO_SKIP_WITHOUT(files)                                                                 \
    if ((files).Paths.empty()) GTEST_SKIP() << (files).Missing
