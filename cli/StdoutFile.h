// "-o -": the output is written as a file of its own in a private temporary
// folder, so that the writer's size-dependent parts (the seek frame, the
// RIFF/WAVE header) and its rename at the end work as for any Save As; then
// the file is copied to standard output and removed.
#pragma once

#include <string>

namespace mivelo::cli {

class TStdoutFile {
public:
    // Refuses (a user error) a terminal on standard output, and standard
    // output that is the input itself: the output would overwrite what it is
    // read from.
    explicit TStdoutFile(const std::string& input);
    ~TStdoutFile();
    TStdoutFile(const TStdoutFile&) = delete;
    TStdoutFile& operator=(const TStdoutFile&) = delete;

    // Where the output is to be written.
    const std::string& Path() const { return path_; }
    // The written file onto standard output; a failed write (a closed pipe,
    // a full disk) is a user error.
    void CopyToStdout() const;

private:
    std::string folder_;
    std::string path_;
};

} // namespace mivelo::cli
