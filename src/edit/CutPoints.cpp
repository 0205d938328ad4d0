#include "edit/CutPoints.h"

#include <algorithm>

namespace mivelo {

namespace {

// The reach is at most 255 frames; a frame with a reach of 0 starts its main
// data in itself, and the data of every later frame follows it.
constexpr int32_t MaxReach = 255;

struct TCutDamage {
    bool Any = false;     // some frame from the cut on borrows from a cut frame
    bool Audible = false; // one of them is not silent
};

TCutDamage DamageOfCutAt(const TScanResult& scan, int32_t cut) {
    TCutDamage damage;
    const int32_t last = std::min(scan.FrameCount, cut + MaxReach + 1);
    for (int32_t j = cut; j < last; ++j) {
        const int32_t reach = ReservoirReach(scan, j);
        if (j > cut && reach == 0) break;
        if (j - reach >= cut) continue;
        damage.Any = true;
        if (!scan.Frames[static_cast<size_t>(j)].Silent) {
            damage.Audible = true;
            break;
        }
    }
    return damage;
}

} // namespace

int32_t ReservoirReach(const TScanResult& scan, int32_t frame) {
    if (frame < 0 || frame >= scan.FrameCount || static_cast<size_t>(frame) >= scan.Frames.size())
        return 0;
    return std::min<int32_t>(scan.Frames[static_cast<size_t>(frame)].ReservoirFrames, frame);
}

bool BorrowsBeforeFile(const TScanResult& scan, int32_t frame) {
    if (frame < 0 || frame >= scan.FrameCount || static_cast<size_t>(frame) >= scan.Frames.size())
        return false;
    const TFrameInfo& f = scan.Frames[static_cast<size_t>(frame)];
    return f.MainDataBegin > 0 && f.ReservoirShort;
}

int32_t BorrowedCutFrames(const TScanResult& scan, int32_t firstKept) {
    return firstKept > 0 ? ReservoirReach(scan, firstKept) : 0;
}

TSnapTarget SnapTarget(const TScanResult& scan, int32_t firstKept) {
    if (firstKept <= 0 || firstKept >= scan.FrameCount) return {std::max(firstKept, 0)};
    const auto silentReach = static_cast<int32_t>(MsToFrames(scan.FirstHeader, SilentSnapReachMs));
    for (int32_t s = firstKept; s > 0; --s) {
        const TCutDamage damage = DamageOfCutAt(scan, s);
        if (!damage.Any) return {s, TSnapKind::Clean};
        if (!damage.Audible && firstKept - s <= silentReach) return {s, TSnapKind::Silent};
    }
    return {0, TSnapKind::Clean};
}

std::vector<uint8_t> CleanCutFlags(const TScanResult& scan) {
    const int32_t n = std::max(scan.FrameCount, 0);
    std::vector<uint8_t> clean(static_cast<size_t>(n), 0);
    // From the end: the earliest frame any frame from j on reaches back to.
    int32_t earliest = n;
    for (int32_t j = n - 1; j >= 0; --j) {
        earliest = std::min(earliest, j - ReservoirReach(scan, j));
        clean[static_cast<size_t>(j)] = earliest >= j ? 1 : 0;
    }
    return clean;
}

std::string BorrowWarningText(int32_t borrowed, const TMessageTable& messages) {
    return borrowed == 1 ? messages.Get(TText::BorrowWarningOne)
                         : messages.Format(TText::BorrowWarning, {std::to_string(borrowed)});
}

std::vector<uint8_t> BorrowingFrames(const TScanResult& scan) {
    std::vector<uint8_t> borrowing(static_cast<size_t>(std::max(scan.FrameCount, 0)), 0);
    for (int32_t j = 0; j < scan.FrameCount; ++j)
        borrowing[static_cast<size_t>(j)] =
            ReservoirReach(scan, j) > 0 || BorrowsBeforeFile(scan, j) ? 1 : 0;
    return borrowing;
}

std::string CleanStartNoteText(const TScanResult& scan, int32_t firstKept, int32_t frames,
                               const TMessageTable& messages) {
    if (frames == 1) return messages.Get(TText::CleanStartNoteOne);
    if (frames > 1) return messages.Format(TText::CleanStartNote, {std::to_string(frames)});
    // The source lacks some of the bytes: none are carried, and the frame
    // plays as the source plays it.
    if (BorrowedCutFrames(scan, firstKept) > 0 && BorrowsBeforeFile(scan, firstKept))
        return messages.Get(TText::CleanStartBeforeFile);
    return messages.Get(TText::CleanStartNothingBorrowed);
}

std::string BorrowWarningText(int32_t borrowed) {
    return "the first kept frame borrows from " + std::to_string(borrowed) + " cut frame" +
           (borrowed == 1 ? "" : "s");
}

} // namespace mivelo
