// A settings file in the classic INI form, read and written the way the
// Windows profile functions treat it, so that files made by people and by
// other programs keep working: section and key names match without regard to
// case, blanks around keys and values do not count, one pair of surrounding
// quotes is dropped from a value, and writing a key changes only its own line.
// Files are UTF-8; a byte that is not part of valid UTF-8 is read as
// Windows-1252, so files from older systems read without failing.
#pragma once

#include <string>
#include <vector>

#include "settings/SettingsStore.h"

namespace mivelo {

class TIniFile : public TSettingsStore {
public:
    // Reads the file. A missing file is an empty one unless mustExist; it is
    // created by the first write. Errors name the path and the system's reason.
    explicit TIniFile(std::string path, bool mustExist = false);

    const std::string& Path() const { return path_; }

    int ReadInteger(const std::string& section, const std::string& key, int def) override;
    // At most MaxValueLength characters.
    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& def) override;
    void WriteInteger(const std::string& section, const std::string& key, int value) override;
    // Quotes the value when blanks at its ends or a pair of surrounding quotes
    // would otherwise be lost on reading, so that ReadString gives it back.
    // Line breaks, which would split the line, become blanks.
    void WriteString(const std::string& section, const std::string& key,
                     const std::string& value) override;
    // Writes the value as it stands (line breaks still become blanks); for
    // values that carry their own quoting, such as quoted comma texts.
    void WriteRawString(const std::string& section, const std::string& key,
                        const std::string& value);

    bool SectionExists(const std::string& section) const;
    bool ValueExists(const std::string& section, const std::string& key) const;
    // As spelt in the file, in file order, each name once.
    std::vector<std::string> Sections() const;
    std::vector<std::string> Keys(const std::string& section) const;

    static constexpr int MaxValueLength = 2047;

private:
    enum class TLineKind { Other, Section, Value };
    struct TLine {
        std::string Raw;    // the bytes of the line, without its line break
        std::string Ending; // "\r\n", "\n" or "" for a last line without one
        TLineKind Kind = TLineKind::Other;
        std::string Name;  // section or key name, decoded and trimmed
        std::string Value; // decoded and trimmed, quotes still on
    };

    void Parse(TLine& line, bool first) const;
    // Index of the section's header line, or -1.
    int FindSection(const std::string& section) const;
    // Index of the key's line in the section starting at header, or -1.
    int FindKey(int header, const std::string& key) const;
    const TLine* FindValue(const std::string& section, const std::string& key) const;
    void Store(const std::string& section, const std::string& key, const std::string& value);
    void UpdateFile() const;

    std::string path_;
    std::vector<TLine> lines_;
    std::string newline_ = "\r\n";
};

} // namespace mivelo
