/*
 * Follows one track of a parsed cue sheet into the tags written for it. TrackTagsOf() takes a
 * zero-based track index and gathers the track's and the album's fields; its result then goes to a
 * description, an ID3v2 tag or an ID3v1 record. Both kinds of tag are checked by reading them
 * back, once built from the sheet alone and once with a source tag to draw on.
 */
#include "cue/TrackTags.h"

#include <gtest/gtest.h>

#include "support/FrameBuilder.h"
#include "tags/ID3v2Frames.h"
#include "tags/Id3v2Tag.h"

namespace mivelo {
namespace {

const TFrameHeader First = test::DecodeFields({});
// Built by count, because a literal holding just a zero would convert to an empty string. In the
// frame bodies it is both the encoding byte and the terminator between fields.
const std::string Z(1, '\0');

// The globals land before the first TRACK, where TITLE and PERFORMER belong to the album. Each
// line passed in must end with a newline, or FILE would run on from it.
TCueSheet Sheet(const std::string& globals) {
    return ParseCueSheet(globals + "FILE \"a.mp3\" MP3\nTRACK 01 AUDIO\nTITLE \"One\"\n"
                                   "INDEX 01 00:00:00\nTRACK 02 AUDIO\nTITLE \"Two\"\n"
                                   "PERFORMER \"Bob\"\nINDEX 01 01:00:00\n",
                         First, 100000, false);
}

std::vector<std::string> IdsOf(const std::vector<uint8_t>& tag) {
    std::vector<std::string> ids;
    for (const auto& frame : ReadID3v2Frames(tag.data(), static_cast<uint32_t>(tag.size())))
        ids.push_back(frame.Id);
    return ids;
}

TEST(TrackTagsOf, TheTrackAndItsAlbum) {
    const TCueSheet sheet = Sheet("REM GENRE Rock\nREM DATE 1999-05-01\nPERFORMER \"Ann\"\n"
                                  "TITLE \"Live\"\n");
    const TTrackTags one = TrackTagsOf(sheet, 0);
    EXPECT_EQ(one.Title, "One");
    EXPECT_EQ(one.Performer, "Ann"); // the album's, the track has none
    EXPECT_EQ(one.Album, "Live");
    EXPECT_EQ(one.Year, "1999");
    EXPECT_EQ(one.Genre, "Rock");
    EXPECT_EQ(one.Number, 1);
    EXPECT_EQ(one.Total, 2);
    const TTrackTags two = TrackTagsOf(sheet, 1);
    EXPECT_EQ(two.Performer, "Bob");
    EXPECT_EQ(two.AlbumPerformer, "Ann");
    EXPECT_EQ(DescribeTrackTags(two), "title \"Two\", performer \"Bob\", album \"Live\", track "
                                      "2/2, year 1999, genre Rock");
    // The year comes from the front of the date: 1999-05-01 gives 1999, while digits further in
    // give none.
    EXPECT_EQ(TrackTagsOf(Sheet("REM DATE \"about 1970\"\n"), 0).Year, "");
    EXPECT_EQ(DescribeTrackTags(TrackTagsOf(Sheet(""), 0)), "title \"One\", track 1/2");
}

TEST(TrackID3v2Tag, SheetFramesFirstThenWhatStillDescribesTheTrack) {
    const auto text = [](const char* id, const std::string& body) {
        return TID3v2Frame{id, {0, 0}, std::vector<uint8_t>(body.begin(), body.end())};
    };
    const std::vector<uint8_t> source = BuildID3v2Tag({
        text("TIT2", Z + "Whole album"),
        text("TPE1", Z + "Someone"),
        text("TLEN", Z + "3600000"),
        text("GEOB", Z + "text/plain" + Z + "a.cue" + Z + "FILE"),
        text("APIC", Z + "image/png" + Z + "\x03" + Z + "PNG"),
        text("COMM", Z + "eng" + Z + "a comment"),
        text("COMM", Z + "eng" + "iTunSMPB" + Z + " 00000000 00000210"),
        text("TXXX", Z + "CUESHEET" + Z + "FILE"),
        text("TXXX", Z + "replaygain_track_gain" + Z + "-3 dB"),
        text("TXXX", Z + "REPLAYGAIN_ALBUM_GAIN" + Z + "-4 dB"),
        text("TSSE", Z + "LAME 3.100"),
        text("TYER", Z + "2001"),
        text("SYLT", Z + "eng" + "\x02\x01" + Z),
    });
    const TCueSheet sheet = Sheet("PERFORMER \"Ann\"\nTITLE \"Live\"\n");
    const std::vector<uint8_t> tag =
        TrackID3v2Tag(TrackTagsOf(sheet, 1), source.data(), static_cast<uint32_t>(source.size()));
    // The sheet's five frames lead, then the source's in their own order. Its TIT2 and TPE1 are
    // not repeated, and only one of two COMM and one of three TXXX frames remain.
    EXPECT_EQ(IdsOf(tag), (std::vector<std::string>{"TIT2", "TPE1", "TPE2", "TALB", "TRCK", "APIC",
                                                    "COMM", "TXXX", "TSSE", "TYER"}));
    TID3v2 read;
    read.ReadTag(tag.data(), static_cast<uint32_t>(tag.size()));
    EXPECT_EQ(read.Title, "Two");
    EXPECT_EQ(read.Artist, "Bob");
    EXPECT_EQ(read.Album, "Live");
    EXPECT_EQ(read.Year, "2001"); // the sheet has none: the source's
    EXPECT_EQ(read.Comment, "a comment");
    // The source's 3600000 ms is the length of the whole album, so it must not reach a single
    // track.
    EXPECT_EQ(read.TLENLength, 0);
    EXPECT_EQ(read.GEOBSize, 0);

    // Without the source's tag: the sheet's frames alone.
    EXPECT_EQ(IdsOf(TrackID3v2Tag(TrackTagsOf(sheet, 0), nullptr, 0)),
              (std::vector<std::string>{"TIT2", "TPE1", "TPE2", "TALB", "TRCK"}));
}

TEST(TrackID3v1Tag, ANewRecordOrTheSourcesWithTheSheetsFields) {
    const TCueSheet sheet =
        Sheet("REM GENRE \"hard rock\"\nREM DATE 1999\nPERFORMER \"Ann\"\nTITLE \"周杰伦\"\n");
    const TID3v1Tag fresh =
        TrackID3v1Tag(TrackTagsOf(sheet, 1), nullptr, TCodePage::ChineseSimplified);
    const TID3v1Fields f = ReadID3v1Fields(fresh, TCodePage::ChineseSimplified);
    EXPECT_EQ(f.Title, "Two");
    EXPECT_EQ(f.Artist, "Bob");
    EXPECT_EQ(f.Album, "周杰伦");
    EXPECT_EQ(f.Year, "1999");
    EXPECT_EQ(f.TrackNumber, 2);
    EXPECT_EQ(f.Comment, "");
    EXPECT_EQ(GenreName(f.Genre), "Hard Rock");

    TID3v1Tag source{};
    std::memcpy(source.data(), "TAGOld title", 12);
    // These 29 bytes fill offsets 97 to 125. A track number needs a zero at 125 and the number at
    // 126, which leaves 28 bytes of comment: the "b" is lost, and the space before it is not read
    // back.
    std::memcpy(source.data() + 97, "a comment that fills thirty b", 29);
    source[127] = 8; // Jazz
    const TID3v1Fields kept = ReadID3v1Fields(
        TrackID3v1Tag(TrackTagsOf(Sheet(""), 0), &source, TCodePage::Western), TCodePage::Western);
    EXPECT_EQ(kept.Title, "One");
    EXPECT_EQ(kept.Comment, "a comment that fills thirty");
    EXPECT_EQ(kept.TrackNumber, 1);
    EXPECT_EQ(kept.Genre, 8);
}

} // namespace
} // namespace mivelo
