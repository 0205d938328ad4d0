/*
 * Holds an INI file in memory as a list of lines, each with its bytes as read and the decoded
 * kind, name and value that lookups use. The constructor settles the encoding, then splits the
 * text and hands each line to Parse. Reads find a header with FindSection and scan down from it
 * with FindKey. Writes end in Store, which changes or adds lines and has UpdateFile put the whole
 * list back on disk. Only Raw and Ending reach the file, so code that gives a line a new value
 * must change Raw and run Parse again.
 */
#include "settings/IniFile.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/Caller.h"
#include "io/FileHandle.h"
#include "io/MapFile.h"
#include "io/TextFile.h"

namespace mivelo {

namespace {

constexpr std::string_view Blanks = " \t";
constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";

// The result is a view into s, so s must outlive it. An all-blank text has to leave early, since
// the length comes from two found positions: for "  a b " they are 2 and 4, which gives 3
// characters.
std::string_view Trim(std::string_view s) {
    const size_t first = s.find_first_not_of(Blanks);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(Blanks) - first + 1);
}

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

bool IsQuote(char c) {
    return c == '"' || c == '\'';
}

bool HasSurroundingQuotes(std::string_view s) {
    return s.size() >= 2 && IsQuote(s.front()) && s.front() == s.back();
}

[[noreturn]] void FileError(const std::string& path, int error) {
    throw TUserError(path + " - " + SystemErrorText(error));
}

std::string SanitizedValue(const std::string& value) {
    std::string out = value;
    for (char& c : out)
        if (c == '\r' || c == '\n' || c == '\0') c = ' ';
    return out;
}

} // namespace

TIniFile::TIniFile(std::string path, bool mustExist, TCodePage legacy) : path_(std::move(path)) {
    std::optional<std::string> read = ReadTextFile(path_, TMessageTable());
    if (!read) {
        if (!mustExist) return;
        FileError(path_, ENOENT);
    }
    const std::string bytes = std::move(*read);
    encoding_ = DetectFileEncoding(bytes, legacy);
    bool newlineChosen = false;
    for (size_t start = 0; start < bytes.size();) {
        const size_t end = bytes.find('\n', start);
        TLine line;
        if (end == std::string::npos) {
            line.Raw = bytes.substr(start);
            start = bytes.size();
        } else {
            // The test end > start keeps an empty line from looking at the byte before its own
            // start. For "a\r\n" end is 2 and Raw gets 1 byte.
            const bool crlf = end > start && bytes[end - 1] == '\r';
            line.Raw = bytes.substr(start, end - start - (crlf ? 1 : 0));
            // Built, then moved in: GCC 12's -Wrestrict misreads assigning a
            // literal to the empty string in an optimised build.
            line.Ending = crlf ? std::string("\r\n") : std::string("\n");
            start = end + 1;
            // New lines follow the file's own convention, taken from its first line.
            if (!newlineChosen) newline_ = line.Ending;
            newlineChosen = true;
        }
        // Only the first line may carry a byte-order mark, and lines_ is empty only until the push
        // below. The mark stays in Raw and so survives a rewrite.
        Parse(line, lines_.empty());
        lines_.push_back(std::move(line));
    }
}

void TIniFile::Parse(TLine& line, bool first) const {
    std::string_view raw = line.Raw;
    if (first && raw.starts_with(Utf8Bom)) raw.remove_prefix(Utf8Bom.size());
    const std::string text = DecodeFileText(raw, encoding_);
    const std::string_view trimmed = Trim(text);
    line.Kind = TLineKind::Other;
    line.Name.clear();
    line.Value.clear();
    // A header without ] takes the rest of the line as its name, and text after ] is ignored: both
    // "[Main" and "[ Main ] x" give Main.
    if (trimmed.starts_with('[')) {
        const size_t close = trimmed.find(']');
        line.Kind = TLineKind::Section;
        line.Name = Trim(trimmed.substr(1, close == std::string_view::npos ? close : close - 1));
    } else if (!trimmed.starts_with(';')) {
        // The first = divides the line, so "a = b=c" has the name a and the value b=c. A line
        // without one stays Other and is kept for writing.
        const size_t equals = trimmed.find('=');
        if (equals == std::string_view::npos) return;
        line.Kind = TLineKind::Value;
        line.Name = Trim(trimmed.substr(0, equals));
        line.Value = Trim(trimmed.substr(equals + 1));
    }
}

