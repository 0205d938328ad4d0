/*
 * Turns the text of a CUE sheet into tracks with a start frame, an output file name and tag texts.
 * ReadCueSheet loads and decodes the text for ParseCueSheet, which takes it line by line and
 * dispatches on the keyword. Titles and performers wait in local variables until an INDEX 01 line
 * completes the track, so the order of lines matters. An invalid sheet raises TUserError with no
 * partial result; a doubtful time unit only sets TimeHint.
 */
#include "cue/CueSheet.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "base/Caller.h"
#include "io/MapFile.h"
#include "io/TextFile.h"
#include "settings/SettingsModel.h"
#include "text/TextEncoding.h"

namespace mivelo {

namespace {

// Blanks and control characters off both ends.
std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
    return s;
}

// The text between a keyword's opening quote and the last character.
std::string QuotedText(std::string_view s, size_t from) {
    // Without this test the unsigned length below would wrap on a line that ends at its opening
    // quote. TITLE "Abc" has 11 characters, so from 7 leaves 3.
    if (s.size() < from + 1) return {};
    return std::string(s.substr(from, s.size() - from - 1));
}

// The whole field must parse: "5:" fails because parsing stops at the colon. from_chars reads a
// minus sign, hence the test for negative values; an empty or overflowing field raises the same
// error.
int64_t DecimalField(std::string_view field) {
    int64_t value = 0;
    const char* end = field.data() + field.size();
    const auto [ptr, error] = std::from_chars(field.data(), end, value);
    if (field.empty() || error != std::errc() || ptr != end || value < 0)
        throw TUserError(TText::CueNotInteger, {QuotedField(field)});
    return value;
}

std::string TwoDigits(size_t n) {
    return {static_cast<char>('0' + n / 10 % 10), static_cast<char>('0' + n % 10)};
}

// "INDEX 01 mm:ss:ff" in units of 1/framesPerSecond s: minutes are all the
// digits up to the colon, so starts of 100 minutes and more, which the writer
// produces, read back. third: the third field as written.
int64_t IndexUnits(std::string_view s, int framesPerSecond, int64_t& third) {
    constexpr size_t timeStart = 9;
    const size_t colon = s.find(':', timeStart);
    const std::string_view minutes = colon == std::string_view::npos
                                         ? s.substr(timeStart)
                                         : s.substr(timeStart, colon - timeStart);
    const int64_t mm = DecimalField(minutes);
    const std::string_view rest =
        colon == std::string_view::npos ? std::string_view{} : s.substr(colon);
    // rest begins with the colon, as in ":02:50", so the seconds are at 1 and the third field at
    // 4. substr throws when it starts past the end; the clamped start gives an empty field
    // instead, which DecimalField reports to the user.
    const int64_t ss = DecimalField(rest.substr(std::min<size_t>(1, rest.size()), 2));
    third = DecimalField(rest.substr(std::min<size_t>(4, rest.size()), 2));
    // Keeps the sum below within 64 bits, since the minutes can have many digits. 01:02:50 gives
    // 62 * 100 + 50 = 6250 units in hundredths, or 62 * 75 + 50 = 4700 in CD frames.
    if (mm > INT64_MAX / 60000 - 1) throw TUserError(TText::CueIndexRange);
    return (mm * 60 + ss) * framesPerSecond + third;
}

// The programs that rip CDs and write the sheets of their images, whose
// times count CD frames; they name themselves in a REM line.
bool NamesARipper(std::string_view remLine) {
    static const char* const rippers[] = {
        "exactaudiocopy", "exact audio copy", "eac ",    "xld",      "cuetools",
        "cueripper",      "dbpoweramp",       "whipper", "morituri", "cdrdao",
        "cyanrip",        "fre:ac",           "freac",   "abcde",    "rubyripper",
        "cdparanoia"};
    std::string lower(remLine);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The added blank lets "eac " match at the end of the line too, while a word such as "each"
    // still does not.
    lower += ' ';
    for (const char* ripper : rippers)
        if (lower.find(ripper) != std::string::npos) return true;
    return false;
}

// The value after a keyword: the text between its quotes, or the rest of the
// line when it is not quoted.
std::string KeywordValue(std::string_view s, size_t keywordLength) {
    std::string_view value = Trimmed(s.substr(std::min(keywordLength, s.size())));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    return MakeTagTextSafe(value);
}

// Sheets of many tracks whose third fields all stay below 75 count CD frames
// (with hundredths, ten tracks would all do so one time in eighteen).
constexpr size_t ManyCueTracks = 10;

} // namespace

