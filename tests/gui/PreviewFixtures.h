// The real main window for the preview and player-link tests: its message
// boxes replaced by recorders, the desktop by a fake, and the sound device
// and the player link by fakes unless a test brings its own.
#pragma once

#include <QFile>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "gui/GuiFixtures.h"
#include "main/FormMain.h"
#include "main/MainCommands.h"
#include "main/PreviewCommands.h"
#include "platform/DesktopServices.h"
#include "platform/PlayerLinkBus.h"
#include "settings/IniFile.h"
#include "support/FakeAudioOutput.h"
#include "support/FakePlayerLink.h"

namespace mivelo::test {

// Constructing it leaves the main window shown and activated, with the message callbacks, sound
// device, player link, desktop and preview path all set before FormActivate runs. Tests then drive
// the window through commands and look at the message lists, Device, FakeLink and Desktop. The
// callbacks hold this object's address, so it has to stay where it was built. The functions after
// it write MP3 files into a test's folder for the window to open.
struct TPreviewWindow {
    enum TDevice { FakeDevice, RealDevice };

    explicit TPreviewWindow(const QString& folder,
                            const TSettings& settings = TEditSession::DefaultSettings(),
                            TDevice device = FakeDevice, std::unique_ptr<TPlayerLink> link = {})
        : registry((folder + "/registry.ini").toStdString()),
          commands(new TMainCommands(form, registry, settings)) {
        TGuiCaller& caller = commands->Caller();
        caller.ShowWarning = [this](const std::string& t) { Warnings.push_back(t); };
        caller.ShowInformation = [this](const std::string& t) { Informations.push_back(t); };
        caller.ShowErrorBox = [this](const std::string& t) { Errors.push_back(t); };
        // Answer is read when the question comes, so a test can change it just before the step
        // that asks.
        caller.AskYesNo = [this](const std::string& t) {
            Questions.push_back(t);
            return Answer;
        };
        TPreviewCommands& preview = commands->Preview();
        if (device == FakeDevice) {
            auto output = std::make_unique<TFakeAudioOutput>();
            // Taken before the move, which leaves output null.
            Device = output.get();
            preview.SetAudioOutput(std::move(output));
        }
        // With a link passed in, FakeLink stays null.
        if (!link) {
            auto fake = std::make_unique<TFakePlayerLink>();
            FakeLink = fake.get();
            link = std::move(fake);
        }
        preview.SetPlayerLink(std::move(link));
        commands->SetDesktopServices(&Desktop);
        commands->SetPreviewPath((folder + "/Mivelo.preview.mp3").toStdString());
        form.show();
        commands->FormActivate();
    }
    // Needs the fake device, as Device is null otherwise. The division drops an incomplete frame:
    // 2880 samples count as 2.
    size_t PlayedFrames(size_t k) const { return Device->Played.at(k).Samples.size() / 1152; }

    // registry and form stand above commands because its initialiser uses both.
    TIniFile registry;
    TFormMain form;
    TMainCommands* commands;
    TFakeAudioOutput* Device = nullptr; // null with the real device
    TFakePlayerLink* FakeLink = nullptr;
    TFakeDesktopServices Desktop;
    std::vector<std::string> Warnings, Informations, Errors, Questions;
    bool Answer = true;
};

// A fixture copied to folder/name, writable.
inline QString CopyFixture(const std::string& fixture, const QString& folder, const QString& name) {
    const QString target = folder + "/" + name;
    // QFile::copy refuses to overwrite, so a copy left by an earlier call has to go first.
    QFile::remove(target);
    QFile::copy(QString::fromStdString(FixturePath(fixture)), target);
    // The copy takes over the fixture's permissions, which may be read-only.
    QFile(target).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    return target;
}

// 5000 copies of one frame of the tone: 44.1 kHz Layer III, 2:10.
inline QString WriteLongSong(const QString& folder) {
    const TFileModel m = OpenFixture("tone-1k-m9db-44k-mono.mp3");
    QFile source(QString::fromStdString(m.Path));
    source.open(QIODevice::ReadOnly);
    // Offset and Size come from analysing this same file, so the slice is exactly one frame.
    const QByteArray frame = source.readAll().mid(m.Frames[10].Offset, m.Frames[10].Size);
    const QString path = folder + "/long.mp3";
    QFile out(path);
    out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    // At 1152 samples a frame, 5000 frames last 5000 * 1152 / 44100 = 130.6 seconds.
    for (int k = 0; k < 5000; ++k) out.write(frame);
    return path;
}

} // namespace mivelo::test
