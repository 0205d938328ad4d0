// The layers of the source tree depend one way: a folder includes only its
// own headers and those of the folders below it, and the core never includes
// Qt. The command line sits on the edit session like the desktop program,
// beside it and without Qt.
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

// Rank of each folder, from the ground up; folders of one rank do not include
// each other.
const std::map<std::string, int> Ranks = {
    {"base", 0},     {"io", 1},        {"text", 1},     {"tags", 2},
    {"mpeg", 3},     {"settings", 4},  {"lang", 5},     {"audio", 6},
    {"edit", 6},     {"cue", 7},       {"session", 8},  {"cli", 9},
    {"platform", 9}, {"controls", 10}, {"dialogs", 11}, {"main", 12},
};
// From here on Qt may be used: the desktop program's services, controls,
// dialogs and the main window.
constexpr int DesktopRank = 9;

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

bool UsesQt(const std::string& target) {
    return target.starts_with("<Q") || target.starts_with("<qt");
}

bool MayUseQt(const std::string& folder, int rank) {
    return rank >= DesktopRank && folder != "cli";
}

// Every source file of one folder (src/<name> or the command line's cli/),
// with the include of another folder checked against its rank.
void CheckFolder(const fs::path& folder, const std::string& name, int own) {
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const fs::path file = entry.path();
        if (file.extension() != ".h" && file.extension() != ".cpp") continue;
        for (const TInclude& inc : Includes(file)) {
            if (UsesQt(inc.Target)) {
                EXPECT_TRUE(MayUseQt(name, own)) << inc.File << ":" << inc.Line << ": " << name
                                                 << " includes Qt (" << inc.Target << ")";
                continue;
            }
            const size_t slash = inc.Target.find('/');
            if (inc.Target.starts_with("<") || slash == std::string::npos) continue;
            const std::string target = inc.Target.substr(0, slash);
            const auto to = Ranks.find(target);
            if (to == Ranks.end() || target == name) continue;
            EXPECT_LT(to->second, own) << inc.File << ":" << inc.Line << ": " << name
                                       << " includes " << inc.Target << " of a layer not below it";
        }
    }
}

TEST(Layers, EveryFolderIncludesOnlyItsOwnAndLowerLayers) {
    const fs::path root(MIVELO_SOURCE_DIR);
    ASSERT_TRUE(fs::is_directory(root / "src"));
    for (const auto& folder : fs::directory_iterator(root / "src")) {
        if (!folder.is_directory()) continue;
        const std::string name = folder.path().filename().string();
        const auto rank = Ranks.find(name);
        ASSERT_NE(rank, Ranks.end()) << "src/" << name << " has no place in the layer order";
        ASSERT_NE(name, "cli") << "src/cli would pass for the command line";
        CheckFolder(folder.path(), name, rank->second);
    }
    ASSERT_TRUE(fs::is_directory(root / "cli"));
    CheckFolder(root / "cli", "cli", Ranks.at("cli"));
}

} // namespace
} // namespace mivelo
