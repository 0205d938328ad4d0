/*
 * Turns a text id into the key and the built-in pattern of that text, and a pattern with its
 * arguments into the finished text. One constant table holds both strings in enum order, so a
 * lookup is plain indexing by the id's value. The functions don't call one another: a caller picks
 * a pattern, built-in or from a language file, and passes it to FormatText. They change no shared
 * state, so they may be called in any order.
 */
#include "base/Texts.h"

#include <array>

namespace mivelo {

namespace {

// A row doesn't name its id; its position is the id. Verbatim is 0 and takes row 0, EndingNatural
// is 1 and takes row 1. A text added to the enum needs its row at the same place here. With a row
// too few the table still compiles but ends in null pointers; with one too many it doesn't
// compile.
struct TTextEntry {
    // Renaming a key cuts the text off from language files that hold the old one.
    const char* Key;
    // Fixes which argument each number stands for, so a translation has to use the numbers in the
    // same sense, though it may put them in another order.
    const char* BuiltIn;
};

// In the order of TText.
constexpr std::array<TTextEntry, TextCount> Entries = {{
    {"Verbatim", "%1"},
    {"EndingNatural", "自然"},
    {"EndingAbrupt", "生硬"},
    {"AverageBitrate", "%1 平均"},
    {"MapFailed", "创建文件映象失败"},
    {"EmptyFile", "文件是空的 (0 字节)，没有可分析的内容"},
    {"ViewFailed", "映象文件查看失败"},
    {"FileTooLarge", "文件太大 - Mivelo 只能编辑小于 4 GB 的文件"},
    {"FileTooLargeNamed", "文件太大 - Mivelo 只能编辑小于 4 GB 的文件: \"%1\""},
    {"CreateFailed", "创建文件失败 \"%1\""},
    {"DiskFullHint", "您的磁盘已满？"},
    {"SaveAsOntoSource", "“另存为”无法覆盖来源文件 - 请使用“保存”代替"},
    {"SaveAsOntoSourceCli", "输出文件就是来源文件 - 要就地保存，请不要使用 -o"},
    {"VolumeNotDecodable", "无法测定音量 (MP3 解码器无法解码此文件吗？)"},
    {"VolumeNeedsLayer3", "无法测定音量 (文件必须是 MPEG layer III)"},
    {"VolumeDecoderFailed", "MP3 解码器无法解码此文件"},
    {"CueInvalid", "无效的 CUE 文件"},
    {"CueIndexOrder", "无效的 CUE 文件 - 索引排序损坏"},
    {"CueIndexRange", "无效的 CUE 文件 - 索引超出范围"},
    {"CuePerformerAfterIndex", "CUE PERFORMER found after INDEX"},
    {"CueTooManyTracks", "无效的 CUE 文件 - 最多 99 个音轨"},
    {"CueNotInteger", "“%1”不是有效的整数值"},
    {"CueSymlinkFolder", "音轨文件夹是一个符号链接，不会写入其中: \"%1\""},
    {"CueBorrowingTracks", "这些音轨起始帧的数据位于它之前的帧中，因此它们的首帧可能有杂音或中断:"},
    {"CueBorrowingStart", "%1 位于 %2: %3；干净的起点位于 %4 (第 %5 帧)"},
    {"PreviewLayer3Only", "内部播放器只能用于 layer III 文件。"},
    {"PreviewUseExternal", "您想要使用外部播放器代替吗？"},
    {"PreviewFailedSuffix", " - 预览失败。"},
    {"SilenceSeconds", "%1 秒"},
    {"SilenceMinutes", "%1 秒 (%2 分钟)"},
    {"TrimBeginPositionPastEnd", "起始位置 %1 秒超出了文件末尾 (%2)"},
    {"TrimEndPositionPastEnd", "结束位置 %1 秒超出了文件末尾 (%2)"},
    {"TrimBeginTimePastEnd", "起始时间 %1 秒超出了文件末尾 (%2)"},
    {"TrimEndTimePastEnd", "结束时间 %1 秒超出了文件末尾 (%2)"},
    {"TrimBeginCutTooLong", "起始剪掉 %1 帧，超过了文件的 %2 帧"},
    {"TrimEndCutTooLong", "结束剪掉 %1 帧，超过了文件的 %2 帧"},
    {"TrimCutsTooLong", "起始与结束剪掉的帧 (%1 + %2 帧) 超过了文件的 %3 帧"},
    {"OutputEmpty", "没有可写入的帧 - 剪裁范围为空"},
    {"OutputTooLarge", "输出文件太大 - Mivelo 只能写入小于 4 GB 的文件"},
    {"OutputMemoryTooSmall", "输出超出了内存缓冲区的容量"},
    {"FileChangedSinceOpen", "文件在打开后已被其他程序更改 - 请重新打开它"},
    {"NoDiskSpace", "无法为文件分配磁盘空间"},
    {"BorrowWarning", "首帧借用 %1 个已剪掉的帧"},
    {"BorrowWarningOne", "首帧借用 1 个已剪掉的帧"},
    {"BorrowClicks", "，会有杂音；"},
    {"BorrowSnapOffer", "单击改到第 %1 帧"},
    {"BorrowNoCleanPoint", "附近没有干净的剪切点"},
    {"CleanStartNote", "干净开头：%1 个静音帧带上首帧借用的数据；它从第二个颗粒起与源文件解码相同"},
    {"CleanStartNoteOne",
     "干净开头：1 个静音帧带上首帧借用的数据；它从第二个颗粒起与源文件解码相同"},
    {"CleanStartNothingBorrowed", "干净开头：首帧没有向已剪掉的帧借用数据"},
    {"CleanStartBeforeFile",
     "干净开头：首帧的数据始于文件之前，没有可带上的数据；它与源文件一样播放为静音"},
    {"ProofLossless", "无损："},
    {"ProofNotLossless", "未能证明无损："},
    {"ProofIdentical", "%1 帧相同"},
    {"ProofGainShifted", "，%1 帧增益%2"},
    {"ProofStepsVary", " 等"},
    {"ProofSilence", "，%1 帧静音"},
    {"ProofOther", "，%1 帧不符"},
    {"ProofLacking", "，%1 个有效源帧 (%2 秒) 不在输出中"},
    {"ProofGaplessLost", "，LAME 标签的无缝播放信息 (编码器延迟和填充) 不在输出中"},
    {"ProofTagLacking", "，%1 标签 (%2 字节) 不在输出中"},
    {"ProofTagChanged", "，%1 标签 (%2 字节) 在输出中不同"},
    {"ProofFrames", "输出的音频帧: %1"},
    {"ProofIdenticalLine", "与原帧完全相同: %1"},
    {"ProofGainLine", "仅 global_gain 与 CRC 不同: %1"},
    {"ProofSteps", " (%1 级)"},
    {"ProofStepsMost", " (最大 %1 级)"},
    {"ProofSilenceLine", "添加的静音帧: %1"},
    {"ProofOtherLine", "其它帧: %1"},
    {"ProofSeekFrame", "VBR 头帧: %1"},
    {"ProofSeekTrue", "有，帧数正确"},
    {"ProofSeekWrong", "有，帧数不符"},
    {"ProofTags", "标签:"},
    {"ProofNone", "无"},
    {"TagAdded", "%1 新建"},
    {"TagDropped", "%1 删除"},
    {"TagKept", "%1 保留"},
    {"TagChanged", "%1 改变"},
    {"AboutCredit", "免费软件 · 基于 Qt 和 libmpg123"},
    {"FieldEmphasis", "增强设置"},
    {"FieldOriginal", "原创音乐"},
    {"FieldCopyright", "版权控制"},
    {"FieldChannelMode", "声道模式"},
    {"FieldPrivate", "私有控制"},
    {"FieldCRC", "CRC 保护"},
    {"FieldLayer", "MPEG 层"},
    {"FieldSampleRate", "采样频率"},
    {"OrMp3PRO", " 或 mp3PRO %1"},
    {"FileChangedWhileRead", "读取文件时文件已被其他程序更改 (截断？) - 请重新打开它"},
    {"NotFound", "%1 没有找到"},
    {"StopRequested", "用户请求停止"},
    {"SettingNotSaved", "无法保存设置 \"%1\""},
    {"SettingsNotRead", "无法读取设置 \"%1\"，使用默认设置"},
    {"LanguagePleaseWait", "请稍候..."},
    {"LanguageDownloaded", "下载成功"},
    {"LanguageDownloadFailed", "无法下载语言文件"},
    {"LanguageCheckConnection", "请确认您已连接到互联网。如果错误仍然存在，您需要稍后再试。"},
    {"LanguagePrompt", "请选择您的语言:"},
    {"LanguageNotice",
     "Mivelo 有多种可用的语言文件 (Hungarian, Japanese, Polish, German, French, Italian, Russian, "
     "Spanish, Czech, Chinese, Bulgarian, Swedish...)"},
    {"LanguageNoticeQuestion", "您想要获取更多信息吗？"},
    {"MainCaption", "%1 - Mivelo 开发组 2007"},
    {"DecoderPrepareFailed", "无法准备 MP3 解码器 (%1 失败)"},
    {"DecoderConvertFailed", "MP3 解码器转换失败 (0x%1)"},
    {"DecoderCloseFailed", "无法关闭 MP3 解码器 (%1 失败)"},
    {"InvalidCountryCode", "无效的国家代码"},
    {"PathFailed", "\"%1\" - %2"},
    {"AtBeyondEnd", "--at %1 超出了文件的长度 %2"},
    {"StdoutFailed", "标准输出: %1"},
    {"StdoutIsTerminal", "-o -: 标准输出是终端；请将它重定向到文件或管道"},
    {"StdoutIsInput",
     "-o -: 标准输出就是输入文件本身；输出会覆盖正在读取的内容 (要就地保存，请不要使用 -o)"},
    {"GainNeedsLayer3", "--gain、--fade-in 和 --fade-out 需要 Layer III 文件"},
    {"WavNeedsLayer3", "--wav 需要 Layer III 文件"},
    {"NormalizeNoFrames", "--normalize: 剪裁范围内没有可测定的帧"},
    {"OutputExists", "%1: 已存在；--force 会替换它"},
    {"WarningLine", "警告: %1"},
    {"NotStarted", "未开始，用户请求停止"},
    {"WavHeaderHint", "(使用 --mp3 保存为没有 WAV 头部的文件，或使用 --wav 保留它)"},
    {"AutoTrimNote", "自动剪裁: 起始 %1 帧，结束 %2 帧"},
    {"NormalizeNote", "标准化: %1，音量 %2 级"},
    {"FrameAndTime", "第 %1 帧 (%2)"},
    {"SnapNoCleanPoint",
     "对齐: %1；%3 之前 %2 内没有干净的切点 (最近的是%4；--snap-max TIME 允许更远)，起点不变"},
    {"SnapNothingBorrows", "对齐: 首帧不借用任何帧，起点保持在 %1"},
    {"SnapOnlySilentBorrow", "对齐: 只有静音帧借用已剪掉的帧，起点保持在 %1"},
    {"SnapMovedClean", "对齐: %1；起点从 %2 移到 %3，那里没有帧借用已剪掉的部分"},
    {"SnapMovedSilent", "对齐: %1；起点从 %2 移到 %3，一个静音帧: 只有静音帧借用已剪掉的部分"},
    {"NoCueSheet", "没有 %1 的 CUE 文件"},
    {"NotSaved", "未保存"},
    {"InternalError", "内部错误"},
    {"BorrowFarHint", "%1 (%2 内没有干净的切点；最近的是%3，--snap --snap-max TIME 可以达到)"},
    {"BorrowSnapHint", "%1 (--snap 会把起点移到 %2)"},
    {"WavNamedMp3", "%1 是 RIFF/WAVE 文件，但其名称以 .mp3 结尾"},
    {"MpegNamedWav", "%1 是普通的 MPEG 音频 (不是 RIFF/WAVE)，但其名称以 .wav 结尾"},
    {"PlayerOtherFile", "播放器中的文件: %1"},
    {"HideLevelStrip", "隐藏电平条 (Ctrl+L)"},
}};

} // namespace

// The id must be below TText::Count: operator[] checks no bounds, and Count is one past the last
// row. The result points to a string literal, valid for the whole run and not to be freed.
const char* TextKey(TText id) {
    return Entries[static_cast<size_t>(id)].Key;
}

// Has the same limit on the id as TextKey. The pattern comes back with its placeholders unfilled.
const char* BuiltInText(TText id) {
    return Entries[static_cast<size_t>(id)].BuiltIn;
}

// Goes over the pattern once, byte by byte. Arguments are appended without being scanned, so a
// file name like "a%2.mp3" comes out as it is. UTF-8 text passes through whole, as no byte of a
// multibyte character equals '%'. For example, "%1: %2" with "a" and "b" gives "a: b".
std::string FormatText(const std::string& pattern, const std::vector<std::string>& args) {
    std::string text;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        // A '%' in last place is kept as a plain character. Testing for it here is what keeps
        // pattern[i + 1] below inside the text.
        if (c != '%' || i + 1 == pattern.size()) {
            text += c;
            continue;
        }
        const char next = pattern[i + 1];
        // The second '%' is skipped so that it can't open a placeholder: "%%1" gives "%1" and not
        // a percent sign followed by the first argument.
        if (next == '%') {
            text += '%';
            ++i;
        } else if (next >= '1' && next <= '9') {
            // One digit is read, so '3' gives index 2, and "%10" is the first argument followed by
            // a 0.
            const size_t index = static_cast<size_t>(next - '1');
            if (index < args.size()) text += args[index];
            // Skips the digit even when there was no argument for it; otherwise the digit would
            // show up in the text.
            ++i;
        } else {
            // Not a placeholder: the '%' stays, and as i isn't moved on, the next round handles
            // the character after it. "5% off" stays "5% off".
            text += c;
        }
    }
    return text;
}

} // namespace mivelo
