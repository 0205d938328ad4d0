// A new output file written under a temporary name in its target's folder
// and put in place by a rename once it is complete, so that a failure leaves
// neither a partial file nor a damaged one where the target was. A symbolic
// link standing at the target is replaced by the new file, never written
// through; a target the user may not write is refused, as cp refuses it.
// Every temporary file is locked by its writer while it lives: one whose
// writer is gone (killed) is removed by the next write into that folder.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

#include "base/MessageTable.h"
#include "io/FileHandle.h"

namespace mivelo {

struct TTemporaryFile {
    std::string Path;
    TFileHandle File; // locked exclusively
};

// A hidden temporary file in folder, made exclusively with mode, locked.
// Stale ones of this user are removed first. Returns the error number (0).
int CreateTemporaryIn(const std::string& folder, mode_t mode, TTemporaryFile& out);
// Removes the temporary files in folder that are this user's and whose
// writer is gone (their lock free, their process ended).
void RemoveStaleTemporaries(const std::string& folder);
// Whether a folder entry's name is one a temporary file has.
bool IsTemporaryName(const std::string& name);

class TReplacingFile {
public:
    // Creates the temporary file beside target; errors carry the
    // create-failed text.
    explicit TReplacingFile(std::string target);
    ~TReplacingFile();
    TReplacingFile(const TReplacingFile&) = delete;
    TReplacingFile& operator=(const TReplacingFile&) = delete;

    int Get() const { return temporary_.File.Get(); }
    // Sets the file's blocks aside for size bytes before they are written:
    // a full disk shows at once, and the file system allocates in one piece
    // rather than block by block as the bytes come. Errors carry the
    // write-error text; a file system without the call just writes.
    void Reserve(uint64_t size, const TMessageTable& messages);
    // Closes the file and renames it over the target, after making its bytes
    // durable when it replaces a file. Errors carry the write-error text and
    // the disk-full hint.
    void Commit(const TMessageTable& messages);

private:
    std::string target_;
    TTemporaryFile temporary_;
    bool committed_ = false;
    bool replaces_ = false; // a regular file stands at the target
};

// Refuses, with TText::SaveAsOntoSource, a target that is the source file in
// any spelling (a link, another path).
void RefuseSourceAsTarget(const std::string& target, const std::string& source);

} // namespace mivelo
