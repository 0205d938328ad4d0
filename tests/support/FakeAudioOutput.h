// A sound device that plays nothing: it keeps the clips it is given, and the
// test says when a clip has ended and when its notice arrives.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/PreviewPlayer.h"

namespace mivelo {

class TFakeAudioOutput : public TAudioOutput {
public:
    bool Start(const TPcmClip& clip) override {
        if (Refuse) return false;
        open_ = true;
        playing_ = true;
        Played.push_back(clip);
        return true;
    }
    void Stop() override {
        ++Stops;
        if (playing_) ++PendingNotices;
        playing_ = false;
        open_ = false;
    }
    bool IsOpen() const override { return open_; }
    bool Append(const TPcmClip& clip) override {
        if (!playing_) return false;
        Played.push_back(clip);
        return true;
    }
    uint64_t PlayedUs() const override { return playing_ ? PlayedUsValue : 0; }
    // The clip that plays has reached its end: its notice is due.
    void FinishClip() {
        if (playing_) ++PendingNotices;
        playing_ = false;
    }
    // Delivers the due notices, as the event loop would; returns how many.
    int DeliverDone() {
        int delivered = 0;
        while (PendingNotices > 0) {
            --PendingNotices;
            ++delivered;
            if (Done) Done();
        }
        return delivered;
    }

    bool Refuse = false;
    // What PlayedUs reports while a clip plays; the test moves it on.
    uint64_t PlayedUsValue = 0;
    std::vector<TPcmClip> Played;
    int Stops = 0;
    int PendingNotices = 0;

private:
    bool open_ = false;
    bool playing_ = false;
};

} // namespace mivelo
