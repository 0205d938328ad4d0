// Fuzz target: arbitrary bytes as a settings file. The settings it gives are
// exported and read back unchanged; every value read is written to another
// file and read back unchanged; nothing read lies beyond the value limit.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "FuzzScratch.h"
#include "settings/IniFile.h"
#include "settings/SettingsModel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace mivelo;
    if (size > (1u << 20)) return 0;
    const std::string in = fuzz::WriteScratch("in.ini", data, size);
    const std::string exported = fuzz::ScratchFolder() + "/exported.ini";
    const std::string copy = fuzz::ScratchFolder() + "/copy.ini";
    std::remove(exported.c_str());
    std::remove(copy.c_str());
    try {
        TIniFile file(in, true);
        TSettings settings;
        SetDefaults(settings);
        LoadSettings(settings, file);
        // Exported, read back and exported again: the second round changes
        // nothing (the first may turn line breaks and NULs into blanks).
        const auto exportAndReload = [&](const TSettings& from) {
            std::remove(exported.c_str());
            {
                TIniFile out(exported);
                SaveSettings(from, out);
            }
            TIniFile back(exported, true);
            TSettings again;
            SetDefaults(again);
            LoadSettings(again, back);
            return again;
        };
        const TSettings once = exportAndReload(settings);
        if (!(exportAndReload(once) == once)) {
            std::fprintf(stderr, "exported settings do not read back\n");
            std::abort();
        }

        TIniFile target(copy);
        int checked = 0;
        for (const std::string& section : file.Sections()) {
            if (section.empty() || section.find_first_of("[]\r\n") != std::string::npos) continue;
            for (const std::string& key : file.Keys(section)) {
                if (++checked > 64) break;
                if (key.empty() || key.find_first_of("=[\r\n;") != std::string::npos) continue;
                const std::string value = file.ReadString(section, key, "");
                if (value.size() > static_cast<size_t>(TIniFile::MaxValueLength) * 4) std::abort();
                // Line breaks and NULs become blanks on writing.
                if (value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) continue;
                target.WriteString(section, key, value);
                if (target.ReadString(section, key, "\x01") != value) {
                    std::fprintf(stderr, "[%s] %s=%s not read back\n", section.c_str(), key.c_str(),
                                 value.c_str());
                    std::abort();
                }
            }
        }
    } catch (const TUserError&) {
    }
    return 0;
}
