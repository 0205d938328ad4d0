/*
 * Keeps three separate stores of user texts: multi-line messages, numbered strings and the texts
 * of base/Texts.h. The constructor fills all of them with the built-in wording, and the setters
 * then replace single entries, so whatever is not replaced stays built-in. Placeholders stay in
 * the stored texts and are filled in a copy on request: TextFor puts in a file name, FormatString
 * successive arguments, and Format leaves the work to FormatText.
 */
#include "base/MessageTable.h"

#include <stdexcept>

namespace mivelo {

namespace {

// In the order of TMessage, whose value is the index; a new message needs its key at the same
// place.
const char* const Keys[MessageCount] = {
    "MessageDlgAmpWarning",          "MessageDlgWarnWhenMissingFH",
    "MessageDlgErrorMissingFH",      "MessageDlgPreviewFailed",
    "MessageDlgAcmStreamOpenFailed", "MessageDlgRemovedBeginning",
    "MessageDlgUpdateWarning",       "MessageDlgSaveWAVWithoutHeaderWarning",
    "MessageDlg_mp3PROwarning",      "MessageDlgStreamChanges",
    "MessageDlgAudioLeftOut",
};

// The position in this list is the index in TMessageString, and the empty entries 5 to 7 hold
// places that have no name there. Neighbouring literals without a comma form one entry, so a lost
// comma would shift all later texts and leave a null pointer at the end, which the constructor
// would then assign to a std::string.
const char* const BuiltInStrings[MessageStringCount] = {
    "- 没有打开文件 -",
    "- 完成 -",
    "- 没有找到标签 -",
    "- 无 -",
    "查找有效的 MPEG 头部失败 - 这不是一个 MP3 文件！",
    "",
    "",
    "",
    "存取文件被拒绝 (只读？)",
    "打开文件失败",
    "分析文件出错 - 可能不是一个 MPEG 音频文件",
    "是",
    "否",
    "损坏",
    "写入文件出错！",
    "无预览。",
    "您想要退出 Mivelo 吗？",
    "已就地保存，不可撤销。",
    "这个 CUE 文件的时间似乎以 CD 帧 (1/75 秒) "
    "计数，而不是百分之一秒，音轨会分割得略早。请在选项的 "
    "Cue 页选择“CD 帧”，或在命令行使用 --cue-frames 75。",
    "这个 CUE 文件的时间似乎以百分之一秒计数，而不是 CD 帧 (1/75 秒)，音轨会分割得偏晚。请在选项的 "
    "Cue 页选择“百分之一秒”，或在命令行使用 --cue-frames 100。",
    "已写入 CUE 文件 %1: %2 个音轨",
    "已写入 %1 个音轨到 %2 (单击打开文件夹)",
    "上次对 \"%s\" 的保存被中断：文件已恢复为保存前的内容。",
    "上次对 \"%s\" 的保存被中断：保存已完成，文件为保存后的内容。",
    "\"%s\" 旁边的保存日志 \"%s\" "
    "不属于您或权限不对：它未被使用，也未被删除；在它被移走之前，此文件不能就地保存。",
    "上次对 \"%s\" 的保存被中断，但其保存日志 \"%s\" 已损坏：文件未被更改，日志已保留。",
    "上次对 \"%s\" 的保存被中断，此后文件已被更改：未写入任何内容，保存日志 \"%s\" 已保留。",
    "\"%s\" 旁边的保存日志 \"%s\" 已经应用过：未再次使用，已保留。",
    "\"%s\" 旁边的保存日志 \"%s\" 属于另一个文件 (已被重命名或替换？)：未使用，已保留。",
    "此文件旁边有上次保存留下的日志 \"%s\" - 请重新打开文件，或在检查后删除该日志",
    "无法完成此文件上次被中断的保存",
    "且已写入的更改无法撤销 - 保存日志 \"%s\" 已保留，下次打开此文件时将撤销这些更改",
    "另一个程序在保存期间更改了此文件 - 保存已撤销",
    "来源文件在复制期间被另一个程序更改 - 未写入输出文件",
    "已处理此文件上次被中断的保存 - 请再次运行此命令以应用新的更改",
    "不是普通文件 (而是设备或管道)",
    "文件太大 (最多 1 MiB)",
    "没有程序能播放预览文件 \"%s\" (请安装一个媒体播放器)",
    "且无法撤销 - 所有更改均已写入，保存日志 \"%s\" 已保留，下次打开此文件时将完成此次保存",
};

// Accepts both kinds of slash: "/music/a.mp3" gives "a.mp3". A path that ends in a slash gives an
// empty name.
std::string BaseName(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The strings are reached with a plain int and an unchecked [], so each access by index comes
// through here first.
void CheckIndex(int index) {
    if (index < 0 || index >= MessageStringCount)
        throw std::logic_error("MessageStrings index out of range");
}

} // namespace

// webSiteBase is joined directly to the page name, so it must end with a slash. The "%s" and "%t"
// in the lines are stored as they stand.
TMessageTable::TMessageTable(const std::string& webSiteBase) {
    using enum TMessage;
    auto set = [this](TMessage m, std::vector<std::string> lines) {
        messages_[static_cast<int>(m)] = std::move(lines);
    };
    set(AmpWarning, {"请坚持使用音量控制。", "逐渐增加音量会引起削波和失真。", "",
                     "更多信息可以在 Mivelo 的问题解答页面中找到。", webSiteBase + "MiveloFAQ.html",
                     "", "此警告信息将只显示一次。"});
    set(WarnWhenMissingFH,
        {"该文件有一处或多处缺少帧头部并且可能已损坏。",
         "在应用任何更改之前，请确认选取了剪裁结果(使用“另存为”)。", "",
         "注意: 如果要禁止此警告，请不要选取选项“当打开缺少帧头部的文件时显示警告”。"});
    set(ErrorMissingFH,
        {"这个文件看起来已经损坏。", "在应用任何更改之前，请确认选取了结果(使用“另存为”)。"});
#ifdef _WIN32
    set(PreviewFailed, {"预览失败 - 播放输出可能繁忙或系统可能缺少 ACM MP3 解码器。",
                        "您想要尝试使用一个外部播放器来代替吗？"});
    set(AcmStreamOpenFailed, {"acmStreamOpen failed", "",
                              "请尝试重新安装 Fraunhofer IIS MPEG Layer-3 音频解码器 ACM 组件"});
#else
    // The system's decoder here is libmpg123.
    set(PreviewFailed, {"预览失败 - 播放输出可能繁忙或系统的 MP3 解码器 (libmpg123) 不可用。",
                        "您想要尝试使用一个外部播放器来代替吗？"});
    set(AcmStreamOpenFailed,
        {"无法打开系统的 MP3 解码器 (libmpg123)", "", "请确认已安装 libmpg123。"});
#endif
    set(RemovedBeginning, {"这个文件看起来已损坏，至少起始位置已损坏。", "",
                           "如果文件已经保存，Mivelo 将在编辑和永久删除时自动跳过起始部分。"});
    set(UpdateWarning, {"文件 '%s' 将要被更新。", "您想要继续吗？", "",
                        "注意: 如果要禁止此警告，请不要选取选项“覆盖文件之前询问”。"});
    set(SaveWAVWithoutHeaderWarning,
        {"如果不选取选项设置“保存为 .WAV 扩展名”，文件 '%s' 将要被保存为没有 WAV 头部的文件。",
         "在可以播放之前必须手动重命名文件 '.WAV' 为 '.MP3' ", "", "您无论如何都要继续吗？"});
    set(Mp3PROWarning,
        {"mp3PRO "
         "文件不完整，所以剪裁起始位置可以防止 mp3PRO 解码器与 mp3PRO "
         "信息同步。文件仍然可以播放，但起始位置的音质可能有一点损失，请确认您已选取结果。",
         "",
         "注意: 如果要禁止此警告，请不要选取选项/静音中的“剪裁 mp3PRO "
         "文件的起始位置时显示警告”。"});
    set(StreamChanges, {"该文件的音频流在中途改变了采样率或比特率。所有帧都将保留:"});
    set(AudioLeftOut, {"该文件有 %t 秒的有效音频帧不属于音频流 (例如不同的层)，保存时将被删除。",
                       "在应用任何更改之前，请确认选取了剪裁结果(使用“另存为”)。"});
    for (int i = 0; i < MessageStringCount; ++i) strings_[i] = BuiltInStrings[i];
    // Copies, so that Set changes this table alone; the what() of a TUserError goes on using
    // BuiltInText.
    for (int i = 0; i < TextCount; ++i) texts_[i] = BuiltInText(static_cast<TText>(i));
}

// at() throws std::out_of_range for an id outside the table.
const std::string& TMessageTable::Get(TText id) const {
    return texts_.at(static_cast<size_t>(id));
}

void TMessageTable::Set(TText id, std::string text) {
    texts_.at(static_cast<size_t>(id)) = std::move(text);
}

std::string TMessageTable::Format(TText id, const std::vector<std::string>& args) const {
    return FormatText(Get(id), args);
}

const char* TMessageTable::Key(TMessage m) {
    return Keys[static_cast<int>(m)];
}

const std::vector<std::string>& TMessageTable::Lines(TMessage m) const {
    return messages_[static_cast<int>(m)];
}

void TMessageTable::SetLines(TMessage m, std::vector<std::string> lines) {
    messages_[static_cast<int>(m)] = std::move(lines);
}

// The last line gets its CR LF too, so text can be appended as a new line. An empty entry becomes
// a blank line, and a message without lines gives an empty text.
std::string TMessageTable::Text(TMessage m) const {
    std::string text;
    for (const auto& line : Lines(m)) text += line + "\r\n";
    return text;
}

std::string TMessageTable::TextFor(TMessage m, const std::string& path) const {
    std::string text = Text(m);
    const std::string name = BaseName(path);
    // The search goes on behind the inserted name. A file called "a%s.mp3" would otherwise be
    // found again inside its own replacement, and the loop would not end.
    for (size_t at = text.find("%s"); at != std::string::npos;
         at = text.find("%s", at + name.size()))
        text.replace(at, 2, name);
    return text;
}

// The reference is to the stored string, so a later SetString of the same index changes what it
// shows.
const std::string& TMessageTable::String(int index) const {
    CheckIndex(index);
    return strings_[index];
}

// Takes the arguments strictly in order: the first goes to the first "%s", the second to the next.
// Surplus arguments are dropped, and placeholders without an argument stay visible. Entries
// written with "%1" and "%2" are not filled here.
std::string TMessageTable::FormatString(int index, const std::vector<std::string>& args) const {
    std::string text = String(index);
    size_t at = 0;
    for (const std::string& arg : args) {
        at = text.find("%s", at);
        if (at == std::string::npos) break;
        text.replace(at, 2, arg);
        // Skips the inserted argument, so that a "%s" in a file name does not take the next
        // argument.
        at += arg.size();
    }
    return text;
}

void TMessageTable::SetString(int index, std::string text) {
    CheckIndex(index);
    strings_[index] = std::move(text);
}

} // namespace mivelo