// The first header of a name wins. Since FindKey stops at the next header, keys under a repeated
// header are not found.
int TIniFile::FindSection(const std::string& section) const {
    const std::string_view name = Trim(section);
    for (size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].Kind == TLineKind::Section && SameName(lines_[i].Name, name))
            return static_cast<int>(i);
    return -1;
}

int TIniFile::FindKey(int header, const std::string& key) const {
    const std::string_view name = Trim(key);
    for (size_t i = static_cast<size_t>(header) + 1; i < lines_.size(); ++i) {
        if (lines_[i].Kind == TLineKind::Section) break;
        if (lines_[i].Kind == TLineKind::Value && SameName(lines_[i].Name, name))
            return static_cast<int>(i);
    }
    return -1;
}

// The pointer leads into lines_, so it holds only until the next Store, which may insert lines and
// move the elements.
const TIniFile::TLine* TIniFile::FindValue(const std::string& section,
                                           const std::string& key) const {
    const int header = FindSection(section);
    if (header < 0) return nullptr;
    const int index = FindKey(header, key);
    return index < 0 ? nullptr : &lines_[static_cast<size_t>(index)];
}

bool TIniFile::SectionExists(const std::string& section) const {
    return FindSection(section) >= 0;
}

bool TIniFile::ValueExists(const std::string& section, const std::string& key) const {
    return FindValue(section, key) != nullptr;
}

std::vector<std::string> TIniFile::Sections() const {
    std::vector<std::string> names;
    // A header is listed only if a lookup of its name leads back to this very line, which drops
    // repeats that differ at most in ASCII case. Keys does the same with FindKey.
    for (const auto& line : lines_)
        if (line.Kind == TLineKind::Section && FindSection(line.Name) == &line - lines_.data())
            names.push_back(line.Name);
    return names;
}

std::vector<std::string> TIniFile::Keys(const std::string& section) const {
    std::vector<std::string> names;
    const int header = FindSection(section);
    if (header < 0) return names;
    for (size_t i = static_cast<size_t>(header) + 1; i < lines_.size(); ++i) {
        if (lines_[i].Kind == TLineKind::Section) break;
        if (lines_[i].Kind == TLineKind::Value && FindKey(header, lines_[i].Name) == int(i))
            names.push_back(lines_[i].Name);
    }
    return names;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& def) {
    const TLine* line = FindValue(section, key);
    if (!line) return def;
    std::string_view value = line->Value;
    if (HasSurroundingQuotes(value)) value = value.substr(1, value.size() - 2);
    return FirstCharacters(value, MaxValueLength);
}

// Goes through ReadString, so a quoted number such as "12" reads as 12. ParseDecimal wants the
// whole text to be a number: "12 px" gives def, not 12.
int TIniFile::ReadInteger(const std::string& section, const std::string& key, int def) {
    int value = 0;
    return ParseDecimal(ReadString(section, key, {}), value) ? value : def;
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
    Store(section, key, std::to_string(value));
}

void TIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
    // Cleaned before the test for quotes, because a line break at an end turns into a blank that
    // needs them: "a\n" becomes "a " and is stored in quotes.
    const std::string clean = SanitizedValue(value);
    const bool needsQuotes = !clean.empty() && (Blanks.find(clean.front()) != std::string::npos ||
                                                Blanks.find(clean.back()) != std::string::npos ||
                                                HasSurroundingQuotes(clean));
    Store(section, key, needsQuotes ? '"' + clean + '"' : clean);
}

void TIniFile::WriteRawString(const std::string& section, const std::string& key,
                              const std::string& value) {
    Store(section, key, SanitizedValue(value));
}

std::string TIniFile::Encoded(const std::string& text) {
    if (auto bytes = EncodeFileText(text, encoding_)) return *bytes;
    ConvertToUtf8();
    return text;
}

// The lines must be decoded while encoding_ still names the old code page. Name and Value were
// decoded by Parse and stay valid, and nothing reaches the disk until UpdateFile.
void TIniFile::ConvertToUtf8() {
    for (auto& line : lines_) line.Raw = DecodeFileText(line.Raw, encoding_);
    encoding_ = {};
}

