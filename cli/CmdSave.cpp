// mivelo-cli save: Save (in place) or, with -o, Save As of one file with a
// trim range, amplification, fades, added silence and the tag settings,
// passing the writer what the window's commands pass; or the same edit on
// many files at once.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Batch.h"

#include "ArgReader.h"
#include "CliCaller.h"
#include "Commands.h"
#include "LanguageOption.h"
#include "Numbers.h"
#include "SettingsOption.h"
#include "StdoutFile.h"
#include "edit/CutPoints.h"
#include "edit/SaveNames.h"
#include "mpeg/TimeFormats.h"
#include "session/EditSession.h"

namespace mivelo::cli {

namespace {

// Turns the command line into one edit and applies it to a single file or to a batch. RunSave
// loads the settings, parses the options into TSaveOptions and passes both to RunSaveOne or
// RunSaveBatch. Both go through SaveOneFile, which opens an editing session, sets gains, trim,
// snap and normalization in an order where later steps build on earlier ones, and then writes. It
// prints nothing itself but returns a TSaveReport, so a single save can print straight away while
// a batch worker gathers the lines of its file. Contradictory options are refused while parsing,
// before an input is opened.
const char* const SaveUsage =
    "mivelo-cli save IN [-o OUT|-] [--force] [--settings FILE] [--tag-codepage NAME]\n"
    "                [--cut-begin FRAMES | --begin-time TIME | --from TIME]\n"
    "                [--cut-end FRAMES | --end-time TIME | --to TIME] [--gain STEPS]\n"
    "                [--fade-in POS] [--fade-out POS] [--silence-begin ITEM]\n"
    "                [--silence-end ITEM] [--wav | --mp3] [--no-tags] [--auto-trim]\n"
    "                [--normalize] [--snap [--snap-max TIME]] [--clean-start]\n"
    "                [--no-preserve-date]\n"
    "mivelo-cli save [OPTIONS] [-o DIR] [--jobs N] FILE...\n"
    "    without -o the file is saved in place; -o - writes it to standard output (not\n"
    "    to a terminal); an existing OUT is replaced only with --force.\n"
    "    TIME: SS, SS.xx, MM:SS(.xx) or HH:MM:SS(.xx), up to three decimals.\n"
    "    --from and --to are positions: the kept range starts and ends there; --begin-time\n"
    "    and --end-time are lengths cut from the start and from the end. A time falls on\n"
    "    the first frame boundary at or after it, as the window's time controls round it\n"
    "    (info --at TIME names that frame). STEPS -8..8 (1.5 dB each), fade POS 0..32,\n"
    "    silence ITEM 0..26 of the add-silence list; --auto-trim cuts the digital silence\n"
    "    at both ends first, --normalize takes the measured volume proposal as the gain;\n"
    "    --snap moves the begin back to a frame whose data lies in no cut frame, by at\n"
    "    most one second unless --snap-max TIME allows more; --clean-start keeps the begin\n"
    "    and puts silence frames before it that carry what it borrows from the cut frames\n"
    "    (a LAME tag's delay grows by them, so gapless players start where the cut\n"
    "    does); --no-preserve-date gives an\n"
    "    in-place save the time of the save instead of the file's old date. Several files\n"
    "    (or -o naming a folder) get the same edit each, N at a time (default: the usable\n"
    "    cores), saved in place or under their own names in DIR";

// The optional fields keep "not given" apart from a given 0: parsing needs this to refuse a second
// value, and SaveOneFile needs it to fall back to the settings' silence items. Gain and fades are
// plain numbers, where 0 and not given mean the same.
struct TSaveOptions {
    std::vector<std::string> Inputs;
    // Empty stands for saving in place, here and in the output argument of SaveOneFile.
    std::string Output; // a file, or with several inputs a folder
    std::optional<int64_t> CutBegin, CutEnd;
    std::optional<int64_t> BeginTimeMs, EndTimeMs, FromMs, ToMs;
    int Gain = 0, FadeIn = 0, FadeOut = 0;
    std::optional<int> SilenceBegin, SilenceEnd;
    // Three states: empty leaves the choice to the settings, true is --wav, false is --mp3.
    std::optional<bool> WAV;
    bool NoTags = false;
    bool AutoTrim = false;
    bool Normalize = false;
    bool Snap = false;
    bool CleanStart = false;
    std::optional<int64_t> SnapMaxMs;
    bool Force = false;
    bool NoPreserveDate = false;
    int Jobs = UsableCores();
};

// "-o -": the output goes to standard output.
constexpr const char* StdoutName = "-";

// An output file that is there already and --force was not given.
struct TExistingOutput : TUserError {
    using TUserError::TUserError;
};

// symlink_status looks at the link itself, so a link whose target is gone still counts as
// existing. A path that cannot be examined for another reason, such as a denied permission, counts
// as existing too, and then --force is needed.
bool Exists(const std::string& path) {
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type() !=
           std::filesystem::file_type::not_found;
}

// The window's text for this points to its Save; here it is the command
// without -o.
void CheckNotSource(const std::string& input, const std::string& output) {
    // Equal text settles the plain case; IsSameFile is there for one file reached by two
    // spellings.
    if (output == input || IsSameFile(input, output)) throw TUserError(TText::SaveAsOntoSourceCli);
}

// Reads the options in whatever order they come. Checks that need two different options mostly
// wait until the loop is over, so that --snap-max before --snap is as good as the other way round.
TSaveOptions ParseSaveOptions(const TArgs& args) {
    TSaveOptions o;
    for (TArgReader r(args); r.Next();) {
        const std::string& arg = r.Name();
        if (!r.IsOption()) {
            o.Inputs.push_back(arg);
            continue;
        }
        // Works for each optional field whatever its value type. A 0 counts as given: after --from
        // 0 a second --from is refused.
        const auto once = [&](auto& field, auto v) {
            if (field) throw TUsageError{arg + " given twice"};
            field = v;
        };
        // Unlike the options that go through once, a switch may be repeated; it is simply set
        // again.
        const auto flag = [&](bool& field) {
            r.Flag();
            field = true;
        };
        // The largest signed 32-bit value, because the session's frame positions are read into
        // int32_t.
        constexpr int64_t MaxCount = 0x7FFFFFFF;
        if (arg == "-o") {
            if (!o.Output.empty()) throw TUsageError{"-o given twice"};
            o.Output = r.Value("a file name");
            // An empty name has to be refused here: later an empty Output means in place, so -o ""
            // would overwrite the input.
            if (o.Output.empty()) throw TUsageError{"-o needs a file name"};
        } else if (arg == "--cut-begin") {
            once(o.CutBegin, WholeNumber(arg, r.Value(), 0, MaxCount));
        } else if (arg == "--cut-end") {
            once(o.CutEnd, WholeNumber(arg, r.Value(), 0, MaxCount));
        } else if (arg == "--begin-time") {
            once(o.BeginTimeMs, TimeMs(arg, r.Value()));
        } else if (arg == "--end-time") {
            once(o.EndTimeMs, TimeMs(arg, r.Value()));
        } else if (arg == "--from") {
            once(o.FromMs, TimeMs(arg, r.Value()));
        } else if (arg == "--to") {
            once(o.ToMs, TimeMs(arg, r.Value()));
        } else if (arg == "--gain") {
            o.Gain =
                static_cast<int>(WholeNumber(arg, r.Value(), AmplificationMin, AmplificationMax));
        } else if (arg == "--fade-in") {
            o.FadeIn = static_cast<int>(WholeNumber(arg, r.Value(), 0, FadePositionMax));
        } else if (arg == "--fade-out") {
            o.FadeOut = static_cast<int>(WholeNumber(arg, r.Value(), 0, FadePositionMax));
        } else if (arg == "--silence-begin") {
            // Items count from 0, so the last valid one is the count less one.
            once(o.SilenceBegin,
                 static_cast<int>(WholeNumber(arg, r.Value(), 0, SilenceItemCount - 1)));
        } else if (arg == "--silence-end") {
            once(o.SilenceEnd,
                 static_cast<int>(WholeNumber(arg, r.Value(), 0, SilenceItemCount - 1)));
        } else if (arg == "--wav" || arg == "--mp3") {
            r.Flag();
            if (o.WAV) throw TUsageError{"--wav and --mp3 exclude each other"};
            o.WAV = arg == "--wav";
        } else if (arg == "--auto-trim") {
            flag(o.AutoTrim);
        } else if (arg == "--normalize") {
            flag(o.Normalize);
        } else if (arg == "--no-tags") {
            flag(o.NoTags);
        } else if (arg == "--snap") {
            flag(o.Snap);
        } else if (arg == "--clean-start") {
            flag(o.CleanStart);
        } else if (arg == "--snap-max") {
            // Capped because SaveOneFile passes the limit on as uint32_t. Without the cap
            // 4294967297 ms would wrap around to 1 ms; with it, it becomes 4294967295.
            once(o.SnapMaxMs, std::min<int64_t>(TimeMs(arg, r.Value()), UINT32_MAX));
        } else if (arg == "--force") {
            flag(o.Force);
        } else if (arg == "--no-preserve-date") {
            flag(o.NoPreserveDate);
        } else if (arg == "--jobs") {
            o.Jobs = JobsOption(r);
        } else {
            r.Unknown();
        }
    }
    if (o.Inputs.empty()) throw TUsageError{"no input file given"};
    // The three are different ways to set one begin point. Begin and end are counted apart, so
    // --from may go with --cut-end.
    if ((o.CutBegin ? 1 : 0) + (o.BeginTimeMs ? 1 : 0) + (o.FromMs ? 1 : 0) > 1)
        throw TUsageError{"--cut-begin, --begin-time and --from exclude each other"};
    if ((o.CutEnd ? 1 : 0) + (o.EndTimeMs ? 1 : 0) + (o.ToMs ? 1 : 0) > 1)
        throw TUsageError{"--cut-end, --end-time and --to exclude each other"};
    // Only two positions can be compared without knowing the file. Equal positions pass here;
    // whether the cuts fit the file is checked in SaveOneFile once the trim is set.
    if (o.FromMs && o.ToMs && *o.ToMs < *o.FromMs) throw TUsageError{"--to lies before --from"};
    if (o.AutoTrim &&
        (o.CutBegin || o.BeginTimeMs || o.FromMs || o.CutEnd || o.EndTimeMs || o.ToMs))
        throw TUsageError{
            "--auto-trim sets the cuts itself: give no --cut, --time, --from or --to"};
    // --gain 0 is accepted beside --normalize, since it cannot be told from no --gain.
    if (o.Normalize && o.Gain != 0) throw TUsageError{"--normalize and --gain exclude each other"};
    if (o.SnapMaxMs && !o.Snap) throw TUsageError{"--snap-max needs --snap"};
    if (o.Snap && o.CleanStart) throw TUsageError{"--snap and --clean-start exclude each other"};
    // Two files on one stream could not be told apart by the reader.
    if (o.Output == StdoutName && o.Inputs.size() > 1)
        throw TUsageError{"-o - writes one file to standard output: give one input file"};
    return o;
}

// What saving one file found and wrote, for the command to print.
struct TSaveReport {
    std::vector<std::string> Notes; // the auto trim, the snap, the normalization
    // Empty when the save did not take place; Line is then empty as well, so test this first.
    std::optional<TWriteResult> Result;
    std::string Line;       // the result line
    // Negative when the output grew. Stays 0 when nothing was written or the output's size cannot
    // be read.
    int64_t BytesSaved = 0; // the input's size less the output's
};

// A template because the single save passes a TCliCaller and the batch a TBatchCaller.
void PrepareCaller(auto& caller, const TSaveOptions& o) {
    // --mp3 answers the question about a .wav file losing its RIFF header;
    // without it the command line refuses with the question's text.
    if (o.WAV == false) caller.AnswerYes(TQuestion::SaveWAVWithoutHeaderWarning);
    caller.SetRefusalHint(CliMessages().Get(TText::WavHeaderHint));
}

std::string FrameAndTime(const TFrameHeader& h, int32_t frame) {
    return CliMessages().Format(
        TText::FrameAndTime,
        {std::to_string(frame), FormatSeconds(h, static_cast<uint32_t>(frame), 2)});
}

// Milliseconds become seconds with two decimals: 1000 gives "1.00 s".
std::string SecondsText(int64_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", static_cast<double>(ms) / 1000.0);
    return text;
}

// --snap: the begin point moves back to where the cut spoils nothing
// audible, by at most maxMs.
std::string SnapNote(TEditSession& session, uint32_t maxMs) {
    const TFrameHeader& h = session.Model().FirstHeader;
    // Both values are read before SnapBegin moves the begin point, because the note has to tell
    // where the cut was and what it borrowed there.
    const int32_t from = session.BeginTrim();
    const int32_t borrowed = session.BeginBorrowsFrames();
    const std::optional<TSnapTarget> within = session.BeginSnapWithin(maxMs);
    if (!within) {
        // No target within the limit: the function returns without calling SnapBegin, so the cut
        // stays where it was asked for, and the note names the frame that a larger limit would
        // reach.
        const TSnapTarget far = session.BeginSnapTarget();
        return CliMessages().Format(TText::SnapNoCleanPoint,
                                    {BorrowWarningText(borrowed, CliMessages()), SecondsText(maxMs),
                                     FrameAndTime(h, from), FrameAndTime(h, far.Frame)});
    }
    const TSnapTarget target = session.SnapBegin();
    // The begin was already the best point, either because it borrows nothing or because what it
    // borrows is only silence; the two cases get different texts.
    if (target.Frame == from)
        return CliMessages().Format(borrowed == 0 ? TText::SnapNothingBorrows
                                                  : TText::SnapOnlySilentBorrow,
                                    {FrameAndTime(h, from)});
    return CliMessages().Format(target.Kind == TSnapKind::Clean ? TText::SnapMovedClean
                                                                : TText::SnapMovedSilent,
                                {BorrowWarningText(borrowed, CliMessages()), FrameAndTime(h, from),
                                 FrameAndTime(h, target.Frame)});
}

// Gives a hint without moving the cut. The default limit decides the wording: a target within it
// leads to the snap hint, one farther off to a text that names both the limit and the nearest
// frame.
void WarnBorrowing(TEditSession& session, TCaller& caller) {
    const std::optional<TBorrowNotice> notice = session.BeginBorrowNotice(DefaultSnapMaxMs);
    if (!notice) return;
    const TFrameHeader& h = session.Model().FirstHeader;
    const TMessageTable& messages = caller.Messages();
    const std::string warning = BorrowWarningText(notice->Borrowed, messages);
    const std::string nearest = FrameAndTime(h, notice->Target.Frame);
    if (!notice->Within)
        caller.Warning(messages.Format(TText::BorrowFarHint,
                                       {warning, SecondsText(DefaultSnapMaxMs), nearest}));
    else
        caller.Warning(messages.Format(TText::BorrowSnapHint, {warning, nearest}));
}

std::string CleanStartNote(const TEditSession& session, const TCaller& caller) {
    return CleanStartNoteText(session.Model(), session.BeginTrim(), session.CleanStartFrames(),
                              caller.Messages());
}

// Other programs go by the name: a RIFF/WAVE file named .mp3, or plain MPEG
// data named .wav, is taken for what it is not.
void WarnAboutMisleadingExtension(TCaller& caller, const std::string& path, bool wav) {
    std::string ext = std::filesystem::path(path).extension().string();
    // Lower case makes "Song.MP3" match too. The cast to unsigned char is needed because tolower
    // is undefined for negative values other than EOF, which bytes outside ASCII can be where char
    // is signed.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (wav && ext == ".mp3")
        caller.Warning(caller.Messages().Format(TText::WavNamedMp3, {path}));
    else if (!wav && ext == ".wav")
        caller.Warning(caller.Messages().Format(TText::MpegNamedWav, {path}));
}

// Saves one file: in place when output is empty, else as output. Prints
// nothing; questions and warnings go to the caller.
TSaveReport SaveOneFile(const TSaveOptions& o, const TSettings& settings, const std::string& input,
                        const std::string& output, TShownCaller& caller,
                        const std::function<void()>& finishBar, bool toStdout = false) {
    const bool inPlace = output.empty();
    // Stands before the session opens, so a forbidden output is refused before the input is
    // analysed.
    if (!inPlace) CheckNotSource(input, output);
    TSaveReport report;
    TEditSession session(caller, settings);
    // A save shows neither the ending nor the frames' levels.
    session.SetEndingLoudnessOnOpen(false);
    // Each long step is announced to the caller first and closed with finishBar, which in a single
    // save ends the progress display before notes or errors are printed.
    caller.SetActivity(Analysing);
    session.Open(input);
    finishBar();
    // The file the edit was meant for is not the one the recovery left: the
    // user decides again, with the recovery's message before them.
    if (inPlace && session.Model().RecoveredOnOpen)
        throw TUserError(caller.Messages().String(RecoveredRunAgain));
    // Damage means the output may lack audio the input has: say so as the
    // window does when it opens such a file.
    session.WarnAboutMissingHeaders();
    const TFileModel& model = session.Model();
    // A copy taken now, since an in-place save can change what the model reference shows;
    // BytesSaved needs the old size.
    const int64_t sizeBefore = model.FileSize;
    // Refused rather than ignored, so that a gain or fade that was asked for does not go missing
    // unnoticed. Zero values ask for nothing and pass.
    if (model.FirstHeader.Layer != Layer3 && (o.Gain != 0 || o.FadeIn != 0 || o.FadeOut != 0))
        throw TUserError(TText::GainNeedsLayer3);
    // Only an explicit --wav is refused here; a WAV choice that comes from the settings alone does
    // not reach this error.
    if (o.WAV == true && model.FirstHeader.Layer != Layer3) throw TUserError(TText::WavNeedsLayer3);
    // What the window's controls would show: the lists as given or as the
    // settings hold them, the gains as given.
    session.SetSilenceItems(o.SilenceBegin.value_or(settings.ComboBoxAddSilenceBeginning),
                            o.SilenceEnd.value_or(settings.ComboBoxAddSilenceEnd));
    session.SetAmplification(o.Gain);
    session.SetFadeIn(o.FadeIn);
    session.SetFadeOut(o.FadeOut);
    session.SetTagsEnabled(!o.NoTags);

    if (o.AutoTrim) {
        // The parser has made sure that no cut option was given, so there is nothing for the
        // automatic trim to override.
        const TTrimCounts trim = session.AutoTrim();
        report.Notes.push_back(CliMessages().Format(
            TText::AutoTrimNote, {std::to_string(trim.Begin), std::to_string(trim.End)}));
    } else {
        // At most one value in each group is set, which the parser has checked; CutBegin,
        // BeginTimeMs and FromMs would otherwise compete for the same point.
        session.SetTrimExactly({o.CutBegin, o.BeginTimeMs, o.FromMs},
                               {o.CutEnd, o.EndTimeMs, o.ToMs});
    }
    // Set after the trim and before the notes below, because both CleanStartNote and WarnBorrowing
    // read the session's state.
    session.SetCleanStart(o.CleanStart);
    // Snapping starts from the begin point that the trim has just set, so it cannot come earlier.
    if (o.Snap)
        report.Notes.push_back(
            SnapNote(session, static_cast<uint32_t>(o.SnapMaxMs.value_or(DefaultSnapMaxMs))));
    else if (o.CleanStart)
        report.Notes.push_back(CleanStartNote(session, caller));
    // Silent while the clean start carries what the first kept frame borrows.
    if (!o.Snap) WarnBorrowing(session, caller);
    // Comes after trim and snap because both decide which frames are kept.
    if (o.Normalize) {
        // Added as 64-bit numbers so that two large 32-bit trims cannot overflow. With 100 frames,
        // cuts of 60 and 40 reach 100 and are refused, as no frame is left to measure.
        if (int64_t{session.BeginTrim()} + session.EndTrim() >= model.FrameCount)
            throw TUserError(TText::NormalizeNoFrames);
        caller.SetActivity(Measuring);
        const TVolumeProposal proposal = session.MeasureVolume();
        finishBar();
        char position[16];
        // The sign is printed for positive values too: 3 becomes "+3".
        std::snprintf(position, sizeof position, "%+d", proposal.Position);
        report.Notes.push_back(
            CliMessages().Format(TText::NormalizeNote, {proposal.Text, position}));
    }
    // The last check before writing; it follows the steps that may still move the begin or the
    // end.
    session.CheckTrimFits(session.BeginTrim(), session.EndTrim());

    // Copied rather than referenced, because the result line formats its time from this header
    // after the save.
    const TFrameHeader first = model.FirstHeader;
    const bool wav = session.Estimate().WAVOutput; // the save may close the file
    // In-place saves skip this test, since their target exists by nature. The path goes into the
    // exception as the message's argument.
    if (!inPlace && !o.Force && Exists(output))
        throw TExistingOutput{TText::OutputExists, {output}};
    caller.SetActivity(Writing);
    // Save may return nothing while SaveAs returns a plain result; wrapping the latter gives both
    // branches one type. An empty result can therefore come only from an in-place save.
    report.Result = inPlace ? session.Save() : std::optional(session.SaveAs(output));
    finishBar();
    if (!report.Result) return report;
    const TWriteResult& result = *report.Result;
    const std::string& path = result.FinalPath;
    // A skipped save still has a result, so a batch counts it as done, with 0 bytes saved.
    if (result.Skipped) {
        report.Line = path + ": nothing to change, left as it was";
        return report;
    }
    // On the way to standard output the path is only the intermediate file's, so its extension
    // matters to nobody.
    if (!toStdout) WarnAboutMisleadingExtension(caller, path, wav);
    std::error_code error;
    const auto sizeAfter = std::filesystem::file_size(path, error);
    // The call reports failure through error instead of throwing, as the save itself has already
    // succeeded. For example, 5000000 bytes before and 4200000 after give 800000.
    report.BytesSaved = error ? 0 : sizeBefore - static_cast<int64_t>(sizeAfter);
    report.Line = path + ": " + std::to_string(result.OutputFrames) + " frames, " +
                  std::to_string(result.BytesWritten) + " bytes, " +
                  FormatMinSecHundredths(first, static_cast<uint32_t>(result.OutputFrames)) +
                  (inPlace ? " (saved in place)" : "");
    return report;
}

// Saves one file and prints its report. Errors are not caught here but passed on to the caller of
// the command.
int RunSaveOne(const TSaveOptions& o, const TSettings& settings) {
    TCliCaller caller;
    PrepareCaller(caller, o);
    const bool toStdout = o.Output == StdoutName;
    // Created only for "-o -", and declared out here so that it lives until the finished file has
    // been copied.
    std::optional<TStdoutFile> pipe;
    if (toStdout) pipe.emplace(o.Inputs[0]);
    const TSaveReport report = SaveOneFile(
        o, settings, o.Inputs[0], toStdout ? pipe->Path() : o.Output, caller,
        [&] { caller.Finish(); }, toStdout);
    // With the audio on standard output the reports go to the errors' stream.
    std::FILE* const out = toStdout ? stderr : stdout;
    for (const auto& note : report.Notes) std::fprintf(out, "%s\n", note.c_str());
    // The notes are already printed at this point, so the user sees what was found even though
    // nothing was saved.
    if (!report.Result) return ExitFailed;
    if (toStdout) {
        // Copying starts only after SaveOneFile has returned a result, so a failed save puts no
        // partial audio on standard output.
        pipe->CopyToStdout();
        std::fprintf(out, "standard output: %lld frames, %lld bytes\n",
                     static_cast<long long>(report.Result->OutputFrames),
                     static_cast<long long>(report.Result->BytesWritten));
        return ExitOk;
    }
    std::fprintf(out, "%s\n", report.Line.c_str());
    return ExitOk;
}

// False for an empty path, which keeps an in-place save of one file out of the batch, and false
// also when the path cannot be examined.
bool IsFolder(const std::string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_directory(path, error);
}

// The output of each input: its name in the folder, or the input itself.
// Refused before anything is written when two inputs would meet.
std::vector<std::string> BatchOutputs(const TSaveOptions& o) {
    // Kept in step with Inputs: the workers use the same index for both.
    std::vector<std::string> outputs;
    std::map<std::string, std::string> byName;
    for (const auto& input : o.Inputs) {
        if (o.Output.empty()) {
            // Compares with each earlier input, because "a.mp3" and "./a.mp3" differ as text yet
            // are one file, which two workers would then rewrite at the same time.
            for (const auto& other : byName)
                if (other.second == input || IsSameFile(other.second, input))
                    throw TUsageError{input + " is given twice"};
            byName.emplace(input, input);
            // The empty entry tells SaveOneFile to save in place and keeps the indexes aligned.
            outputs.emplace_back();
            continue;
        }
        const std::string name = std::filesystem::path(input).filename().string();
        // Only the file name survives in the folder: x/a.mp3 and y/a.mp3 would both become
        // DIR/a.mp3, and one would replace the other.
        if (const auto seen = byName.find(name); seen != byName.end())
            throw TUsageError{seen->second + " and " + input + " would both be saved as " + name +
                              " in " + o.Output};
        byName.emplace(name, input);
        outputs.push_back((std::filesystem::path(o.Output) / name).string());
        // Catches an input that already lies in the output folder.
        CheckNotSource(input, outputs.back());
    }
    return outputs;
}

// Also serves a single input when -o names a folder. Failures are counted for each file and do not
// end the run.
int RunSaveBatch(const TSaveOptions& o, const TSettings& settings) {
    if (!o.Output.empty() && !IsFolder(o.Output))
        throw TUsageError{"-o must name an existing folder when several files are given"};
    const std::vector<std::string> outputs = BatchOutputs(o);
    TCliCaller stop; // Ctrl+C for every file
    TBatchDisplay display;
    // Workers update the counters at the same time, so these are atomic; the list of paths needs
    // the mutex instead.
    std::atomic<int> done{0}, failed{0};
    std::atomic<int64_t> saved{0};
    std::mutex existingMutex;
    std::vector<std::string> existing;             // outputs not replaced, without --force
    // A vector<bool> would pack several flags into one byte, and workers setting neighbouring
    // flags would race.
    std::vector<char> started(o.Inputs.size(), 0); // one byte each: written by the workers
    RunParallel(
        o.Inputs.size(), o.Jobs,
        [&](size_t i) {
            // Set before anything can fail, so that a file which fails is not also reported as not
            // started.
            started[i] = 1;
            const std::string& input = o.Inputs[i];
            TBatchCaller caller(display, i, std::filesystem::path(input).filename().string(), stop);
            PrepareCaller(caller, o);
            std::vector<std::string> out, err;
            try {
                const TSaveReport report =
                    SaveOneFile(o, settings, input, outputs[i], caller, [] {});
                for (const auto& note : report.Notes) out.push_back(input + ": " + note);
                if (report.Result) {
                    out.push_back(report.Line);
                    saved += report.BytesSaved;
                    ++done;
                } else {
                    err.push_back(input + ": " + CliMessages().Get(TText::NotSaved));
                    ++failed;
                }
            } catch (const TExistingOutput& e) {
                err.push_back(input + ": " + UserText(e, caller.Messages()));
                // Kept apart from other errors so that the path also reaches the list printed at
                // the end.
                const std::lock_guard lock(existingMutex);
                existing.push_back(outputs[i]);
                ++failed;
            } catch (const std::exception& e) {
                err.push_back(input + ": " + UserText(e, caller.Messages()));
                ++failed;
            } catch (...) {
                // Whatever else is thrown ends here too, so one file cannot stop the others.
                err.push_back(input + ": " + CliMessages().Get(TText::InternalError));
                ++failed;
            }
            // Inserted at the front, so the warnings are read before the error that ended the
            // save.
            for (const auto& warning : caller.Warnings())
                err.insert(err.begin(),
                           input + ": " + CliMessages().Format(TText::WarningLine, {warning}));
            // The lines of one file are handed over together, once its outcome is known.
            display.Finished(i, out, err);
        },
        [&] { return stop.StopRequested(); });
    // After a stop, files that no worker took up count as failed. If 10 were given and 4 begun, 6
    // are listed here, and done plus failed still makes 10.
    for (size_t i = 0; i < o.Inputs.size(); ++i) {
        if (started[i]) continue;
        std::fprintf(stderr, "%s: %s\n", o.Inputs[i].c_str(),
                     CliMessages().Get(TText::NotStarted).c_str());
        ++failed;
    }
    std::printf("%d done, %d failed, %lld bytes saved\n", done.load(), failed.load(),
                static_cast<long long>(saved.load()));
    if (!existing.empty()) {
        // Workers finish in no fixed order; sorting makes the list the same from run to run.
        std::sort(existing.begin(), existing.end());
        std::printf("not replaced, %zu existed (--force replaces them):\n", existing.size());
        for (const auto& path : existing) std::printf("  %s\n", path.c_str());
    }
    return failed > 0 ? ExitFailed : ExitOk;
}

int RunSave(const TArgs& arguments) {
    TArgs args = arguments;
    // Works on a copy it can change and must run first: ParseSaveOptions has no case for
    // --settings and would reject it as unknown.
    TSettings settings = LoadSettingsArg(args);
    const TSaveOptions o = ParseSaveOptions(args);
    // Options on the command line win over the loaded settings, and do so before a session sees
    // them.
    if (o.WAV) settings.CheckBoxSaveWAV = *o.WAV;
    if (o.NoPreserveDate) settings.CheckBoxPreserveDate = false;
    // One input with a folder as output takes the batch path, because only that path builds the
    // file name inside the folder.
    if (o.Inputs.size() == 1 && !IsFolder(o.Output)) return RunSaveOne(o, settings);
    return RunSaveBatch(o, settings);
}

// RunSave is local to this unit, so this object is what makes it reachable from outside under the
// name "save".
const TRegisterCommand registered{{"save", SaveUsage, RunSave}};

} // namespace

} // namespace mivelo::cli
