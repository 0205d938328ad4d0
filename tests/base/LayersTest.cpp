// The layers of the source tree depend one way: a folder includes only its
// own headers and those of the folders below it, and the core never includes
// Qt. The forms of the options and language dialogs live beside their models
// but belong to the desktop program's layer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace mivelo {
namespace {

namespace fs = std::filesystem;

// Rank of each folder of src/, from the ground up; folders of one rank do not
// include each other.
const std::map<std::string, int> Ranks = {
    {"base", 0}, {"tags", 1}, {"mpeg", 2},    {"settings", 3}, {"lang", 4},     {"audio", 5},
    {"edit", 5}, {"cue", 6},  {"session", 7}, {"platform", 8}, {"controls", 9}, {"main", 11},
};
// From here on Qt may be used: the desktop program's services, controls and
// forms. The options and language forms sit between the controls they are
// made of and the main window that opens them.
constexpr int DesktopRank = 8;
constexpr int FormRank = 10;

bool IsForm(const fs::path& file) {
    const std::string stem = file.stem().string();
    return stem == "UnitOptions" || stem == "UnitLanguage";
}

struct TInclude {
    std::string File;
    int Line;
    std::string Target;
};

std::vector<TInclude> Includes(const fs::path& file) {
    static const std::regex include(R"(^\s*#\s*include\s*([<"])([^">]+)[">])");
    std::vector<TInclude> found;
    std::ifstream in(file);
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        std::smatch m;
        if (!std::regex_search(line, m, include)) continue;
        std::string name = m[1] == "<" ? "<" : "";
        name += m[2].str();
        found.push_back({file.string(), n, name});
    }
    return found;
}

TEST(Layers, EveryFolderIncludesOnlyItsOwnAndLowerLayers) {
    const fs::path src = fs::path(MIVELO_SOURCE_DIR) / "src";
    ASSERT_TRUE(fs::is_directory(src));
    for (const auto& folder : fs::directory_iterator(src)) {
        if (!folder.is_directory()) continue;
        const std::string name = folder.path().filename().string();
        const auto rank = Ranks.find(name);
        ASSERT_NE(rank, Ranks.end()) << "src/" << name << " has no place in the layer order";
        for (const auto& entry : fs::recursive_directory_iterator(folder.path())) {
            const fs::path file = entry.path();
            if (file.extension() != ".h" && file.extension() != ".cpp") continue;
            const int own = IsForm(file) ? FormRank : rank->second;
            for (const TInclude& inc : Includes(file)) {
                const bool qt = inc.Target.starts_with("<Q") || inc.Target.starts_with("<qt");
                if (qt) {
                    EXPECT_GE(own, DesktopRank) << inc.File << ":" << inc.Line
                                                << ": the core includes Qt (" << inc.Target << ")";
                    continue;
                }
                const size_t slash = inc.Target.find('/');
                if (inc.Target.starts_with("<") || slash == std::string::npos) continue;
                const std::string target = inc.Target.substr(0, slash);
                const auto to = Ranks.find(target);
                if (to == Ranks.end() || target == name) continue;
                const fs::path header = src / inc.Target;
                const int theirs = IsForm(header) ? FormRank : to->second;
                EXPECT_LT(theirs, own) << inc.File << ":" << inc.Line << ": " << name
                                       << " includes " << inc.Target << " of a layer not below it";
            }
        }
    }
}

} // namespace
} // namespace mivelo