void TIniFile::Store(const std::string& section, const std::string& key, const std::string& value) {
    const std::string name{Trim(key)};
    const std::string sectionName{Trim(section)};
    // Encoded before any line is looked at: the file may turn UTF-8 here.
    const std::string nameBytes = Encoded(name);
    const std::string valueBytes = Encoded(value);
    const std::string sectionBytes = Encoded(sectionName);
    const int header = FindSection(section);
    const auto make = [&](std::string raw, size_t at) {
        TLine line;
        line.Raw = std::move(raw);
        line.Ending = newline_;
        Parse(line, at == 0);
        return line;
    };
    // A last line without a line break gets one before anything follows it.
    const auto endLine = [&](size_t index) {
        if (index < lines_.size() && lines_[index].Ending.empty()) lines_[index].Ending = newline_;
    };
    if (header < 0) {
        if (!lines_.empty()) endLine(lines_.size() - 1);
        lines_.push_back(make('[' + sectionBytes + ']', lines_.size()));
        lines_.push_back(make(nameBytes + '=' + valueBytes, lines_.size()));
    } else if (const int index = FindKey(header, name); index >= 0) {
        // The key keeps its own spelling and indentation; only the value changes.
        TLine& line = lines_[static_cast<size_t>(index)];
        // The new text is built in full before it is assigned, since before is a view into
        // line.Raw. With the value 7, "  Volume = 3" becomes "  Volume=7": the = is at 9, keyEnd
        // is 7, and 8 characters are kept.
        const size_t equals = line.Raw.find('=');
        std::string_view before = std::string_view(line.Raw).substr(0, equals);
        const size_t keyEnd = before.find_last_not_of(Blanks);
        line.Raw = std::string(before.substr(0, keyEnd + 1)) + '=' + valueBytes;
        Parse(line, index == 0);
    } else {
        // After the section's last value, so comments and blank lines that
        // introduce the next section stay with it.
        size_t at = static_cast<size_t>(header);
        // With a header at 3, values at 4 and 5 and a blank line at 6, at ends as 5 and the new
        // line goes in at 6. A section without values gets it right below the header.
        for (size_t i = at + 1; i < lines_.size() && lines_[i].Kind != TLineKind::Section; ++i)
            if (lines_[i].Kind == TLineKind::Value) at = i;
        endLine(at);
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                      make(nameBytes + '=' + valueBytes, at + 1));
    }
    UpdateFile();
}

void TIniFile::UpdateFile() const {
    std::string bytes;
    for (const auto& line : lines_) bytes += line.Raw + line.Ending;

    // Written beside the file and renamed over it, so that a failed write
    // (a full disk) leaves the old file whole. A link is followed to its file.
    std::string target = path_;
    if (char* resolved = ::realpath(path_.c_str(), nullptr)) {
        target = resolved;
        std::free(resolved);
    }
    struct stat old {};
    const bool existed = ::stat(target.c_str(), &old) == 0;
    // Renaming would replace a file its owner made read-only.
    if (existed && ::access(target.c_str(), W_OK) != 0) FileError(path_, errno);
    static std::atomic<unsigned> counter{0};
    // The process number and the counter keep writers in different processes and threads apart,
    // and O_EXCL refuses a name that is taken. Being in the target's folder lets the rename stay
    // within one file system.
    const std::string temporary =
        target + '.' + std::to_string(::getpid()) + '.' + std::to_string(counter++) + ".tmp";
    TFileHandle fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.Get() < 0) {
        // A folder that may not be written: the file itself may still be.
        TFileHandle direct(::open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
        if (direct.Get() < 0) FileError(path_, errno);
        // The file was opened without truncation and is cut to length only after the bytes are in,
        // which drops the tail of a longer old text.
        if (!WriteAll(direct.Get(), bytes.data(), bytes.size()) ||
            ::ftruncate(direct.Get(), static_cast<off_t>(bytes.size())) != 0)
            FileError(path_, errno);
        if (const int closeError = direct.Close()) FileError(path_, closeError);
        return;
    }
    int error = 0;
    // The new file starts with 0666 less the umask, so it takes over the old file's mode before it
    // takes its place.
    if (existed && ::fchmod(fd.Get(), old.st_mode & 07777) != 0) error = errno;
    if (!error && !WriteAll(fd.Get(), bytes.data(), bytes.size())) error = errno;
    // Closed before the rename, so that an error reported only on closing still leaves the old
    // file in place.
    if (!error) error = fd.Close();
    if (!error && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
    if (error) {
        ::unlink(temporary.c_str());
        FileError(path_, error);
    }
}

} // namespace mivelo
