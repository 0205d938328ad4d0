// Where the measured frames' bytes come from: a mapped view, or the file
// itself read forward through a buffer of its own.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "base/MessageTable.h"
#include "io/FileHandle.h"

namespace mivelo {

class TFrameSource {
public:
    virtual ~TFrameSource() = default;
    // size bytes at offset into out; raises the user's text when they lie
    // beyond the end or cannot be read.
    virtual void Read(uint32_t offset, uint32_t size, uint8_t* out) = 0;
};

class TViewSource final : public TFrameSource {
public:
    explicit TViewSource(std::span<const uint8_t> view) : view_(view) {}
    void Read(uint32_t offset, uint32_t size, uint8_t* out) override;

private:
    std::span<const uint8_t> view_;
};

// The file read forward through a fixed buffer: frames lie one after another,
// so nearly every frame is served from memory. The file is held with a shared
// lock while the source lives.
class TFileSource final : public TFrameSource {
public:
    TFileSource(const std::string& path, const TMessageTable& messages);
    void Read(uint32_t offset, uint32_t size, uint8_t* out) override;

private:
    void Fill(uint32_t offset, uint32_t size);

    TFileHandle file_;
    std::array<uint8_t, 65536> buffer_{};
    uint64_t start_ = 0;
    uint32_t filled_ = 0;
};

} // namespace mivelo
