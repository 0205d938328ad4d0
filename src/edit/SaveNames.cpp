/*
 * Works out names for saved files and checks the chosen target. A proposed name either gets a
 * fixed suffix or passes through AppendDuration, which strips old lengths that IsDurationText
 * recognises and puts in one from FormatNameDuration; the two must agree on the format, or
 * repeated saves would pile up lengths. ChangeFileExt then sets the ending. Only IsSameFile asks
 * the file system; the rest works on text.
 */
#include "edit/SaveNames.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sys/stat.h>

#include "base/Caller.h"
#include "settings/SettingsModel.h"

namespace mivelo {

// From an hour up the seconds are dropped: 3725 seconds give "1h 02", 125 give "2m 05s".
std::string FormatNameDuration(const TFrameHeader& ref, uint32_t frames) {
    const uint32_t s = FramesToSeconds(ref, frames);
    char text[48];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%uh %02u", s / 3600, s / 60 % 60);
    else
        std::snprintf(text, sizeof text, "%um %02us", s / 60, s % 60);
    return text;
}

bool IsDurationText(const std::string& text) {
    if (text.size() <= 3) return false;
    int h = 0, m = 0, s = 0;
    for (const char c : text) {
        if (c == 'h')
            ++h;
        else if (c == 'm')
            ++m;
        else if (c == 's')
            ++s;
        else if (c != ' ' && c != '.' && (c < '0' || c > '9'))
            return false;
    }
    if (h > 1 || m > 1 || s > 1) return false;
    // Either hours, or minutes with seconds, but not both: "1h 02" and "2m 05s" pass, "1h 02m 05s"
    // and "2024" do not.
    return (m == 1 && s == 1) != (h == 1);
}

std::optional<std::string> AppendDuration(const std::string& name, const TFrameHeader& ref,
                                          uint32_t outputFrames) {
    std::string text = name;
    size_t from = 0;
    while (true) {
        const size_t open = text.find('(', from);
        if (open == std::string::npos) break;
        const size_t close = text.find(')', open + 1);
        if (close == std::string::npos) break;
        if (IsDurationText(text.substr(open + 1, close - open - 1))) {
            text.erase(open, close - open + 1);
            from = open;
        } else {
            from = close + 1;
        }
    }
    const size_t dot = text.rfind('.');
    if (dot == std::string::npos) return std::nullopt;
    text.insert(dot, " (" + FormatNameDuration(ref, outputFrames) + ")");
    // "Talk (3m 10s).mp3" loses its old length but keeps the space before it, so inserting " (2m
    // 05s)" leaves two. Runs of spaces elsewhere in the name shrink to one as well.
    for (size_t at; (at = text.find("  ")) != std::string::npos;) text.erase(at, 1);
    return text;
}

std::optional<std::string> AppendDurationToPath(const std::string& path, const TFrameHeader& ref,
                                                uint32_t outputFrames) {
    // The folder is set aside so that its dots and parentheses stay untouched: "/a.b/song" gives
    // nullopt, as "song" has no dot.
    const size_t slash = path.rfind('/');
    const size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
    const auto name = AppendDuration(path.substr(nameAt), ref, outputFrames);
    if (!name) return std::nullopt;
    return path.substr(0, nameAt) + *name;
}

std::string ChangeFileExt(const std::string& name, const std::string& ending) {
    // If a separator comes last, the name has no ending to replace: "a.b/song" becomes
    // "a.b/song.wav".
    const size_t dot = name.find_last_of("./\\");
    if (dot == std::string::npos || name[dot] != '.') return name + ending;
    return name.substr(0, dot) + ending;
}

std::string ProposedSaveAsName(const std::string& editName, const TSettings& settings,
                               bool wavOutput, const TFrameHeader& ref, uint32_t outputFrames) {
    const char* extension = wavOutput ? ".wav" : ".mp3";
    if (!settings.CheckBoxSaveAs_WithTime)
        return ChangeFileExt(editName, std::string(" (trimmed)") + extension);
    std::string name = editName;
    // A name without a dot gets no length here and goes on unchanged to receive its ending.
    if (auto withLength = AppendDuration(name, ref, outputFrames)) name = *withLength;
    return ChangeFileExt(name, extension);
}

std::string NameForFilterIndex(const std::string& name, int filterIndex) {
    const size_t slash = name.find_last_of("/\\");
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    return ChangeFileExt(base, filterIndex == 2 ? ".wav" : ".mp3");
}

bool IsSameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    // A target that does not exist yet fails stat and so counts as different; links to one file
    // count as the same.
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void CheckSaveAsTarget(const std::string& sourcePath, const std::string& targetPath) {
    if (targetPath == sourcePath || IsSameFile(sourcePath, targetPath))
        throw TUserError(TText::SaveAsOntoSource);
}

bool AsksSaveWAVWithoutHeader(const std::string& path, bool wavOutput, uint32_t riffHeaderSize) {
    const size_t dot = path.find_last_of("./\\");
    std::string extension = dot == std::string::npos || path[dot] != '.' ? "" : path.substr(dot);
    // Lower case makes "song.WAV" count too; going through unsigned char keeps bytes above 127 in
    // the range tolower accepts.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".wav" && !wavOutput && riffHeaderSize > 0;
}

} // namespace mivelo
