#include "cue/CueSplit.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

#include "edit/CutPoints.h"
#include "edit/SizeEstimate.h"
#include "io/FileHandle.h"
#include "io/MapFile.h"
#include "mpeg/TimeFormats.h"
#include "settings/SettingsModel.h"

namespace mivelo {

namespace {

namespace fs = std::filesystem;

constexpr uint32_t CueSplitSeconds = 30;

// A name made safe that still names something of its own: not empty, not
// "." or "..", not blanks.
std::string SafeFolderName(const std::string& name) {
    std::string safe = MakeFileNameSafe(name);
    return safe.find_first_not_of(". ") == std::string::npos ? std::string{} : safe;
}

std::string Joined(const std::string& a, const std::string& separator, const std::string& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return a + separator + b;
}

[[noreturn]] void FailOn(const std::string& path, int error) {
    throw TUserError(TText::PathFailed, {path, SystemErrorText(error)});
}

// The sheet taken out of the ID3v2 tag: created only where no file is, and
// removed again whatever happens.
class TTemporarySheet {
public:
    TTemporarySheet() = default;
    ~TTemporarySheet() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    TTemporarySheet(const TTemporarySheet&) = delete;
    TTemporarySheet& operator=(const TTemporarySheet&) = delete;

    // False when a file of that name exists already (it is left alone).
    bool Create(const std::string& path, const uint8_t* bytes, uint32_t size) {
        TFileHandle file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (!file.IsOpen()) {
            if (errno == EEXIST) return false;
            FailOn(path, errno);
        }
        path_ = path;
        int error = WriteAll(file.Get(), bytes, size) ? 0 : errno;
        if (const int closeError = file.Close(); error == 0) error = closeError;
        if (error != 0) FailOn(path, error);
        return true;
    }

private:
    std::string path_;
};

void ExtractEmbeddedSheet(TTemporarySheet& temporary, const std::string& sourcePath,
                          const std::string& cuePath, const TFileModel& model,
                          const TMessageTable& messages) {
    if (model.ID3v2.Size <= 0 || model.ID3v2.GEOBSize <= 0 || model.ID3v2.GEOBOffset < 0) return;
    std::error_code error;
    if (fs::exists(cuePath, error)) return;
    const TMappedFile view = MapFile(sourcePath, false, nullptr, messages);
    const std::string_view sheet = EmbeddedCueSheet(view.Data(), view.Size(), model);
    // Copied out while the view is mapped: a file cut short meanwhile gives no sheet.
    std::string copy(sheet);
    view.CheckIntact();
    if (!copy.empty())
        temporary.Create(cuePath, reinterpret_cast<const uint8_t*>(copy.data()),
                         static_cast<uint32_t>(copy.size()));
}

} // namespace

std::string_view EmbeddedCueSheet(const uint8_t* view, uint32_t size, const TFileModel& model) {
    if (model.ID3v2.Size <= 0 || model.ID3v2.GEOBSize <= 0 || model.ID3v2.GEOBOffset < 0) return {};
    const uint64_t offset = uint64_t{model.ID3v2Offset} + uint64_t(model.ID3v2.GEOBOffset);
    const auto length = static_cast<uint32_t>(model.ID3v2.GEOBSize);
    // The file may have changed since it was analysed.
    if (offset > size || length > size - offset) return {};
    return {reinterpret_cast<const char*>(view + offset), length};
}

std::string CueOutputFolder(const std::string& sourcePath, const TCueSheet& sheet,
                            const TID3v2& id3v2) {
    // Names from the sheet and the tags are outside input: each is one name
    // inside the source file's folder, never a path of its own.
    const fs::path source(sourcePath);
    const fs::path dir = source.parent_path();
    std::string name = SafeFolderName(Joined(sheet.AlbumPerformer, " - ", sheet.AlbumTitle));
    if (name.empty() && id3v2.Size > 0)
        name = SafeFolderName(Joined(id3v2.Artist, " - ", id3v2.Title));
    const fs::path folder = name.empty() ? fs::path(source).replace_extension() : dir / name;
    // A folder of the sheet's own name cannot be: the tracks go beside the source.
    if (folder == fs::path(CuePathOf(sourcePath))) return dir.string();
    return folder.string();
}

namespace {

// "02 at 0:01.48: the first kept frame borrows from 2 cut frames; a clean
// start is at 0:01.04 (frame 40)", or nothing for a start that decodes cleanly.
std::string BorrowingStartNote(const TFileModel& model, int32_t start, size_t track,
                               const TMessageTable& messages) {
    const int32_t borrowed = BorrowedCutFrames(model, start);
    const TSnapTarget target = SnapTarget(model, start);
    if (borrowed == 0 || target.Frame == start) return {};
    char number[24];
    std::snprintf(number, sizeof number, "%02zu", track + 1);
    const TFrameHeader& h = model.FirstHeader;
    return messages.Format(TText::CueBorrowingStart,
                           {number, FormatMinSecHundredths(h, static_cast<uint32_t>(start)),
                            BorrowWarningText(borrowed, messages),
                            FormatMinSecHundredths(h, static_cast<uint32_t>(target.Frame)),
                            std::to_string(target.Frame)});
}

} // namespace

namespace {

// The source's ID3v2 tag, read once for all the tracks that carry its frames.
std::vector<uint8_t> SourceID3v2Tag(const std::string& sourcePath, const TFileModel& model,
                                    const TMessageTable& messages) {
    if (model.ID3v2.Size <= 0) return {};
    const TMappedFile view = MapFile(sourcePath, false, nullptr, messages);
    const uint64_t from = model.ID3v2Offset;
    const auto size = static_cast<uint64_t>(model.ID3v2.Size);
    if (from > view.Size() || size > view.Size() - from) return {};
    std::vector<uint8_t> tag(view.Data() + from, view.Data() + from + size);
    view.CheckIntact();
    return tag;
}

// The tags of track i laid into the request, as the settings ask.
void AddTrackTags(TOutputRequest& request, const TTrackTags& tags, const TFileModel& model,
                  const TSettings& settings, const std::vector<uint8_t>& sourceTag) {
    const bool carry = settings.CheckBoxKeepID3v2 && !sourceTag.empty();
    request.OwnID3v2 = TrackID3v2Tag(tags, carry ? sourceTag.data() : nullptr,
                                     carry ? static_cast<uint32_t>(sourceTag.size()) : 0);
    const bool keepsOne = settings.RadioButtonID3Remove == ID3v1Keep && model.ID3v1Size == 128;
    if (settings.RadioButtonID3Remove == ID3v1FromFileName || keepsOne)
        request.OwnID3v1 = TrackID3v1Tag(tags, model.ID3v1Size == 128 ? &model.ID3v1Tag : nullptr,
                                         settings.TagCodePage);
}

} // namespace

std::vector<std::string> WriteCueTracks(const std::string& sourcePath, const std::string& folder,
                                        const TCueSheet& sheet, TFileModel& model,
                                        const TSettings& settings, const TCueSplitOptions& options,
                                        TCaller& caller, const TWriteHooks& hooks,
                                        TTrimCounts* lastRange,
                                        std::vector<TCueTrackWritten>* tracks) {
    std::vector<std::string> written;
    std::vector<std::string> borrowing;
    const int32_t frameCount = model.FrameCount;
    const auto limit = static_cast<int32_t>(SecondsToFrames(model.FirstHeader, CueSplitSeconds));
    const bool tagged = settings.CheckBoxCueTrackTags && options.TagsEnabled != 0;
    const std::vector<uint8_t> sourceTag =
        tagged && settings.CheckBoxKeepID3v2 ? SourceID3v2Tag(sourcePath, model, caller.Messages())
                                             : std::vector<uint8_t>{};
    for (size_t i = 0; i < sheet.Tracks.size(); ++i) {
        int32_t start = std::clamp(sheet.Tracks[i].StartFrame, 0, frameCount);
        const int32_t next =
            i + 1 < sheet.Tracks.size() ? sheet.Tracks[i + 1].StartFrame : frameCount;
        int32_t length = std::clamp(next, start, frameCount) - start;
        if (settings.CheckBoxCueTrimSilence) {
            const TTrimCounts silent = SilentEnds(
                model, start, length, settings.CheckBoxDisableSilenceDetectionBeginning_mp3PRO);
            // A track that is silence throughout is written as it is: cutting
            // it all would leave nothing to write.
            if (silent.Begin + silent.End < length) {
                start += silent.Begin;
                length -= silent.Begin + silent.End;
            }
        }
        if (settings.RadioGroupCueSplit == CueSplitExcerpts && limit < length) {
            start += (length - limit + 1) / 2;
            length = limit;
        }
        const int32_t b = start;
        const int32_t e = frameCount - length - start;

        TOutputRequest request;
        request.WAVOutput = IsWAVOutput(model, settings, {});
        request.TagsEnabled = options.TagsEnabled;
        request.WithSeekHeader = true;
        request.WithID3v1 = false;
        request.KeepID3v2 = false;
        request.Cleanup = settings.CheckBoxCleanup;
        request.SilenceBegin = SilenceFrames(model, settings.ComboBoxAddSilenceBeginning);
        request.SilenceEnd = SilenceFrames(model, settings.ComboBoxAddSilenceEnd);
        request.FadeInPos = options.FadeInPos;
        request.FadeOutPos = options.FadeOutPos;
        request.GainSteps = options.GainSteps;
        request.FirstFrame = b;
        request.FrameCount = frameCount - e - b;
        request.RangeLength = request.FrameCount;
        const TTrackTags tags = TrackTagsOf(sheet, i);
        if (tagged) AddTrackTags(request, tags, model, settings, sourceTag);
        TWriteTarget args;
        args.SourcePath = sourcePath;
        args.OutputPath = (fs::path(folder) / sheet.Tracks[i].Name).string();
        args.CloseAfter = false;
        args.ShowProgress = true;
        if (lastRange) *lastRange = {b, e};
        const TOutputPlan plan = PlanOutput(model, settings, request);
        const TWriteResult result = WriteOutput(model, settings, plan, args, caller, hooks);
        written.push_back(args.OutputPath);
        // A WAV-wrapped track holds no ID3v2 tag; it may still end in an ID3v1 record.
        const bool taggedTrack =
            (plan.ID3v2Length > 0 && !request.OwnID3v2.empty()) || request.OwnID3v1.has_value();
        if (tracks) tracks->push_back({args.OutputPath, result.DurationMs, taggedTrack, tags});
        if (const std::string note = BorrowingStartNote(model, b, i, caller.Messages());
            !note.empty())
            borrowing.push_back(note);
    }
    // The sheet's times are the user's: the tracks start where it says, and
    // the user hears which starts may click and where a clean one lies.
    if (!borrowing.empty()) {
        std::string text = caller.Messages().Get(TText::CueBorrowingTracks);
        for (const auto& note : borrowing) text += "\n" + note;
        caller.Warning(text);
    }
    return written;
}

TCueSplitResult SplitByCueSheet(const std::string& sourcePath, TFileModel& model,
                                const TSettings& settings, const TCueSplitOptions& options,
                                TCaller& caller, const TWriteHooks& hooks) {
    TCueSplitResult result;
    const std::string cuePath = CuePathOf(sourcePath);
    TTemporarySheet temporary;
    ExtractEmbeddedSheet(temporary, sourcePath, cuePath, model, caller.Messages());
    std::error_code error;
    if (!fs::exists(cuePath, error)) return result;
    result.SheetFound = true;

    result.SheetPath = cuePath;
    const TCueSheet sheet =
        ReadCueSheet(cuePath, model.FirstHeader, model.FrameCount, IsWAVOutput(model, settings, {}),
                     caller.Messages(), settings.TagCodePage, CueFramesPerSecond(settings));
    if (sheet.TimeHint == TCueTimeHint::LooksLikeCDFrames)
        caller.Warning(caller.Messages().String(CueLooksLikeCDFrames));
    if (sheet.TimeHint == TCueTimeHint::LooksLikeHundredths)
        caller.Warning(caller.Messages().String(CueLooksLikeHundredths));
    result.Folder = CueOutputFolder(sourcePath, sheet, model.ID3v2);
    // A folder that is a symbolic link would lead the tracks out of the
    // source's folder: refused before anything is written.
    if (!result.Folder.empty() && fs::path(result.Folder) != fs::path(sourcePath).parent_path() &&
        fs::is_symlink(fs::symlink_status(result.Folder, error)))
        throw TUserError(TText::CueSymlinkFolder, {result.Folder});
    // An existing folder, or one that cannot be made, is not reported here;
    // writing into it says what is wrong.
    if (!result.Folder.empty()) fs::create_directory(result.Folder, error);
    result.Files = WriteCueTracks(sourcePath, result.Folder, sheet, model, settings, options,
                                  caller, hooks, &result.LastRange, &result.Tracks);
    return result;
}

} // namespace mivelo