int CueFramesPerSecond(const TSettings& settings) {
    return settings.RadioGroupCueFrames == 1 ? CueCDFrames : CueHundredths;
}

std::string MakeTagTextSafe(std::string_view text) {
    std::string safe;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        safe += u < ' ' || u == 0x7F ? ' ' : c;
    }
    safe = TrimBlanks(safe);
    if (safe.size() <= MaxCueTagText) return safe;
    // safe[end] is the first byte dropped. If a two-byte character starts at byte 1023, byte 1024
    // is a continuation, so end steps back to 1023 and the whole character goes.
    size_t end = MaxCueTagText;
    // Not inside a character: continuation bytes are 10xxxxxx.
    while (end > 0 && (static_cast<unsigned char>(safe[end]) & 0xC0) == 0x80) --end;
    return safe.substr(0, end);
}

std::string CuePathOf(const std::string& sourcePath) {
    return std::filesystem::path(sourcePath).replace_extension(".cue").string();
}

std::string MakeFileNameSafe(std::string name) {
    std::string safe;
    safe.reserve(name.size() + 8);
    for (const char c : name) {
        switch (c) {
        case '"': safe += "''"; break;
        case '*': safe += 'x'; break;
        case '/':
        case '\\': safe += '-'; break;
        case ':':
        case '?':
        case '|': safe += ' '; break;
        case '<': safe += '['; break;
        case '>': safe += ']'; break;
        // The cast matters: with a signed char, the bytes of non-ASCII UTF-8 characters would
        // compare as negative and become blanks.
        default: safe += static_cast<unsigned char>(c) < ' ' ? ' ' : c;
        }
    }
    return safe;
}

