// The journal an in-place save keeps beside its file (.NAME.mivelo-journal):
// an undo log. Before any byte of the file changes, the bytes it replaces are
// in the journal and durable, in windows; each window also carries what the
// changed bytes become (the new bytes themselves, or a digest of each piece
// of them for a move, whose new bytes stand elsewhere in the file). So at any
// moment every region a window names holds its old or its new bytes, and
// anything else means the file was changed by someone else.
//
// File layout:
//
// | offset | size       | contents                                          |
// |--------|------------|---------------------------------------------------|
// | 0      | 512        | header slot 0                                     |
// | 512    | 512        | header slot 1 (the valid one of higher Sequence)  |
// | 4096   | ...        | windows, each at a multiple of 4096               |
//
// Header (THeader, little-endian as the machine writes it):
//
// | offset | size | field        | meaning                                     |
// |--------|------|--------------|---------------------------------------------|
// | 0      | 8    | Magic        | "MIVJRNL2"                                  |
// | 8      | 4    | State        | TJournalState                               |
// | 12     | 4    | Protocol     | TJournalProtocol (for the reader's eyes)    |
// | 16     | 8    | Sequence     | higher in the slot written later            |
// | 24     | 16   | SaveId       | random; recorded on the file when applied   |
// | 40     | 16   | PreviousId   | the save id the file had when the save began|
// | 56     | 8    | Device       | the file's device, inode and birth time     |
// | 64     | 8    | Inode        |                                             |
// | 72     | 16   | Birth        | seconds, nanoseconds                        |
// | 88     | 8    | Owner        | the user id the file and journal belong to  |
// | 96     | 24   | Old/Work/NewSize | before, while (the larger), after       |
// | 120    | 32   | OldAccess, OldModify | the dates a roll back restores      |
// | 152    | 8    | PreserveDate | 1: NewTime becomes both dates at the end    |
// | 160    | 16   | NewTime      |                                             |
// | 176    | 8    | WindowCount  | windows durable and counted                 |
// | 184    | 8    | WindowEnd    | offset after the last of them               |
// | 192    | 8    | WindowsDigest| chained digest of every window's head       |
// | 200    | 8    | Digest       | of the 200 bytes before it                  |
//
// Window: head (TWindowHead: Magic, Index, Kind, Bytes that follow, Digest
// of the part table), the part table (count, then bytes and digest of each
// part: 8 bytes each), then the parts, which together are its records:
// - Changes: target (8), count (4), old bytes, new bytes.
// - Moves: target (8), source (8), count (8), old bytes, then the digest (8
//   each) of every piece of the target's new bytes, pieces cut at the
//   file's multiples of PieceSize.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "io/MapFile.h"

namespace mivelo {

enum class TJournalState : uint32_t {
    Running = 1,     // windows being written: an interruption rolls back
    Applied = 2,     // every window is in the file: finished forward
    RollingBack = 3, // the save failed: rolled back
};

enum class TJournalProtocol : uint32_t { Moves = 1, Changes = 2 };

enum class TWindowKind : uint64_t { Changes = 1, Moves = 2 };

inline constexpr char JournalMagic[8] = {'M', 'I', 'V', 'J', 'R', 'N', 'L', '2'};
inline constexpr uint64_t WindowMagic = 0x574E444E4A564D4Dull;
inline constexpr uint64_t HeaderSlotOffsets[2] = {0, 512};
inline constexpr uint64_t WindowsOffset = 4096;
inline constexpr uint64_t WindowAlign = 4096;
// The unit a torn write leaves whole: a page of the file.
inline constexpr uint64_t PieceSize = 4096;

struct THeader {
    char Magic[8];
    uint32_t State;
    uint32_t Protocol;
    uint64_t Sequence;
    uint8_t SaveId[16];
    uint8_t PreviousId[16];
    uint64_t Device, Inode;
    int64_t Birth[2];
    uint64_t Owner;
    uint64_t OldSize, WorkSize, NewSize;
    int64_t OldAccess[2], OldModify[2];
    uint64_t PreserveDate;
    int64_t NewTime[2];
    uint64_t WindowCount, WindowEnd, WindowsDigest;
    uint64_t Digest;
};
static_assert(sizeof(THeader) == 208);

struct TWindowHead {
    uint64_t Magic, Index, Kind, Bytes, Digest;
};

// A part of a window being written, with its digest.
struct TWindowPart {
    const uint8_t* Data;
    uint64_t Size;
    uint64_t Digest;
};

// The journal's digest (not a secret: the journal is trusted by its owner
// and mode, the digest finds damage).
uint64_t Digest(const void* data, size_t count, uint64_t seed = 0x243F6A8885A308D3ull);
uint64_t HeaderDigest(const THeader& h);
uint64_t ChainDigest(uint64_t chain, const TWindowHead& head);

// The pieces of [target, target + count): how many, and piece i.
uint64_t PieceCount(uint64_t target, uint64_t count);
inline uint64_t PieceStart(uint64_t target, uint64_t i) {
    return i == 0 ? target : (target / PieceSize + i) * PieceSize;
}

// One region a journal names, as read back: its old bytes and its new ones
// (or, for a move, digests of the pieces of the new ones).
struct TJournalRecord {
    uint64_t Target = 0, Count = 0;
    const uint8_t* Old = nullptr;
    const uint8_t* New = nullptr;     // or
    const uint8_t* Digests = nullptr; // PieceCount digests
    uint64_t Source = 0;              // a move's
    uint64_t Window = 0;              // the window it is in
};

// A journal read whole and checked: the header, every window, every record.
struct TJournalContents {
    THeader Header{};
    std::vector<std::vector<uint8_t>> Windows;
    std::vector<TJournalRecord> Records; // in the order they were applied
};

enum class TJournalRead { Whole, Damaged, Unreadable };

// Reads and checks everything: the newest valid header, each window's digest,
// the chain, every record inside the file's work size. Damaged: anything that
// is not whole; Unreadable: a read error (errno kept).
TJournalRead ReadJournal(int fd, TJournalContents& out);
// Only the newest valid header (false: none).
bool ReadNewestHeader(int fd, THeader& out);

// The journal's name for the file at path (hidden, in the file's own folder).
std::string JournalPathOf(const std::string& path);
// Whether a folder entry's name is one a journal has.
bool IsJournalName(const std::string& name);

// Why a journal may not be used: "" when it is a regular file of the user
// running Mivelo, owned by the file's owner too, mode 0600, one link.
enum class TJournalTrust { Trusted, NotRegular, OtherOwner, OpenMode, Links };
TJournalTrust TrustOf(int journalFd, uid_t fileOwner);

TFileTime BirthOf(int fd);

} // namespace mivelo
