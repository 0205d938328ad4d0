// What the session allows while it analyses, measures or writes, asked from
// inside the operation as the window's keys ask it; the tag code page it
// decides from the language and the store; the settings file's code page.
#include "session/EditSession.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/StreamFixtures.h"

namespace mivelo {
namespace {

using Bytes = std::vector<uint8_t>;

// What every query answered at one moment.
struct TAnswers {
    TActivity Activity = TActivity::Idle;
    bool Stop = false, Open = false, Close = false, Save = false, Preview = false, Measure = false,
         Edit = false, Import = false, Options = false, Undo = false;
    bool operator==(const TAnswers&) const = default;
};

TAnswers AnswersOf(TEditSession& s) {
    TAnswers a;
    a.Activity = s.Activity();
    a.Stop = s.CanStop();
    a.Open = s.CanOpen();
    a.Close = s.CanClose();
    a.Save = s.CanSave();
    a.Preview = s.CanPreview();
    a.Measure = s.CanMeasure();
    a.Edit = s.CanEdit();
    a.Import = s.CanImportSettings();
    a.Options = s.CanChangeOptions();
    a.Undo = s.Undo(); // refused while busy; an idle one has a step to take back
    if (a.Undo) s.Redo();
    return a;
}

std::ostream& operator<<(std::ostream& out, const TAnswers& a) {
    return out << "activity " << int(a.Activity) << " stop " << a.Stop << " open " << a.Open
               << " close " << a.Close << " save " << a.Save << " preview " << a.Preview
               << " measure " << a.Measure << " edit " << a.Edit << " import " << a.Import
               << " options " << a.Options << " undo " << a.Undo;
}

// Asks the session the first time the operation moves the progress bar,
// lets the window's messages through or looks for a stop request, as a key that arrives through the
// message pump would.
class TProbingCaller : public TCaller {
public:
    TEditSession* Session = nullptr;
    mutable std::vector<TAnswers> Seen;
    void ProgressBar(int) override { Probe(); }
    void ProcessMessages() override { Probe(); }
    bool StopRequested() const override {
        Probe();
        return false;
    }

private:
    void Probe() const {
        if (Session && Seen.empty()) Seen.push_back(AnswersOf(*Session));
    }
};

struct TActivityCase {
    const char* Name;
    std::function<void(TEditSession&, const std::string& folder)> Operation;
    TAnswers During;
};

const TAnswers Refused{};

TAnswers Stoppable(TActivity a) {
    TAnswers r;
    r.Activity = a;
    r.Stop = true;
    return r;
}

TAnswers Writing() {
    TAnswers r;
    r.Activity = TActivity::Writing;
    return r;
}

class SessionActivity : public ::testing::TestWithParam<TActivityCase> {};

TEST_P(SessionActivity, EveryCommandAsksTheOneState) {
    test::TTempDir dir;
    // Real audio: the measurement decodes it.
    const std::string path =
        dir.Write("a.mp3", test::ReadFileBytes(std::string(MIVELO_TEST_DATA) +
                                               "/silence-tone-silence-lame-64k-mono.mp3"));
    TProbingCaller caller;
    TSettings settings = TEditSession::DefaultSettings();
    settings.CheckBoxCloseAfterSave = false;
    TEditSession session(caller, settings);
    session.Open(path);
    session.SetBeginFrames(10); // a step that undo could take back
    caller.Session = &session;
    GetParam().Operation(session, dir.Path().string());
    ASSERT_EQ(caller.Seen.size(), 1u) << "the operation never moved the progress bar";
    EXPECT_EQ(caller.Seen[0], GetParam().During);
    // Afterwards everything is allowed again (a save ends the history).
    ASSERT_TRUE(session.FileIsOpen());
    TAnswers idle = AnswersOf(session);
    idle.Undo = false;
    EXPECT_EQ(idle, (TAnswers{TActivity::Idle, false, true, true, true, true, true, true, true,
                              true, false}));
}

INSTANTIATE_TEST_SUITE_P(
    Operations, SessionActivity,
    ::testing::Values(
        TActivityCase{"Analysis", [](TEditSession& s, const std::string&) { s.Reanalyse(); },
                      Stoppable(TActivity::Analysing)},
        TActivityCase{"Measurement", [](TEditSession& s, const std::string&) { s.MeasureVolume(); },
                      Stoppable(TActivity::Measuring)},
        TActivityCase{
            "SaveAs",
            [](TEditSession& s, const std::string& folder) { s.SaveAs(folder + "/out.mp3"); },
            Writing()},
        TActivityCase{"SaveInPlace", [](TEditSession& s, const std::string&) { s.Save(); },
                      Writing()}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(SessionActivityIdle, WithoutAFileOnlyOpeningAndTheSettingsAreAllowed) {
    TEditSession session(QuietCaller());
    EXPECT_EQ(AnswersOf(session), (TAnswers{TActivity::Idle, false, true, false, false, false,
                                            false, false, true, true, false}));
}

// ---- the tag code page -------------------------------------------------------

struct TCodePageCase {
    const char* Language;
    const char* Stored;
    TCodePage Expected;
};

TEST(SessionTagCodePage, TheLanguageAndTheStoreDecideItForEveryChange) {
    const TCodePageCase cases[] = {
        {"", "", TCodePage::ChineseSimplified},           {"English", "", TCodePage::Western},
        {"English", "GBK", TCodePage::ChineseSimplified}, {"", "CP1251", TCodePage::Cyrillic},
        {"English", "no such page", TCodePage::Western},
    };
    for (const TCodePageCase& c : cases) {
        SCOPED_TRACE(std::string(c.Language) + " / " + c.Stored);
        TEditSession session(QuietCaller());
        session.SetLanguage(c.Language, c.Stored);
        EXPECT_EQ(session.Settings().TagCodePage, c.Expected);
        // An import or the options dialog hands over settings of another page.
        TSettings other = session.Settings();
        other.TagCodePage = TCodePage::Korean;
        session.SetSettings(other);
        EXPECT_EQ(session.Settings().TagCodePage, c.Expected);
        session.OptionsAccepted(other);
        EXPECT_EQ(session.Settings().TagCodePage, c.Expected);
    }
    // The command line names its page itself and nothing overrides it.
    TSettings given = TEditSession::DefaultSettings();
    given.TagCodePage = TCodePage::Japanese;
    TEditSession cli(QuietCaller(), given);
    cli.SetSettings(given);
    EXPECT_EQ(cli.Settings().TagCodePage, TCodePage::Japanese);
}

// ---- the settings file ------------------------------------------------------

struct TImportCase {
    const char* Name;
    const char* Language; // applied when the file is imported
    std::string Artist;   // the bytes of the value in the file
    const char* Expected;
};

TEST(SessionImport, ASettingsFileIsReadInTheCodePageItsBytesFit) {
    const TImportCase cases[] = {
        {"utf8", "English", "\xE4\xB8\x80\xE4\xBA\x8C\xE4\xB8\x89", "一二三"},
        {"gbk under English", "English", "\xD2\xBB\xB6\xFE\xC8\xFD", "一二三"},
        {"gbk under Chinese", "", "\xD2\xBB\xB6\xFE\xC8\xFD", "一二三"},
        // GBK bytes that are well-formed UTF-8 as well ("ѧϰ").
        {"gbk that is utf8 too", "", "\xD1\xA7\xCF\xB0", "学习"},
        {"gbk that is utf8 too, English", "English", "\xD1\xA7\xCF\xB0", "学习"},
        {"western under English", "English", "Mot\xF6rhead", "Motörhead"},
        {"western under Chinese", "", "Caf\xE9 Noir", "Café Noir"},
        {"utf8 latin under Chinese", "", "Caf\xC3\xA9 Noir", "Café Noir"},
        {"utf8 cyrillic under Chinese", "", "\xD0\x9C\xD0\xB8\xD1\x80", "Мир"},
    };
    for (const TImportCase& c : cases) {
        SCOPED_TRACE(c.Name);
        test::TTempDir dir;
        const std::string text = "[Mivelo]\r\nEditID3Artist=" + c.Artist + "\r\n";
        const std::string path = dir.Write("Mivelo.ini", Bytes(text.begin(), text.end()));
        TEditSession session(QuietCaller());
        session.SetLanguage(c.Language, "");
        session.ImportSettings(path);
        EXPECT_EQ(session.Settings().EditID3Artist, c.Expected);
    }
}

TEST(SessionImport, AMissingFileIsAnErrorAndChangesNothing) {
    test::TTempDir dir;
    TEditSession session(QuietCaller());
    const TSettings before = session.Settings();
    EXPECT_THROW(session.ImportSettings((dir.Path() / "none.ini").string()), TUserError);
    EXPECT_EQ(session.Settings().EditID3Artist, before.EditID3Artist);
}

// The export reads back as it was, whatever the language.
TEST(SessionImport, WhatIsExportedImportsAgain) {
    test::TTempDir dir;
    const std::string path = (dir.Path() / "Mivelo.ini").string();
    for (const char* language : {"", "English"}) {
        TEditSession session(QuietCaller());
        session.SetLanguage(language, "");
        TSettings s = session.Settings();
        s.EditID3Artist = "学习";
        session.SetSettings(s);
        session.ExportSettings(path);
        TEditSession other(QuietCaller());
        other.SetLanguage(language, "");
        other.ImportSettings(path);
        EXPECT_EQ(other.Settings().EditID3Artist, "学习") << language;
        std::filesystem::remove(path);
    }
}

} // namespace
} // namespace mivelo
