#include "session/EditHistory.h"

namespace mivelo {

namespace {

bool Joins(TEditKind kind) {
    return kind < TEditKind::Tags;
}

} // namespace

void TEditHistory::Record(const TEditState& before, const TEditState& after, TEditKind kind) {
    if (before == after) return;
    redo_.clear();
    if (joinable_ && kind == lastKind_ && Joins(kind) && !undo_.empty()) {
        // The step already holds the state before the first change of the run;
        // a run that ends where it began is no step at all.
        if (undo_.back() == after) {
            undo_.pop_back();
            joinable_ = false;
        }
        return;
    }
    if (undo_.size() >= MaxSteps) undo_.erase(undo_.begin());
    undo_.push_back(before);
    lastKind_ = kind;
    joinable_ = Joins(kind);
}

std::optional<TEditState> TEditHistory::Undo(const TEditState& current) {
    joinable_ = false;
    if (undo_.empty()) return std::nullopt;
    const TEditState state = undo_.back();
    undo_.pop_back();
    redo_.push_back(current);
    return state;
}

std::optional<TEditState> TEditHistory::Redo(const TEditState& current) {
    joinable_ = false;
    if (redo_.empty()) return std::nullopt;
    const TEditState state = redo_.back();
    redo_.pop_back();
    undo_.push_back(current);
    return state;
}

void TEditHistory::Clear() {
    undo_.clear();
    redo_.clear();
    joinable_ = false;
}

} // namespace mivelo
