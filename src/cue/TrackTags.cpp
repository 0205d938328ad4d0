/*
 * Turns one entry of a parsed CUE sheet into the tags of the file cut from it. TrackTagsOf copies
 * the values out of the sheet first; the describer and the two tag builders then work from that
 * copy, independently of each other. Each builder lays the sheet's values over the source's own
 * tag, so what the sheet leaves empty stays as the source had it. The title is the exception: the
 * source's goes even when the track has none.
 */
#include "cue/TrackTags.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "tags/ID3v2Frames.h"

namespace mivelo {

namespace {

constexpr size_t ID3v1TextField = 30;
constexpr size_t ID3v1TitleAt = 3, ID3v1ArtistAt = 33, ID3v1AlbumAt = 63, ID3v1YearAt = 93;
constexpr size_t ID3v1TrackZeroAt = 125, ID3v1TrackAt = 126, ID3v1GenreAt = 127;
constexpr uint8_t NoID3v1Genre = 255;

// The cast keeps bytes above 127 from reaching std::tolower as negative values, for which it is
// undefined.
std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// Looks at the first four characters alone: "1999 remaster" passes, "99" does not.
bool IsYear(std::string_view text) {
    return text.size() >= 4 &&
           std::all_of(text.begin(), text.begin() + 4, [](char c) { return c >= '0' && c <= '9'; });
}

// Frames of the source that speak of the whole file, not of a track cut
// from it: the length, the embedded sheet, times and places in the audio,
// the file's own gain and gapless figures.
bool DescribesTheWholeFile(const TID3v2Frame& frame) {
    static const char* const ids[] = {"TIT2", "TRCK", "TLEN", "GEOB", "SYLT", "ETCO", "SYTC",
                                      "MLLT", "POSS", "SEEK", "ASPI", "RVAD", "RVA2"};
    if (std::any_of(std::begin(ids), std::end(ids), [&](const char* id) { return frame.Id == id; }))
        return true;
    // Many kinds of data share these two ids, so the description decides. Matching by prefix
    // catches "REPLAYGAIN_TRACK_GAIN" and "REPLAYGAIN_TRACK_PEAK" alike.
    if (frame.Id != "TXXX" && frame.Id != "COMM") return false;
    const std::string description = Lower(ID3v2FrameDescription(frame));
    return description == "cuesheet" || description.starts_with("replaygain_track") ||
           description.starts_with("itun");
}

// Clears the whole field first, or a shorter text would leave the end of the source's behind it. A
// text of 30 bytes fills the field with no zero after it.
void PutText(TID3v1Tag& tag, size_t at, const std::string& text, TCodePage codePage) {
    const std::string bytes = EncodeLegacyText(text, codePage, ID3v1TextField);
    std::fill_n(tag.begin() + static_cast<std::ptrdiff_t>(at), ID3v1TextField, uint8_t{0});
    std::memcpy(tag.data() + at, bytes.data(), std::min(bytes.size(), ID3v1TextField));
}

} // namespace

TTrackTags TrackTagsOf(const TCueSheet& sheet, size_t i) {
    TTrackTags tags;
    const TCueTrack& track = sheet.Tracks.at(i);
    tags.Title = track.Title;
    tags.Performer = track.Performer.empty() ? sheet.AlbumPerformerText : track.Performer;
    tags.AlbumPerformer = sheet.AlbumPerformerText;
    tags.Album = sheet.AlbumTitleText;
    if (IsYear(sheet.Year)) tags.Year = sheet.Year.substr(0, 4);
    tags.Genre = sheet.Genre;
    tags.Number = static_cast<int>(i) + 1;
    tags.Total = static_cast<int>(sheet.Tracks.size());
    return tags;
}

std::string DescribeTrackTags(const TTrackTags& tags) {
    std::string text;
    const auto add = [&text](const std::string& part) {
        text += (text.empty() ? "" : ", ") + part;
    };
    if (!tags.Title.empty()) add("title \"" + tags.Title + "\"");
    if (!tags.Performer.empty()) add("performer \"" + tags.Performer + "\"");
    if (!tags.Album.empty()) add("album \"" + tags.Album + "\"");
    add("track " + std::to_string(tags.Number) + "/" + std::to_string(tags.Total));
    if (!tags.Year.empty()) add("year " + tags.Year);
    if (!tags.Genre.empty()) add("genre " + tags.Genre);
    return text;
}

std::vector<uint8_t> TrackID3v2Tag(const TTrackTags& tags, const uint8_t* sourceTag,
                                   uint32_t size) {
    std::vector<TID3v2Frame> frames;
    std::vector<std::string> replaced;
    // An empty value is not listed in replaced, so the source's frame of that id can be carried
    // over. A listed id drops every source frame that has it.
    const auto add = [&](const char* id, const std::string& text) {
        if (text.empty()) return;
        frames.push_back(ID3v2TextFrame(id, text));
        replaced.emplace_back(id);
    };
    add("TIT2", tags.Title);
    add("TPE1", tags.Performer);
    add("TPE2", tags.AlbumPerformer);
    add("TALB", tags.Album);
    add("TRCK", std::to_string(tags.Number) + "/" + std::to_string(tags.Total));
    add("TYER", tags.Year);
    add("TCON", tags.Genre);
    for (TID3v2Frame& frame : ReadID3v2Frames(sourceTag, size)) {
        if (DescribesTheWholeFile(frame) ||
            std::find(replaced.begin(), replaced.end(), frame.Id) != replaced.end())
            continue;
        frames.push_back(std::move(frame));
    }
    return BuildID3v2Tag(frames);
}

TID3v1Tag TrackID3v1Tag(const TTrackTags& tags, const TID3v1Tag* source, TCodePage codePage) {
    TID3v1Tag tag{};
    if (source) {
        tag = *source;
    } else {
        std::memcpy(tag.data(), "TAG", 3);
        tag[ID3v1GenreAt] = NoID3v1Genre;
    }
    PutText(tag, ID3v1TitleAt, tags.Title, codePage);
    if (!tags.Performer.empty()) PutText(tag, ID3v1ArtistAt, tags.Performer, codePage);
    if (!tags.Album.empty()) PutText(tag, ID3v1AlbumAt, tags.Album, codePage);
    // Copies exactly four bytes, so Year must be empty or at least four characters long, as
    // TrackTagsOf leaves it.
    if (!tags.Year.empty()) std::memcpy(tag.data() + ID3v1YearAt, tags.Year.data(), 4);
    // A zero here followed by a nonzero byte marks the record as ID3v1.1; the two take the end of
    // the older comment field.
    tag[ID3v1TrackZeroAt] = 0;
    tag[ID3v1TrackAt] = static_cast<uint8_t>(std::clamp(tags.Number, 0, 255));
    const std::string genre = Lower(tags.Genre);
    // A genre not in GenreNames leaves the byte as it was: the source's, or 255 in a new record,
    // where 0 would name a real genre.
    for (int g = 0; g < GenreCount; ++g)
        if (!genre.empty() && Lower(GenreNames[g]) == genre)
            tag[ID3v1GenreAt] = static_cast<uint8_t>(g);
    return tag;
}

} // namespace mivelo
