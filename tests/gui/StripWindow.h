// The main window as the level strip's and the playback's tests drive it:
// shown, with the strip visible, a sound device that plays nothing, the
// error boxes kept, the warnings dropped, and the file kept open after a
// save.
#pragma once

#include <QString>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "controls/LevelStrip.h"
#include "gui/GuiFixtures.h"
#include "main/FormMain.h"
#include "main/MainCommands.h"
#include "main/PlaybackCommands.h"
#include "settings/IniFile.h"
#include "support/FakeAudioOutput.h"

namespace mivelo::test {

struct TStripWindow {
    // folder: where the window's registry file goes.
    explicit TStripWindow(const QString& folder)
        : registry((folder + "/registry.ini").toStdString()),
          commands(new TMainCommands(form, registry, Settings())) {
        commands->Caller().ShowErrorBox = [this](const std::string& t) { Errors.push_back(t); };
        commands->Caller().ShowWarning = [](const std::string&) {};
        auto device = std::make_unique<TFakeAudioOutput>();
        output = device.get();
        commands->Playback().SetAudioOutput(std::move(device));
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        commands->FormActivate();
        if (!form.LevelStripVisible()) commands->ToggleLevelStrip();
    }
    static TSettings Settings() {
        TSettings s = TEditSession::DefaultSettings();
        s.CheckBoxCloseAfterSave = false;
        return s;
    }
    // Opens a file of tests/data as the Open command does; no error may come.
    void Open(const char* fixture) {
        commands->OpenSelectedFile(QString::fromStdString(FixturePath(fixture)));
        QVERIFY(Errors.empty());
    }
    // Every column of the strip has a level.
    bool AllKnown() const {
        for (const TLevelColumn& c : form.LevelStrip->Columns())
            if (!c.Known) return false;
        return form.LevelStrip->FrameCount() > 0;
    }

    TIniFile registry;
    TFormMain form;
    TMainCommands* commands; // owned by the form
    TFakeAudioOutput* output = nullptr;
    std::vector<std::string> Errors;
};

} // namespace mivelo::test
