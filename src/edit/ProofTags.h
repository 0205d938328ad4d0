// The tags of a file as the proof finds them: by a walk of its bytes of its
// own (RIFF chunks before and after the data, ID3v2 tags one after another
// where the audio starts, the blocks at the end peeled in whatever order
// they lie), not by the analysis' layout, which the writer follows. A tag
// the analysis overlooks, and so the writer leaves out, is still counted.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace mivelo {

struct TSettings;

enum class TTagKind : uint8_t { ID3v2, ID3v1, APE, Lyrics3, RIFFList };

struct TFoundTag {
    TTagKind Kind = TTagKind::ID3v2;
    const char* Name =
        ""; // "ID3v2", "ID3v1", "APEv2", "APEv1", "Lyrics3v2", "Lyrics3v1", "RIFF LIST"
    uint32_t Offset = 0, Size = 0;
    uint64_t Bytes = 0; // digest of every byte
    // Digest of what stays when a save rewrites the tag by design: an ID3v2
    // tag without its TLEN text, the texts and numbers of an ID3v1 record
    // (whose padding a save may even out); every byte for the other kinds.
    uint64_t Items = 0;
};

std::vector<TFoundTag> FindProofTags(std::span<const uint8_t> file);

// How much of a tag of the source the output must hold.
enum class TTagMatch : uint8_t {
    Bytes, // byte for byte
    Items, // its items (TFoundTag::Items)
    Kind,  // a tag of its kind, whatever it holds
};
struct TTagRule {
    TTagMatch Match = TTagMatch::Bytes;
    // The save may leave it out: for ID3v2 only all such tags at once, as
    // the writer keeps or drops them together.
    bool MayDrop = false;
};
struct TTagRules {
    TTagRule ID3v2{TTagMatch::Items, false};
    TTagRule ID3v1{TTagMatch::Items, false};
    TTagRule APE{TTagMatch::Bytes, false};
    TTagRule Lyrics3{TTagMatch::Bytes, false};
    TTagRule RIFFList{TTagMatch::Bytes, true};
    const TTagRule& Of(TTagKind kind) const;
};

// What a save with these settings was asked to keep: ID3v2 unless the
// setting or Ctrl+T drops it, the ID3v1 record by its mode and update
// settings, APE and Lyrics3 blocks always byte for byte, the LIST chunk in a
// WAV output (an MP3 has no place for it).
TTagRules AskedTagRules(const TSettings& settings, int tagsEnabled, bool wavOutput);
// For an output of unknown making: each tag may have been edited (it is
// reported as changed); ID3v1 and all ID3v2 tags together may have been
// asked away, the LIST chunk when the output is no WAV file; APE and
// Lyrics3 blocks, and one of several ID3v2 tags, no save is asked to lose.
TTagRules OutsideTagRules(bool wavOutput);

struct TTagLoss {
    const char* Name = "";
    uint32_t Size = 0;
    bool Changed = false; // a tag of its kind is there, holding something else
};

// The source's tags the output does not hold as the rules ask.
std::vector<TTagLoss> LostTags(const std::vector<TFoundTag>& source,
                               const std::vector<TFoundTag>& output, const TTagRules& rules);

// "the APEv2 tag (13312 bytes) is not in the output", for verify's problems.
std::string TagLossText(const TTagLoss& loss);

} // namespace mivelo
