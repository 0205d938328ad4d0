/*
 * Checks the predicted size, frame counts and labels of a save without writing any file. A made-up
 * file model with round numbers stands in for an analysed file, so each expected size can be added
 * up by hand from frames of 417 bytes, tags, seek frame and WAV header. The tests change the model
 * or the settings step by step and call the estimate again on the same result object, so later
 * checks build on earlier changes.
 */
#include "edit/SizeEstimate.h"

#include <gtest/gtest.h>

#include "settings/SettingsModel.h"
#include "support/FrameBuilder.h"

namespace mivelo {
namespace {

// A model of `frames` CBR frames of 417 bytes after `head` bytes, with
// `gap` bytes of junk after every frame.
TFileModel Model(int32_t frames, uint32_t head = 0, uint32_t gap = 0) {
    TFileModel m;
    m.FirstHeader = test::DecodeFields({});
    m.SilentFrameHeader = m.FirstHeader;
    // Index 3 is 48 kbit/s in MPEG-1 Layer III: 144 × 48000 / 44100 gives the 156 bytes expected
    // of a new seek frame below.
    m.NewVBRHeader = test::DecodeFields({.BitrateIndex = 3});
    // All bits set means that no header bit differs between frames, so the model counts as CBR and
    // gets no new seek frame. The tags test clears four bits to make it VBR.
    m.ConstantBits = 0xFFFFFFFF;
    m.FrameCount = frames;
    // Two entries more than there are full frames: the first holds an incomplete last frame, if
    // any, and the second marks where that one ends. Both start at the end of the audio, so the
    // incomplete frame is empty by default.
    m.Frames.resize(static_cast<size_t>(frames) + 2);
    uint32_t offset = head;
    for (int32_t i = 0; i < frames; ++i) {
        m.Frames[i].Offset = offset;
        m.Frames[i].Size = 417;
        m.Frames[i].SideInfoOffset = 4;
        offset += 417 + gap;
    }
    m.Frames[frames].Offset = offset;
    m.Frames[frames + 1].Offset = offset;
    // Covers only the head, the frames and the gaps. A test that adds trailing tags or a cut-off
    // frame has to raise it itself.
    m.FileSize = offset;
    return m;
}

TEST(SizeEstimate, TrimmedCBRFile) {
    const TFileModel m = Model(1000);
    TSettings s;
    TSizeEstimate e;
    EstimateOutput(e, m, s, 100, 50, 1);
    EXPECT_TRUE(e.Valid);
    EXPECT_EQ(e.OutputFrames, 850);
    EXPECT_EQ(e.TrimmedFrames, 150);
    EXPECT_EQ(e.OutputSize, 850u * 417);
    EXPECT_EQ(e.SavedBytes, 150 * 417);
    EXPECT_EQ(e.SeekFrameSize, 0u);

    s.ComboBoxAddSilenceBeginning = 1; // 0.1 s: 3 frames at 44.1 kHz
    EstimateOutput(e, m, s, 100, 50, 1);
    EXPECT_EQ(e.SilenceFramesBegin, 3);
    EXPECT_EQ(e.OutputFrames, 853);
    EXPECT_EQ(e.OutputSize, 853u * 417);
}

TEST(SizeEstimate, IncompleteLastFrame) {
    TFileModel m = Model(100);
    m.LastFrameIncomplete = true;
    // The cut-off frame sits just past the 100 full ones and is not in FrameCount, so it adds 200
    // bytes to the output but nothing to OutputFrames.
    m.Frames[100].Size = 200;
    m.Frames[101].Offset = m.Frames[100].Offset + 200;
    m.FileSize += 200;
    TSettings s;
    s.CheckBoxRemoveLastFrame = false;
    TSizeEstimate e;
    EstimateOutput(e, m, s, 0, 0, 1);
    EXPECT_EQ(e.KeepIncompleteFrame, 1);
    EXPECT_EQ(e.OutputFrames, 100);
    EXPECT_EQ(e.OutputSize, 100u * 417 + 200);
    // Cutting even one frame from the end drops the incomplete one too, since it lies behind the
    // cut.
    EstimateOutput(e, m, s, 0, 1, 1);
    EXPECT_EQ(e.KeepIncompleteFrame, 0);
    EXPECT_EQ(e.OutputSize, 99u * 417);
    s.CheckBoxRemoveLastFrame = true;
    EstimateOutput(e, m, s, 0, 0, 1);
    EXPECT_EQ(e.OutputSize, 100u * 417);
}

TEST(SizeEstimate, WithoutCleanupTheGapsBetweenKeptFramesCount) {
    const TFileModel m = Model(10, 0, 3);
    TSettings s;
    s.CheckBoxCleanup = false;
    TSizeEstimate e;
    EstimateOutput(e, m, s, 2, 3, 1);
    // Frames 2..6: four gaps between them, none after the last.
    EXPECT_EQ(e.OutputSize, 5u * 417 + 4 * 3);
    s.CheckBoxCleanup = true;
    EstimateOutput(e, m, s, 2, 3, 1);
    EXPECT_EQ(e.OutputSize, 5u * 417);
}

TEST(SizeEstimate, TagsSeekFrameAndWrapper) {
    TFileModel m = Model(300, 100);
    // Equals the head passed to Model, so the tag fills exactly the space before the first frame.
    m.ID3v2.Size = 100;
    m.ID3v1Size = 128;
    m.APETagSize = 50;
    m.Lyrics3Size = 30;
    m.FileSize += 128 + 50 + 30;
    const uint64_t frames = 300u * 417;
    TSettings s;
    TSizeEstimate e;
    EstimateOutput(e, m, s, 0, 0, 1);
    EXPECT_EQ(e.OutputSize, frames + 100 + 128 + 50 + 30);
    EXPECT_EQ(e.ID3v2Length, 100u);
    EstimateOutput(e, m, s, 0, 0, 0); // Ctrl+T
    // The last argument, 0, leaves out both ID3 tags, while the APE and Lyrics3 tags stay.
    EXPECT_EQ(e.OutputSize, frames + 50 + 30);
    EstimateOutput(e, m, s, 0, 0, 1);
    EXPECT_EQ(e.OutputSize, frames + 100 + 128 + 50 + 30);

    s.RadioButtonID3Remove = 0;
    EstimateOutput(e, m, s, 0, 0, 1);
    // Only the 128 bytes of the ID3v1 tag go; the ID3v2 tag stays.
    EXPECT_EQ(e.OutputSize, frames + 100 + 50 + 30);
    s.RadioButtonID3Remove = 2;
    m.ID3v1Size = 0;
    EstimateOutput(e, m, s, 0, 0, 0);
    // The 128 bytes count although the model no longer has an ID3v1 tag, and the ID3v2 tag is left
    // out.
    EXPECT_EQ(e.OutputSize, frames + 128 + 50 + 30);

    // VBR and long enough: a new seek frame; WAV: the header and the ID3v2
    // tag as its id3 chunk (8 bytes of chunk header).
    m.ConstantBits = 0xFF0FFFFF;
    s.RadioButtonID3Remove = 0;
    EstimateOutput(e, m, s, 0, 0, 1);
    EXPECT_EQ(e.SeekFrameSize, 156u);
    EXPECT_EQ(e.OutputSize, frames + 156 + 100 + 50 + 30);
    s.CheckBoxSaveWAV = true;
    EstimateOutput(e, m, s, 0, 0, 1);
    EXPECT_TRUE(e.WAVOutput);
    EXPECT_EQ(e.OutputSize, frames + 156 + 58 + 8 + 100 + 50 + 30);
    // The extra argument overrides the setting, which is still on, so the output is not WAV.
    EstimateOutput(e, m, s, 0, 0, 1, {true, false});
    EXPECT_FALSE(e.WAVOutput);
    // 255 frames are not enough for a new seek frame.
    EstimateOutput(e, m, s, 45, 0, 1);
    EXPECT_EQ(e.SeekFrameSize, 156u) << "the rule looks at the file's frame count";
}

TEST(SizeEstimate, Labels) {
    const TFileModel m = Model(SecondsToFrames(test::DecodeFields({}), 3725));
    TSettings s;
    TSizeEstimate e;
    EstimateOutput(e, m, s, 0, 0, 1);
    EXPECT_EQ(e.LabelTimeRemain, "1h02");
    const int32_t keep = static_cast<int32_t>(SecondsToFrames(m.FirstHeader, 205));
    // Cuts everything but the first 205 s, which must read 3:25.
    EstimateOutput(e, m, s, 0, m.FrameCount - keep, 1);
    EXPECT_EQ(e.LabelTimeRemain, "3:25");

    const TFileModel small = Model(10);
    s.ComboBoxAddSilenceEnd = 1; // 3 frames of 417: 1251 bytes more than the file
    EstimateOutput(e, small, s, 0, 0, 1);
    EXPECT_EQ(e.SavedBytes, -1251);
    EXPECT_EQ(e.LabelSpaceSaved, "-1.2KB");

    // Input that makes no sense resets the labels and Valid, but the sizes and frame counts keep
    // the values of the last good estimate. Callers therefore have to look at Valid first.
    const TSizeEstimate before = e;
    EstimateOutput(e, small, s, -1, 0, 1);
    EXPECT_EQ(e.LabelSpaceSaved, "(0KB)");
    EXPECT_EQ(e.LabelTimeRemain, "(00:00)");
    EXPECT_FALSE(e.Valid);
    EXPECT_EQ(e.OutputSize, before.OutputSize);
    EXPECT_EQ(e.OutputFrames, before.OutputFrames);
    // 6 + 6 is 12 frames, but the file has 10.
    EstimateOutput(e, small, s, 6, 6, 1); // more than the file has
    EXPECT_FALSE(e.Valid);
}

TEST(SizeEstimate, SilenceItemsAgreeWithTheirCaptions) {
    // Items are positions in a list with uneven steps: 0.1 s up to item 10, then wider, up to 150
    // s at item 26. Time can't be worked out from the number by one formula.
    const std::pair<int, const char*> items[] = {
        {0, "0.0 秒"},           {1, "0.1 秒"}, {10, "1.0 秒"},         {11, "1.2 秒"},
        {16, "7.0 秒"},          {17, "10 秒"}, {21, "60 秒 (1 分钟)"}, {24, "105 秒"},
        {25, "120 秒 (2 分钟)"}, {26, "150 秒"}};
    for (const auto& [item, caption] : items) EXPECT_EQ(SilenceItemCaption(item), caption);
    EXPECT_EQ(SilenceItemTenths(24), 1050);
    EXPECT_EQ(SilenceItemTenths(26), 1500);
    // Numbers outside 0 to 26 give no silence instead of reading past the list.
    EXPECT_EQ(SilenceItemTenths(-1), 0);
    EXPECT_EQ(SilenceItemTenths(27), 0);
    const TFrameHeader h = test::DecodeFields({});
    TFileModel m = Model(10);
    TSettings s;
    s.ComboBoxAddSilenceBeginning = 26;
    TSizeEstimate e;
    EstimateOutput(e, m, s, 0, 0, 1);
    // 150 s × 44100 / 1152 is about 5742 frames, far more than the 10 of the file, so the silence
    // is not limited by the file's length.
    EXPECT_EQ(e.SilenceFramesBegin, static_cast<int32_t>(MsToFrames(h, 150000)));
}

} // namespace
} // namespace mivelo
