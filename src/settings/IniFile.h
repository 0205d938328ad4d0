// A settings file in the classic INI form, read and written the way the
// Windows profile functions treat it, so that files made by people and by
// other programs keep working: section and key names match without regard to
// case, blanks around keys and values do not count, one pair of surrounding
// quotes is dropped from a value, and writing a key changes only its own line.
// A file that is UTF-8 (a byte-order mark, or valid UTF-8 throughout) is read
// and written as UTF-8, and so is a new file. Any other file was written in
// the code page of the system that made it, which the caller names; it is
// written back in that code page so that the program that made it can still
// read it, unless a new text has no form there: then the whole file turns
// UTF-8, which loses nothing. Lines not written keep their bytes.
#pragma once

#include <string>
#include <vector>

#include "settings/SettingsStore.h"
#include "text/TextCodec.h"

namespace mivelo {

class TIniFile : public TSettingsStore {
public:
    // Reads the file. A missing file is an empty one unless mustExist; it is
    // created by the first write. legacy: the code page of a file that is not
    // UTF-8. Errors name the path and the system's reason.
    explicit TIniFile(std::string path, bool mustExist = false, TCodePage legacy = BuiltInCodePage);

    const std::string& Path() const { return path_; }
    const TFileEncoding& Encoding() const { return encoding_; }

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
    // The bytes of a line's text in the file's encoding; a text the code page
    // cannot hold turns the file into UTF-8 first.
    std::string Encoded(const std::string& text);
    void ConvertToUtf8();
    void UpdateFile() const;

    std::string path_;
    std::vector<TLine> lines_;
    std::string newline_ = "\r\n";
    TFileEncoding encoding_;
};

} // namespace mivelo