TCueSheet ParseCueSheet(std::string_view text, const TFrameHeader& first, int32_t frameCount,
                        bool wavOutput, int framesPerSecond) {
    TCueSheet sheet;
    bool inTracks = false;
    bool fromRipper = false;
    int64_t largestThird = 0;
    std::string trackTitle;
    std::string trackTitleText;
    std::string trackPerformer;
    std::string trackPrefix;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    const uint64_t samplesPerFrame = SamplesPerFrame[first.Version & 3][first.Layer & 3];

    while (!text.empty()) {
        const size_t lineEnd = text.find_first_of("\r\n");
        std::string_view line = text.substr(0, lineEnd);
        if (lineEnd == std::string_view::npos) {
            text = {};
        } else {
            const bool crlf =
                text[lineEnd] == '\r' && lineEnd + 1 < text.size() && text[lineEnd + 1] == '\n';
            text.remove_prefix(lineEnd + (crlf ? 2 : 1));
        }
        const std::string_view s = Trimmed(line);

        if (s.size() == 14 && s.starts_with("TRACK ") && s.substr(8) == " AUDIO") {
            // The expected number comes from the tracks completed so far, so a TRACK without its
            // INDEX 01 makes the next TRACK fail. After 99 tracks TwoDigits(100) is "00", which
            // "TRACK 00" would match; the size test stops that.
            if (s.substr(6, 2) != TwoDigits(sheet.Tracks.size() + 1) || sheet.Tracks.size() >= 99)
                throw TUserError(TText::CueInvalid);
            continue;
        }
        if (s.starts_with("TITLE ")) {
            (inTracks ? trackTitle : sheet.AlbumTitle) = QuotedText(s, 7);
            (inTracks ? trackTitleText : sheet.AlbumTitleText) = KeywordValue(s, 6);
            continue;
        }
        if (s.starts_with("PERFORMER ")) {
            std::string performer = QuotedText(s, 11);
            if (inTracks) {
                // INDEX 01 clears the performer. One written after its track's INDEX 01 therefore
                // waits for the next track, whose own PERFORMER then finds the place taken.
                if (!trackPerformer.empty()) throw TUserError(TText::CuePerformerAfterIndex);
                trackPerformer = performer;
                trackPrefix = performer + " - ";
            } else {
                sheet.AlbumPerformer = performer;
                sheet.AlbumPrefix = performer + " - ";
                sheet.AlbumPerformerText = KeywordValue(s, 10);
            }
            continue;
        }
        if (s.starts_with("REM ")) {
            fromRipper = fromRipper || NamesARipper(s);
            if (!inTracks && s.starts_with("REM DATE ")) sheet.Year = KeywordValue(s, 9);
            if (!inTracks && s.starts_with("REM GENRE ")) sheet.Genre = KeywordValue(s, 10);
            continue;
        }
        if (s.starts_with("INDEX 01 ")) {
            int64_t third = 0;
            // At 44100 Hz and 1152 samples per frame, 6250 hundredths give 6250 * 44100 / (100 *
            // 1152) = 2392.6, so frame 2392.
            const int64_t units = IndexUnits(s, framesPerSecond, third);
            largestThird = std::max(largestThird, third);
            // Limits the start to 4294967 whole seconds, whose milliseconds still fit 32 bits;
            // this also keeps the product with the sample rate inside 64 bits.
            if (units / framesPerSecond > int64_t{UINT32_MAX} / 1000)
                throw TUserError(TText::CueIndexRange);
            // Truncated, as a time in milliseconds gives its frame.
            const auto start = static_cast<int64_t>(
                samplesPerFrame == 0
                    ? 0
                    : static_cast<uint64_t>(units) * first.SampleRate /
                          (static_cast<uint64_t>(framesPerSecond) * samplesPerFrame));
            // Starts must rise strictly: with two equal ones the earlier track would have no
            // frames.
            if (!sheet.Tracks.empty() && sheet.Tracks.back().StartFrame >= start)
                throw TUserError(TText::CueIndexOrder);
            // A track must keep at least one frame: one starting at the end would
            // only fail when its turn came, after the earlier ones were written.
            if (start >= frameCount) throw TUserError(TText::CueIndexRange);
            if (sheet.Tracks.size() >= MaxCueTracks) throw TUserError(TText::CueTooManyTracks);
            const std::string untrimmed =
                TwoDigits(sheet.Tracks.size() + 1) + " " + trackPrefix + trackTitle;
            const std::string name(Trimmed(untrimmed));
            sheet.Tracks.push_back({MakeFileNameSafe(name + (wavOutput ? ".wav" : ".mp3")),
                                    static_cast<int32_t>(start), trackTitleText,
                                    MakeTagTextSafe(trackPerformer)});
            // Otherwise the next track would inherit these texts, and its own PERFORMER would
            // raise the error above.
            trackTitle.clear();
            trackTitleText.clear();
            trackPerformer.clear();
            trackPrefix.clear();
            continue;
        }
        // Stays true from here on: further FILE lines neither restart the numbering nor shift the
        // times, and the file they name is not looked at.
        if (s.starts_with("FILE ")) inTracks = true;
    }
    // The hint changes no start frame; acting on it is left to the caller. Third fields that are
    // all 0 fit both units, hence the test above 0.
    if (framesPerSecond == CueHundredths &&
        (fromRipper ||
         (sheet.Tracks.size() >= ManyCueTracks && largestThird > 0 && largestThird < CueCDFrames)))
        sheet.TimeHint = TCueTimeHint::LooksLikeCDFrames;
    if (framesPerSecond == CueCDFrames && largestThird >= CueCDFrames)
        sheet.TimeHint = TCueTimeHint::LooksLikeHundredths;
    return sheet;
}

TCueSheet ReadCueSheet(const std::string& path, const TFrameHeader& first, int32_t frameCount,
                       bool wavOutput, const TMessageTable& messages, TCodePage codePage,
                       int framesPerSecond) {
    const std::optional<std::string> text = ReadTextFile(path, messages);
    if (!text)
        throw TUserError(messages.String(OpenFailed) + " \"" + path + "\" - " +
                         SystemErrorText(ENOENT));
    // Decoding comes first because MakeTagTextSafe finds the ends of characters by their UTF-8
    // continuation bytes.
    return ParseCueSheet(DecodeLegacyText(*text, codePage), first, frameCount, wavOutput,
                         framesPerSecond);
}

} // namespace mivelo
