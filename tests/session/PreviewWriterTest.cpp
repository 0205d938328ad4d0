/*
 * Checks what a preview plays, and through which player. The fixture joins a session, a fake audio
 * device and a TPreview; a range of frames goes to PlayPreview, which either hands decoded samples
 * to the device or writes a file and passes its path to OpenExternal. The tests then look at the
 * device's clips, the image in memory, the files in the temporary folder and the questions put to
 * the caller. RadioGroupPreviewMode chooses the way: true is the internal player, false the
 * external one.
 */
#include "session/PreviewWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "support/FakeAudioOutput.h"
#include "support/RecordingCaller.h"
#include "support/StreamFixtures.h"
#include "tags/RiffWave.h"

namespace mivelo {
namespace {

using test::TRecordingCaller;

// The level is the mean square in decibels against a sample value of 1, not against full scale, so
// only the difference of two levels is of use. The samples must be neither empty nor all zero: the
// first gives no number, the second minus infinity.
double RmsDb(const std::vector<int16_t>& samples) {
    double sum = 0;
    for (const int16_t s : samples) sum += double(s) * s;
    return 10 * std::log10(sum / double(samples.size()));
}

class PreviewSession : public ::testing::Test {
protected:
    test::TTempDir dir;
    TRecordingCaller caller;
    TFakeAudioOutput device;
    TEditSession session{caller, TEditSession::DefaultSettings()};
    // Built from the three members above, so it must be declared after them. It is then also
    // destroyed first, while they still exist.
    TPreview preview{session, caller, device};
    std::vector<std::string> opened;

