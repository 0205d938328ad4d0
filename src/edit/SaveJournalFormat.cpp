/*
 * Reads a save journal back and accepts it only if everything in it agrees; nothing here writes.
 * ReadJournal takes the newer valid header slot, then walks the windows from WindowsOffset: the
 * part table and parts are checked by digest, the bytes are cut into records, and the heads are
 * chained and compared with the header. ReadAt and ReadJournal share errno, where 0 after a failed
 * read means the journal ended early. The remaining functions compute the digests, name the
 * journal, check its owner and mode, and read a file's birth time.
 */
#include "edit/SaveJournalFormat.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace mivelo {

namespace {

namespace fs = std::filesystem;

// Goes on after short reads and interrupted calls until count bytes are in. At the end of the file
// errno is set to 0, which lets ReadJournal tell a journal cut short (Damaged) from a read error
// (Unreadable).
bool ReadAt(int fd, void* out, size_t count, uint64_t offset) {
    auto* p = static_cast<uint8_t*>(out);
    while (count > 0) {
        const ssize_t n = ::pread(fd, p, count, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = 0;
            return false;
        }
        p += n;
        count -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

// A slot torn while being written fails its digest here, which leaves ReadNewestHeader the other
// slot.
bool HeaderValid(const THeader& h) {
    return std::memcmp(h.Magic, JournalMagic, sizeof JournalMagic) == 0 &&
           h.Digest == HeaderDigest(h) && h.State >= 1 && h.State <= 3 && h.WorkSize >= h.OldSize &&
           h.WorkSize >= h.NewSize && h.WindowEnd >= WindowsOffset;
}

// The part table checked, and every part against its digest; the bytes
// then hold only the records.
bool PartsWhole(std::vector<uint8_t>& bytes, uint64_t tableDigest) {
    uint64_t parts = 0;
    if (bytes.size() < 8) return false;
    std::memcpy(&parts, bytes.data(), 8);
    // Bounding the count first keeps 16 * parts from overflowing and the table inside bytes. With
    // 2 parts the table takes 40 bytes: sizes at 8 and 24, digests at 16 and 32.
    if (parts > (bytes.size() - 8) / 16) return false;
    const uint64_t tableBytes = 8 + 16 * parts;
    if (Digest(bytes.data(), tableBytes) != tableDigest) return false;
    uint64_t at = tableBytes;
    for (uint64_t i = 0; i < parts; ++i) {
        uint64_t size = 0, digest = 0;
        std::memcpy(&size, bytes.data() + 8 + 16 * i, 8);
        std::memcpy(&digest, bytes.data() + 16 + 16 * i, 8);
        // at never passes the end, so the subtraction cannot wrap.
        if (size > bytes.size() - at || Digest(bytes.data() + at, size) != digest) return false;
        at += size;
    }
    if (at != bytes.size()) return false;
    // Moves the records to the front, so it has to come before ParseWindow takes pointers into
    // bytes.
    bytes.erase(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(tableBytes));
    return true;
}

// Every record of a window; false when one does not fit the window exactly or
// names bytes outside the work size.
bool ParseWindow(const std::vector<uint8_t>& bytes, TWindowKind kind, uint64_t workSize,
                 uint64_t window, std::vector<TJournalRecord>& out) {
    const uint8_t* p = bytes.data();
    uint64_t left = bytes.size();
    const auto inFile = [&](uint64_t at, uint64_t count) {
        // Compared by subtraction, because at + count could overflow with damaged values.
        return at <= workSize && count <= workSize - at;
    };
    while (left > 0) {
        TJournalRecord r;
        r.Window = window;
        if (kind == TWindowKind::Changes) {
            if (left < 12) return false;
            uint32_t count = 0;
            std::memcpy(&r.Target, p, 8);
            std::memcpy(&count, p + 8, 4);
            r.Count = count;
            // Count came from 32 bits, so doubling it in 64 bits cannot wrap.
            if (2 * r.Count > left - 12 || !inFile(r.Target, r.Count)) return false;
            r.Old = p + 12;
            r.New = r.Old + r.Count;
            p += 12 + 2 * r.Count;
            left -= 12 + 2 * r.Count;
        } else {
            if (left < 24) return false;
            std::memcpy(&r.Target, p, 8);
            std::memcpy(&r.Source, p + 8, 8);
            std::memcpy(&r.Count, p + 16, 8);
            if (r.Count > left - 24 || !inFile(r.Target, r.Count) || !inFile(r.Source, r.Count))
                return false;
            // Computed only after the target is known to lie in the work size, so PieceCount works
            // on a checked range.
            const uint64_t digests = 8 * PieceCount(r.Target, r.Count);
            if (digests > left - 24 - r.Count) return false;
            r.Old = p + 24;
            r.Digests = r.Old + r.Count;
            p += 24 + r.Count + digests;
            left -= 24 + r.Count + digests;
        }
        out.push_back(r);
    }
    return true;
}

} // namespace

uint64_t Digest(const void* data, size_t count, uint64_t h) {
    const auto* p = static_cast<const uint8_t*>(data);
    const auto mix = [&h](uint64_t w) {
        h ^= w;
        h *= 0x9E3779B97F4A7C15ull;
        h ^= h >> 29;
    };
    for (; count >= 8; p += 8, count -= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        mix(w);
    }
    // The tail starts with the number of bytes left, so trailing zeros count: one zero byte gives
    // 0x100, two give 0x20000. It is mixed in even when no bytes are left.
    uint64_t tail = count;
    for (size_t i = 0; i < count; ++i) tail = tail << 8 | p[i];
    mix(tail);
    return h;
}

uint64_t HeaderDigest(const THeader& h) {
    // Digest must stay the last field of THeader: a field after it would go unchecked.
    return Digest(&h, offsetof(THeader, Digest));
}

uint64_t ChainDigest(uint64_t chain, const TWindowHead& head) {
    // The chain so far seeds the next digest, so the result depends on the order of the windows as
    // well as on their heads.
    return Digest(&head, sizeof head, chain ^ 0x5851F42D4C957F2Dull);
}

uint64_t PieceCount(uint64_t target, uint64_t count) {
    if (count == 0) return 0;
    // Counts the file pages touched, not count / PieceSize: target 4000 with count 200 ends at
    // byte 4199, giving 1 - 0 + 1 = 2 pieces, split at 4096.
    return (target + count - 1) / PieceSize - target / PieceSize + 1;
}

bool ReadNewestHeader(int fd, THeader& out) {
    bool found = false;
    for (const uint64_t offset : HeaderSlotOffsets) {
        THeader h{};
        // out is written only for a valid slot; on equal Sequence the first slot stays.
        if (ReadAt(fd, &h, sizeof h, offset) && HeaderValid(h) &&
            (!found || h.Sequence > out.Sequence)) {
            out = h;
            found = true;
        }
    }
    return found;
}

// out is complete only when the result is Whole; other results can leave it partly filled. Its
// Records point into its own Windows, so a copy's records would still point into the original.
TJournalRead ReadJournal(int fd, TJournalContents& out) {
    out = TJournalContents{};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return TJournalRead::Unreadable;
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    // An invalid header leaves errno alone, so an older value would pass for a read error.
    errno = 0;
    if (!ReadNewestHeader(fd, out.Header))
        return errno != 0 ? TJournalRead::Unreadable : TJournalRead::Damaged;
    const THeader& h = out.Header;
    uint64_t offset = WindowsOffset;
    uint64_t chain = 0;
    // The windows the header counts, then any whole ones after them: a
    // window whose header update was cut short by the interruption was never
    // applied, but one the header lost to damage may have been, and undoing
    // a window that was not applied changes nothing.
    const bool mayHaveMore = h.State != uint32_t(TJournalState::Applied);
    for (uint64_t index = 0;; ++index) {
        const bool counted = index < h.WindowCount;
        if (!counted && !mayHaveMore) break;
        // The counted windows must match the header's chain before any window after them is
        // considered.
        if (!counted && chain != h.WindowsDigest) return TJournalRead::Damaged;
        TWindowHead head{};
        const bool fits = offset <= size && sizeof head <= size - offset;
        if (!fits) {
            if (counted) return TJournalRead::Damaged;
            break;
        }
        if (!ReadAt(fd, &head, sizeof head, offset))
            return errno != 0 ? TJournalRead::Unreadable : TJournalRead::Damaged;
        std::vector<uint8_t> bytes;
        // Bytes is held to what the journal still has before the resize, so a damaged length
        // cannot ask for a huge block.
        bool whole = head.Magic == WindowMagic && head.Index == index &&
                     head.Bytes <= size - offset - sizeof head &&
                     (head.Kind == uint64_t(TWindowKind::Changes) ||
                      head.Kind == uint64_t(TWindowKind::Moves));
        if (whole) {
            bytes.resize(static_cast<size_t>(head.Bytes));
            if (!ReadAt(fd, bytes.data(), bytes.size(), offset + sizeof head))
                return errno != 0 ? TJournalRead::Unreadable : TJournalRead::Damaged;
            whole = PartsWhole(bytes, head.Digest);
        }
        // A broken window ends the list if uncounted, but condemns the journal if the header
        // counts it.
        if (!whole) {
            if (counted) return TJournalRead::Damaged;
            break;
        }
        std::vector<TJournalRecord> records;
        if (!ParseWindow(bytes, static_cast<TWindowKind>(head.Kind), h.WorkSize, index, records))
            return TJournalRead::Damaged;
        out.Windows.push_back(std::move(bytes));
        // The records point into the window's bytes, which the move kept.
        out.Records.insert(out.Records.end(), records.begin(), records.end());
        if (counted) chain = ChainDigest(chain, head);
        // Rounds up to the next window's start: a 40-byte head with 100 bytes at offset 4096 puts
        // the next at 8192.
        offset += (sizeof head + head.Bytes + WindowAlign - 1) / WindowAlign * WindowAlign;
        if (counted && index + 1 == h.WindowCount && offset != h.WindowEnd)
            return TJournalRead::Damaged;
    }
    // Needed for an Applied journal, whose loop ends before the comparison inside it.
    if (chain != h.WindowsDigest) return TJournalRead::Damaged;
    return TJournalRead::Whole;
}

std::string JournalPathOf(const std::string& path) {
    // The file's own folder, however it was named: a link to the file leads
    // to the same journal.
    std::error_code error;
    fs::path real = fs::canonical(path, error);
    if (error) real = fs::absolute(path, error);
    const std::string name = real.filename().string();
    std::string journal = "." + name + ".mivelo-journal";
    // The affixes take 16 bytes, so with a NAME_MAX of 255 names over 239 bytes get the digest
    // form, always 32 bytes long. IsJournalName must accept both forms.
    if (journal.size() > NAME_MAX) {
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx",
                      static_cast<unsigned long long>(Digest(name.data(), name.size())));
        journal = std::string(".mivelo-journal-") + hex;
    }
    return (real.parent_path() / journal).string();
}

bool IsJournalName(const std::string& name) {
    constexpr std::string_view ending = ".mivelo-journal";
    if (name.rfind(".mivelo-journal-", 0) == 0) return name.size() == 16 + 16;
    return name.size() > ending.size() + 1 && name[0] == '.' &&
           name.compare(name.size() - ending.size(), ending.size(), ending) == 0;
}

// Looks at the open descriptor, so the answer is about the file being read even if the name now
// leads elsewhere. The first check that fails decides the result, and a failed fstat counts as
// NotRegular.
TJournalTrust TrustOf(int journalFd, uid_t fileOwner) {
    struct stat st {};
    if (::fstat(journalFd, &st) != 0 || !S_ISREG(st.st_mode)) return TJournalTrust::NotRegular;
    if (st.st_uid != ::geteuid() || st.st_uid != fileOwner) return TJournalTrust::OtherOwner;
    // The mask includes the set-id and sticky bits, so 04600 is refused just as 0640 is.
    if ((st.st_mode & 07777) != 0600) return TJournalTrust::OpenMode;
    if (st.st_nlink != 1) return TJournalTrust::Links;
    return TJournalTrust::Trusted;
}

TFileTime BirthOf(int fd) {
    struct statx sx {};
    // With an empty path and AT_EMPTY_PATH, statx describes fd itself. The mask must be checked
    // too, since the call can succeed on a file system that gives no birth time.
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) != 0 || !(sx.stx_mask & STATX_BTIME))
        return {};
    return {sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec};
}

} // namespace mivelo
