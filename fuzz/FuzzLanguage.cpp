// Fuzz target: arbitrary bytes as a language file applied to the message
// table and the font; the table written as a template and applied again
// gives the same texts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "FuzzScratch.h"
#include "base/Errors.h"
#include "lang/LanguageFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace mivelo;
    if (size > (1u << 20)) return 0;
    const std::string path = fuzz::WriteScratch("Fuzz.Mivelo.ini", data, size);
    const std::string templ = fuzz::ScratchFolder() + "/English.Mivelo.ini";
    std::remove(templ.c_str());
    try {
        TIniFile file = OpenLanguageFile(path);
        TMessageTable messages;
        ApplyMessageTexts(file, messages);
        ReadLanguageFont(file, {"SimSun", 9});
        ReadCommaTextValue(file, "FormMain", "RadioGroupTrimAggressivity", {"a", "b"});
        LanguageNameFromFile(path);
        {
            TIniFile out(templ);
            WriteMessageTexts(out, messages);
        }
        TIniFile back(templ, true);
        TMessageTable again;
        ApplyMessageTexts(back, again);
        for (int i = 0; i < MessageStringCount; ++i) {
            // Line breaks and NULs inside a single-entry value become blanks on writing.
            const std::string& a = messages.String(i);
            if (a.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) continue;
            if (again.String(i) != a) {
                std::fprintf(stderr, "MessageStrings%d not read back\n", i);
                std::abort();
            }
        }
    } catch (const TUserError&) {
    }
    return 0;
}