    void SetUp() override {
        preview.SetPreviewPath(PreviewPathIn(dir.Path().string()));
        // Records the path instead of starting a program, so a test can tell that the external way
        // was taken and with which file.
        preview.OpenExternal = [this](const std::string& path) { opened.push_back(path); };
    }
    void OpenFixture(const std::string& name) {
        // The copy lies in the temporary folder beside the preview files; a test that counts the
        // folder's entries has to allow for it.
        const std::string path = dir.Write(name, test::ReadFileBytes(MIVELO_TEST_DATA "/" + name));
        session.Open(path);
    }
    void OpenStream(std::vector<uint8_t> bytes) { session.Open(dir.Write("song.mp3", bytes)); }
    std::string FileName(const std::string& path) {
        return std::filesystem::path(path).filename().string();
    }
};

TEST_F(PreviewSession, TheInternalPlayerPlaysExactlyTheFramesTheWriterWrote) {
    OpenFixture("tone-1k-m9db-44k-mono.mp3");
    const TFileModel& m = session.Model();
    ASSERT_GE(m.FrameCount, 59);
    // The first two values are the start frame and the count: frames 20 to 58, about one second.
    const TPreviewRange range{20, 39, 0, 0, 0, 0, true};
    ASSERT_TRUE(preview.PlayPreview(range, false));
    ASSERT_EQ(device.Played.size(), 1u);
    // One frame of 1152 samples for each frame, mono at the file's rate.
    EXPECT_EQ(device.Played[0].Format.SampleRate, 44100u);
    EXPECT_EQ(device.Played[0].Format.Channels, 1u);
    EXPECT_EQ(device.Played[0].Samples.size(), 39u * 1152);

    // The image: its RIFF/WAVE header, then the source's frames unchanged.
    const auto image = preview.Image();
    const auto source = test::ReadFileBytes(m.Path);
    const uint32_t data = FindRIFFData(image.data(), static_cast<uint32_t>(image.size()));
    ASSERT_EQ(data, RIFFHeaderLength);
    // Frame 59 is the first one behind the range, so its offset is where the range's bytes end.
    const uint32_t from = m.Frames[20].Offset;
    const uint32_t to = m.Frames[59].Offset;
    ASSERT_EQ(image.size() - data, to - from);
    EXPECT_TRUE(std::equal(image.begin() + data, image.end(), source.begin() + from));
    EXPECT_TRUE(opened.empty());
}

TEST_F(PreviewSession, TheAmplificationIsHeard) {
    OpenFixture("tone-1k-m9db-44k-mono.mp3");
    const TPreviewRange range{20, 39, 0, 0, 0, 0, true};
    ASSERT_TRUE(preview.PlayPreview(range, false));
    // Changed between two previews of the same range, so the clips differ in nothing but the gain,
    // and their levels can be compared.
    session.SetAmplification(2);
    ASSERT_TRUE(preview.PlayPreview(range, false));
    ASSERT_EQ(device.Played.size(), 2u);
    // Two gain steps: 3 dB.
    EXPECT_NEAR(RmsDb(device.Played[1].Samples) - RmsDb(device.Played[0].Samples), 3.0, 0.5);
    // The first preview was stopped by the second.
    EXPECT_EQ(preview.Player().PendingBuffers(), 2u);
}

TEST_F(PreviewSession, NothingToPlayIsSaid) {
    OpenFixture("tone-1k-m9db-44k-mono.mp3");
    // A count of zero with no added silence leaves nothing to play. The caller gets the message,
    // and the device is not given an empty clip.
    EXPECT_FALSE(preview.PlayPreview({0, 0, 0, 0, 0, 0, true}, false));
    ASSERT_EQ(caller.Informations.size(), 1u);
    EXPECT_EQ(caller.Informations[0], "无预览。");
    EXPECT_TRUE(device.Played.empty());
}

// The internal player decodes Layer II as it does Layer III: no question,
// no external player; the external one gets the same frames when chosen.
TEST_F(PreviewSession, ALayer2FilePlaysInsideAndOutside) {
    OpenFixture("layer2_crc_44k_joint_mixed.mp2");
    const TFrameHeader& h = session.Model().FirstHeader;
    ASSERT_EQ(h.Layer, Layer2);
    EXPECT_TRUE(preview.PlayPreview({0, 10, 0, 0, 0, 0, true}, false));
    EXPECT_TRUE(caller.Questions.empty());
    EXPECT_TRUE(opened.empty());
    ASSERT_EQ(device.Played.size(), 1u);
    EXPECT_EQ(device.Played[0].Format.SampleRate, h.SampleRate);
    EXPECT_EQ(device.Played[0].Format.Channels, 2u);
    // 1152 samples a frame in each channel.
    EXPECT_EQ(device.Played[0].Samples.size(), 10u * 1152 * 2);
    // Ctrl's eight steps louder are Layer III's alone: the frames are played as they are.
    EXPECT_TRUE(preview.PlayPreview({0, 10, 0, 0, 0, 0, true}, true));
    ASSERT_EQ(device.Played.size(), 2u);
    EXPECT_EQ(device.Played[1].Samples, device.Played[0].Samples);

    TSettings external = session.Settings();
    // Switches to the external player. The device's clip count must stay at 2 from here on.
    external.RadioGroupPreviewMode = false;
    session.SetSettings(external);
    // External previews never keep the button down.
    EXPECT_FALSE(preview.PlayPreview({0, 10, 0, 0, 0, 0, true}, false));
    EXPECT_FALSE(preview.PlayPreview({0, 10, 0, 0, 0, 0, true}, false));
    ASSERT_EQ(opened.size(), 2u);
    // Two in a row never write the same file.
    EXPECT_EQ(FileName(opened[0]), "Mivelo.preview.mp3");
    EXPECT_EQ(FileName(opened[1]), "Mivelo.preview.alt.mp3");
    EXPECT_EQ(device.Played.size(), 2u);
    EXPECT_TRUE(caller.Questions.empty());
    // The file holds the frames of the preview: a playable stream.
    EXPECT_GT(std::filesystem::file_size(opened[0]), 10u * 100);

    TSettings s = session.Settings();
    // With this setting and a range whose last value is false, the preview goes to a file name of
    // its own, the third one in the folder.
    s.RadioGroupPreviewPlaysWhat = true;
    session.SetSettings(s);
    preview.PlayPreview({0, 10, 0, 0, 0, 0, false}, false);
    EXPECT_EQ(FileName(opened[2]), "Mivelo.preview.trim.mp3");
    preview.DeletePreviewFiles();
    // The one entry left is the source file that OpenFixture copied here; the three preview files
    // are gone.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST_F(PreviewSession, ADeviceThatCannotPlayOffersTheExternalPlayer) {
    OpenFixture("tone-1k-m9db-44k-mono.mp3");
    // Stays set for the whole test, so both previews fail on the device and only the answer to the
    // question differs.
    device.Refuse = true;
    caller.Answer = false;
    EXPECT_FALSE(preview.PlayPreview({0, 10, 0, 0, 0, 0, true}, false));
    EXPECT_EQ(caller.Questions, std::vector{TQuestion::PreviewFailed});
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(session.Settings().RadioGroupPreviewMode);
    // A yes does two things: it opens this preview outside and changes the setting, so later
    // previews go to the external player at once. PlayPreview still returns false, as no internal
    // playback has begun.
    caller.Answer = true;
    EXPECT_FALSE(preview.PlayPreview({0, 10, 0, 0, 0, 0, true}, false));
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_FALSE(session.Settings().RadioGroupPreviewMode);
}

TEST_F(PreviewSession, AnExternalPreviewThatCannotBeWrittenSaysSo) {
    OpenFixture("tone-1k-m9db-44k-mono.mp3");
    TSettings s = session.Settings();
    s.RadioGroupPreviewMode = false;
    session.SetSettings(s);
    // The folder "missing" does not exist, so the file cannot be created. The error must come
    // before OpenExternal is called, or a player would be started on a file that is not there.
    preview.SetPreviewPath((dir.Path() / "missing" / "Mivelo.preview.mp3").string());
    try {
        preview.PlayPreview({0, 10, 0, 0, 0, 0, true}, false);
        FAIL() << "no error";
    } catch (const TUserError& e) {
        EXPECT_TRUE(std::string(e.what()).ends_with(" - 预览失败。")) << e.what();
    }
    EXPECT_TRUE(opened.empty());
}

TEST_F(PreviewSession, APreviewLargerThanTheImageIsShortened) {
    // 320 kbit/s: 1044 bytes a frame; 10 seconds (383 frames) fit, long
    // added silence does not.
    test::THeaderFields loud;
    // Index 14 is 320 kbit/s for MPEG-1 Layer III: 144 * 320000 / 44100 gives 1044 bytes, cut
    // down, for a frame without padding.
    loud.BitrateIndex = 14;
    OpenStream(test::LoudStream(1200, loud));
    const uint32_t silent = session.Model().SilentFrameHeader.FrameSize;
    // The bounds below multiply by this size; with 0, one more silent frame would not make the
    // preview larger.
    ASSERT_GT(silent, 0u);

    const TPreviewRange begin{100, 383, 2000, 0, 0, 0, true};
    // The frames take 383 * 1044 = 399852 bytes and are kept whole; the silence gets what is left
    // of the room. The two bounds pin the exact count: the silence chosen fits, and one silent
    // frame more would not.
    const TPreviewRange fitted = preview.FitToImage(begin, 0);
    EXPECT_EQ(fitted.Start, 100);
    EXPECT_EQ(fitted.Count, 383);
    EXPECT_LT(fitted.SilenceBefore, 2000);
    const uint64_t frames = 383u * 1044;
    EXPECT_LE(frames + uint64_t(fitted.SilenceBefore) * silent, PreviewImageRoom);
    EXPECT_GT(frames + uint64_t(fitted.SilenceBefore + 1) * silent, PreviewImageRoom);
    ASSERT_TRUE(preview.PlayPreview(begin, false));
    // The room counts the audio alone; the RIFF header comes on top of it.
    EXPECT_LE(preview.Image().size(), RIFFHeaderLength + PreviewImageRoom);
    EXPECT_EQ(device.Played.back().Samples.size(), size_t(383 + fitted.SilenceBefore) * 1152 * 2);

    // Frames alone too many: the end point stays, the start gives way.
    const TPreviewRange end{0, 1000, 0, 50, 0, 0, false};
    const TPreviewRange cut = preview.FitToImage(end, 0);
    EXPECT_EQ(cut.SilenceAfter, 0);
    EXPECT_EQ(cut.Start + cut.Count, 1000);
    EXPECT_EQ(cut.Count, int32_t(PreviewImageRoom / 1044));
}

} // namespace
} // namespace mivelo
