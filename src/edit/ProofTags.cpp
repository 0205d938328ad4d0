/*
 * Lists the tags in a file's bytes and compares a source's list with an output's. FindProofTags
 * goes from the RIFF chunks to the ID3v2 tags where the audio starts and then to the blocks at the
 * end, each step giving the next its lower bound. Every tag is reduced to its kind, place, size
 * and two digests, so the comparison no longer needs the files' bytes. LostTags takes both lists
 * with rules from AskedTagRules or OutsideTagRules and returns the losses, which TagLossText puts
 * into words. Nothing is kept between calls.
 */
#include "edit/ProofTags.h"

#include <algorithm>
#include <cstring>

#include "edit/ByteDigest.h"
#include "settings/SettingsModel.h"
#include "tags/Id3v2Tag.h"
#include "tags/TrailingTags.h"

namespace mivelo {

namespace {

// A four-byte id and the four-byte length of the contents, which does not count this header.
constexpr uint32_t ChunkHeader = 8;
constexpr uint32_t FirstChunk = 12; // after "RIFF", its size and "WAVE"
// Bounds on the walks, so that a file of nothing but tiny chunks or tags
// cannot keep the proof busy.
constexpr int MaxChunks = 4096;
constexpr int MaxLeadingTags = 16;
constexpr int MaxTrailingBlocks = 16;
constexpr uint32_t ID3v1Length = 128;

// Little-endian, as RIFF and APE store their numbers: the bytes 10 27 00 00 give 10000. The caller
// makes sure that four bytes can be read.
uint32_t Get32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// Digests of two files are compared with each other, so both must begin from the same start value.
uint64_t Digest(const uint8_t* p, size_t n) {
    return DigestBytes(0x243F6A8885A308D3ull, p, n);
}

uint64_t DigestText(uint64_t h, const std::string& s) {
    return DigestBytes(h, reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// The name is kept as a bare pointer and later copied into TTagLoss, so it must be a string
// literal or live as long. Items starts out equal to Bytes; ID3v2 and ID3v1 tags found with a
// looser meaning replace it afterwards.
TFoundTag Block(TTagKind kind, const char* name, const uint8_t* file, uint32_t at, uint32_t size) {
    TFoundTag t;
    t.Kind = kind;
    t.Name = name;
    t.Offset = at;
    t.Size = size;
    t.Bytes = Digest(file + at, size);
    t.Items = t.Bytes;
    return t;
}

// The ID3v2 tags one after another from at, within [at, end); where they end.
uint32_t FindID3v2Run(std::vector<TFoundTag>& tags, const uint8_t* file, uint32_t at,
                      uint32_t end) {
    for (int n = 0; n < MaxLeadingTags && at < end; ++n) {
        TID3v2 tag;
        tag.ReadTag(file + at, end - at);
        if (tag.Size <= 0) break;
        const auto size = static_cast<uint32_t>(tag.Size);
        TFoundTag t = Block(TTagKind::ID3v2, "ID3v2", file, at, size);
        // The TLEN text is the one part a save rewrites (with the output's length).
        if (tag.TLENLength > 0 && tag.TLENOffset >= 0 &&
            uint64_t(tag.TLENOffset) + uint64_t(tag.TLENLength) <= size) {
            // Digests the bytes before the text, the text's length and the bytes after it. With a
            // text of 6 bytes at offset 21, bytes 0 to 20, the number 6 and everything from byte
            // 27 count, so other digits of the same length leave Items unchanged.
            const auto from = static_cast<uint32_t>(tag.TLENOffset);
            const auto to = from + static_cast<uint32_t>(tag.TLENLength);
            uint64_t h = Digest(file + at, from);
            h = DigestValue(h, to - from);
            t.Items = DigestBytes(h, file + at + to, size - to);
        }
        tags.push_back(t);
        at += size;
    }
    return at;
}

// The chunks of a RIFF/WAVE file: LIST chunks and the ID3v2 tags in "id3 "
// chunks, before the data chunk or after it. A chunk running past the end
// of the file ends the walk. Returns where the data chunk's contents begin
// (the audio, and maybe a leading ID3v2 tag), 0 for a file that is no RIFF.
uint32_t WalkRIFF(std::vector<TFoundTag>& tags, const uint8_t* file, uint32_t size) {
    uint32_t data = 0;
    if (size < FirstChunk + ChunkHeader || std::memcmp(file, "RIFF", 4) != 0 ||
        std::memcmp(file + 8, "WAVE", 4) != 0)
        return data;
    // 64 bits wide, because a chunk's length may be anything up to 4 GiB and adding it to a 32-bit
    // position could wrap and send the walk backwards.
    uint64_t chunk = FirstChunk;
    for (int n = 0; n < MaxChunks && chunk + ChunkHeader <= size; ++n) {
        const uint8_t* id = file + chunk;
        const uint64_t length = Get32(id + 4);
        const auto contents = static_cast<uint32_t>(chunk + ChunkHeader);
        const bool whole = chunk + ChunkHeader + length <= size;
        if (std::memcmp(id, "data", 4) == 0) {
            // Kept even when the stated length runs past the end of the file, so that the audio
            // start is still known.
            data = contents;
            if (!whole) break; // the data runs to the end
        } else if (!whole) {
            break;
        } else if (std::memcmp(id, "LIST", 4) == 0) {
            tags.push_back(Block(TTagKind::RIFFList, "RIFF LIST", file,
                                 static_cast<uint32_t>(chunk),
                                 static_cast<uint32_t>(ChunkHeader + length)));
        } else if (std::memcmp(id, "id3 ", 4) == 0 || std::memcmp(id, "ID3 ", 4) == 0) {
            // The run may not leave its chunk. Its end is ignored, as the walk goes on by the
            // chunk's own length.
            FindID3v2Run(tags, file, contents, static_cast<uint32_t>(contents + length));
        }
        // A length of 5 moves on by 8 + 5 + 1 = 14 bytes.
        chunk += ChunkHeader + length + (length & 1); // chunks are padded to even sizes
    }
    return data;
}

// The blocks at the end of the file, peeled one by one whatever their order,
// none reaching before start.
void PeelTrailing(std::vector<TFoundTag>& tags, const uint8_t* file, uint32_t start, uint32_t end) {
    std::vector<TFoundTag> peeled;
    // Each block found moves end down to its start, and all the tests begin again there: with an
    // ID3v1 record closing a file of 1000 bytes, the next round looks for a block that ends at
    // 872.
    for (int n = 0; n < MaxTrailingBlocks && end > start; ++n) {
        TID3v1Tag record;
        uint32_t at = 0;
        if (const uint32_t s = FindID3v1(file, end, record); s == ID3v1Length && end - start >= s) {
            TFoundTag t = Block(TTagKind::ID3v1, "ID3v1", file, end - s, s);
            const TID3v1Fields f = ReadID3v1Fields(record);
            uint64_t h = 0x13198A2E03707344ull;
            for (const std::string* text : {&f.Title, &f.Artist, &f.Album, &f.Year, &f.Comment})
                h = DigestText(h, *text);
            // Items is built from the fields as read, not from the raw bytes, so records that
            // differ only in padding can still match.
            t.Items = DigestValue(DigestValue(h, static_cast<uint64_t>(f.TrackNumber)),
                                  static_cast<uint64_t>(f.Genre));
            peeled.push_back(t);
            end -= s;
        } else if (const uint32_t a = FindAPETag(file, end, at); a > 0 && at >= start) {
            // An APEv1 tag has no header: its footer's version tells.
            const uint8_t* footer = file + end - 32;
            const bool v1 = Get32(footer + 8) == 1000;
            peeled.push_back(Block(TTagKind::APE, v1 ? "APEv1" : "APEv2", file, at, a));
            end = at;
        } else if (const uint32_t i = FindAppendedID3v2(file, end, at); i > 0 && at >= start) {
            peeled.push_back(Block(TTagKind::ID3v2, "ID3v2", file, at, i));
            end = at;
        } else if (const uint32_t l = FindLyrics3v2(file, end, at); l > 0 && at >= start) {
            peeled.push_back(Block(TTagKind::Lyrics3, "Lyrics3v2", file, at, l));
            end = at;
        } else if (const uint32_t l1 = FindLyrics3v1(file, end, at); l1 > 0 && at >= start) {
            peeled.push_back(Block(TTagKind::Lyrics3, "Lyrics3v1", file, at, l1));
            end = at;
        } else {
            break;
        }
    }
    // Peeling goes from the end of the file towards its start, hence the reversed insertion.
    tags.insert(tags.end(), peeled.rbegin(), peeled.rend()); // in file order
}

} // namespace

std::vector<TFoundTag> FindProofTags(std::span<const uint8_t> bytes) {
    std::vector<TFoundTag> tags;
    // Offsets and sizes are held in 32 bits. A larger file gives an empty list, just as one
    // without tags does.
    if (bytes.size() > UINT32_MAX) return tags;
    const uint8_t* file = bytes.data();
    const auto size = static_cast<uint32_t>(bytes.size());
    const uint32_t data = WalkRIFF(tags, file, size);
    // For a file that is no RIFF, data is 0 and the run starts at the first byte. Its end bounds
    // the peeling, so a leading tag is not counted again as a trailing one.
    const uint32_t audio = FindID3v2Run(tags, file, data, size);
    PeelTrailing(tags, file, audio, size);
    return tags;
}

const TTagRule& TTagRules::Of(TTagKind kind) const {
    switch (kind) {
    case TTagKind::ID3v2: return ID3v2;
    case TTagKind::ID3v1: return ID3v1;
    case TTagKind::APE: return APE;
    case TTagKind::Lyrics3: return Lyrics3;
    case TTagKind::RIFFList: return RIFFList;
    }
    // Reached only by a value that is none of the enumerators; a new kind without a case of its
    // own would silently get the ID3v2 rule.
    return ID3v2;
}

// Starts from the defaults in TTagRules and loosens only what the settings allow to change, so APE
// and Lyrics3 keep their byte for byte rule.
TTagRules AskedTagRules(const TSettings& settings, int tagsEnabled, bool wavOutput) {
    TTagRules r;
    const bool tags = tagsEnabled != 0;
    if (!settings.CheckBoxKeepID3v2 || !tags) r.ID3v2 = {TTagMatch::Kind, true};
    const bool updates =
        settings.CheckBoxID3UpdateTrackName != 0 || settings.CheckBoxID3UpdateArtistName != 0 ||
        settings.CheckBoxID3UpdateAlbumName != 0 || settings.CheckBoxID3UpdateAlbumYear != 0 ||
        settings.CheckBoxID3UpdateGenre != 0 || settings.CheckBoxID3UpdateCommentName != 0;
    // Removal is tested first and so wins over any update setting: the record may then be missing,
    // whereas an updated or newly created one must be there with any contents.
    if (settings.RadioButtonID3Remove == ID3v1Remove || !tags)
        r.ID3v1 = {TTagMatch::Kind, true};
    else if (settings.RadioButtonID3Remove == ID3v1FromFileName || updates)
        r.ID3v1 = {TTagMatch::Kind, false};
    r.RIFFList = wavOutput ? TTagRule{TTagMatch::Bytes, false} : TTagRule{TTagMatch::Kind, true};
    return r;
}

// Every rule matches by kind alone, so with these rules LostTags reports missing tags but no
// changed ones.
TTagRules OutsideTagRules(bool wavOutput) {
    TTagRules r;
    r.ID3v2 = {TTagMatch::Kind, true};
    r.ID3v1 = {TTagMatch::Kind, true};
    r.APE = {TTagMatch::Kind, false};
    r.Lyrics3 = {TTagMatch::Kind, false};
    r.RIFFList = {TTagMatch::Kind, !wavOutput};
    return r;
}

std::vector<TTagLoss> LostTags(const std::vector<TFoundTag>& source,
                               const std::vector<TFoundTag>& output, const TTagRules& rules) {
    std::vector<TTagLoss> losses;
    for (const TTagKind kind :
         {TTagKind::ID3v2, TTagKind::RIFFList, TTagKind::Lyrics3, TTagKind::APE, TTagKind::ID3v1}) {
        const TTagRule& rule = rules.Of(kind);
        std::vector<const TFoundTag*> from, to;
        for (const TFoundTag& t : source)
            if (t.Kind == kind) from.push_back(&t);
        for (const TFoundTag& t : output)
            if (t.Kind == kind) to.push_back(&t);
        // MayDrop excuses only the loss of all tags of the kind. If one of two ID3v2 tags is left,
        // the pairing below still runs and reports the other.
        if (from.empty() || (to.empty() && rule.MayDrop)) continue;
        // Each output tag can answer for one source tag only, so two identical source tags need
        // two in the output.
        std::vector<bool> paired(from.size()), used(to.size());
        // Pairs first by every byte, then by the items, then by kind alone.
        const auto pair = [&](auto same, bool changed) {
            for (size_t i = 0; i < from.size(); ++i) {
                if (paired[i]) continue;
                for (size_t j = 0; j < to.size(); ++j) {
                    if (used[j] || !same(*from[i], *to[j])) continue;
                    paired[i] = used[j] = true;
                    if (changed) losses.push_back({from[i]->Name, from[i]->Size, true});
                    break;
                }
            }
        };
        // The strictest pass must come first. With source tags A and B and an output holding only
        // B, B finds its equal and A is reported missing; pairing by kind first would give B to A,
        // and report the wrong tag as missing.
        pair([](const TFoundTag& a, const TFoundTag& b) { return a.Bytes == b.Bytes; }, false);
        pair([](const TFoundTag& a, const TFoundTag& b) { return a.Items == b.Items; },
             rule.Match == TTagMatch::Bytes);
        // Whatever is still unpaired takes any free tag of its kind, which is a loss unless the
        // rule asks for no more than the kind.
        pair([](const TFoundTag&, const TFoundTag&) { return true; },
             rule.Match != TTagMatch::Kind);
        for (size_t i = 0; i < from.size(); ++i)
            if (!paired[i]) losses.push_back({from[i]->Name, from[i]->Size, false});
    }
    return losses;
}

std::string TagLossText(const TTagLoss& loss) {
    return std::string("the ") + loss.Name + " tag (" + std::to_string(loss.Size) + " bytes) " +
           (loss.Changed ? "differs in the output" : "is not in the output");
}

} // namespace mivelo
