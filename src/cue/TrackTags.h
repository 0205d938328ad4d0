// The tags of a track split by a CUE sheet: what the sheet says of the track
// and its album, as an ID3v2.3 tag that carries the source's other frames,
// and as an ID3v1 record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cue/CueSheet.h"
#include "tags/TrailingTags.h"
#include "text/CodePage.h"

namespace mivelo {

struct TTrackTags {
    std::string Title;
    std::string Performer; // the track's, else the album's
    std::string AlbumPerformer;
    std::string Album;
    std::string Year; // four digits, or empty
    std::string Genre;
    int Number = 0; // from 1
    int Total = 0;
};

// Track i (from 0) of the sheet.
TTrackTags TrackTagsOf(const TCueSheet& sheet, size_t i);

// "title "One", performer "A", album "B", track 1/3, year 1999, genre Rock":
// the values the tags hold, for a report.
std::string DescribeTrackTags(const TTrackTags& tags);

// The ID3v2.3 tag: TIT2, TPE1, TPE2, TALB, TRCK, TYER and TCON from the
// sheet, then the frames of sourceTag (the source's whole ID3v2 tag, size
// bytes; none when empty) that still describe the track: not those the sheet
// replaces, nor the track's length, an embedded sheet, positions in the
// audio, or the album's gain and gapless figures.
std::vector<uint8_t> TrackID3v2Tag(const TTrackTags& tags, const uint8_t* sourceTag, uint32_t size);

// The ID3v1.1 record: the source's (source; a new one when null) with the
// title, artist, album, year, genre and track number of the sheet, texts in
// the legacy code page as older players read them.
TID3v1Tag TrackID3v1Tag(const TTrackTags& tags, const TID3v1Tag* source, TCodePage codePage);

} // namespace mivelo
