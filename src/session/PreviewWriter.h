// Playing a preview of the edit: its frames written with the edits a save
// applies, into the memory image for the internal player or into a preview
// file for the user's default player, with the questions and the switch to
// the external player when the internal one cannot play.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "audio/PreviewPlayer.h"
#include "session/EditSession.h"

namespace mivelo {

class TPreview {
public:
    TPreview(TEditSession& session, TCaller& caller, TAudioOutput& output);

    void SetPreviewPath(const std::string& path) { previewPath_ = path; }
    const std::string& PreviewPath() const { return previewPath_; }
    // Hands a preview file to the user's default player.
    std::function<void(const std::string&)> OpenExternal;

    // Writes and starts one preview; true only when the internal player
    // started playing. ctrl: Ctrl is held (eight steps louder).
    bool PlayPreview(const TPreviewRange& range, bool ctrl);
    void StopPreview() { player_.StopPreview(); }
    void DeletePreviewFiles() const { mivelo::DeletePreviewFiles(previewPath_); }
    TPreviewPlayer& Player() { return player_; }

    // The range shortened so that its output fits the memory image: added
    // silence gives way first, then the frames on the side away from the
    // trim point.
    TPreviewRange FitToImage(const TPreviewRange& range, int gainSteps) const;
    // The last internal preview's image: its RIFF/WAVE header and data.
    std::span<const uint8_t> Image() const { return {image_.data(), imageLength_}; }
    bool Alternate() const { return alternate_; }

private:
    TOutputRequest RequestFor(const TPreviewRange& range, int gainSteps) const;
    bool PlayInternal(const TPreviewRange& range, int gainSteps);
    void PlayExternal(const TPreviewRange& range, int gainSteps);
    void UseExternalPlayer();

    TEditSession& session_;
    TCaller& caller_;
    TPreviewPlayer player_;
    std::string previewPath_;
    bool alternate_ = false;
    std::vector<uint8_t> image_;
    size_t imageLength_ = 0;
};

} // namespace mivelo
