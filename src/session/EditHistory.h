// The steps of an edit that undo and redo walk through: each step holds the
// whole edit as it was (trim counts, gains and fades, added silence, the tag
// switch), so going back never has to replay the rules that produced it.
// Changes of one kind that follow each other (a spin edit typed digit by
// digit, a track bar dragged, a mark pulled across the strip) make one step
// until the caller seals it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace mivelo {

struct TEditState {
    int32_t Begin = -1;
    int32_t End = -1;
    int Amplification = 0;
    int FadeIn = 0;
    int FadeOut = 0;
    int SilenceBegin = 0;
    int SilenceEnd = 0;
    int TagsEnabled = 1;
    bool CleanStart = false;
    bool operator==(const TEditState&) const = default;
};

// What a change was made with; only the first kinds join their neighbours.
enum class TEditKind {
    BeginTrim,
    EndTrim,
    Amplification,
    FadeIn,
    FadeOut,
    Silence,
    // Each of these is a step of its own.
    Tags,
    AutoTrim,
    AutoVolume,
    Other,
};

class TEditHistory {
public:
    // Older steps beyond this are forgotten.
    static constexpr size_t MaxSteps = 1000;

    // A change from before to after; nothing when they are the same.
    void Record(const TEditState& before, const TEditState& after, TEditKind kind);
    // The next change starts a step of its own.
    void Seal() { joinable_ = false; }
    // The state to go back to from current, or nothing.
    std::optional<TEditState> Undo(const TEditState& current);
    std::optional<TEditState> Redo(const TEditState& current);
    void Clear();
    bool CanUndo() const { return !undo_.empty(); }
    bool CanRedo() const { return !redo_.empty(); }
    size_t UndoSteps() const { return undo_.size(); }

private:
    std::vector<TEditState> undo_;
    std::vector<TEditState> redo_;
    TEditKind lastKind_ = TEditKind::Other;
    bool joinable_ = false;
};

} // namespace mivelo
