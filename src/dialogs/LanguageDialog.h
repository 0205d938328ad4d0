// The language dialog: a language picked from a fixed list has its language
// file applied, fetched from the product's web server first when the program
// folder lacks it. The dialog speaks the language applied when it opens.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include <QDialog>

#include "base/MessageTable.h"

class QComboBox;
class QLabel;
class QStatusBar;

namespace mivelo {

class TDownloader;
class TSettingsStore;

// What the dialog asks of the program: applying a file to every form and
// writing the English template (the form walking lives above this layer).
class TLanguageHost {
public:
    virtual ~TLanguageHost() = default;
    // Raises the loading error, with the texts left as they were when the
    // file is missing.
    virtual void LoadLanguageFile(const std::string& path) = 0;
    virtual void WriteEnglishTemplate() = 0;
    virtual std::string CurrentLanguage() const = 0;
    virtual void SetCurrentLanguage(const std::string& name) = 0;
    // The messages of the language shown, in which the dialog's errors are told.
    virtual const TMessageTable& Messages() const = 0;
};

// Language files are short texts; anything longer is not one.
inline constexpr qint64 MaxLanguageFileBytes = 1 << 20;

class TFormLanguage : public QDialog {
    Q_OBJECT
public:
    static constexpr int ClientWidth = 161;
    static constexpr int ClientHeight = 85;

    TFormLanguage(TLanguageHost& host, TSettingsStore& registry, TDownloader& downloader,
                  QWidget* parent = nullptr);

    // Where language files are kept and downloaded to, with a trailing
    // separator; the folder of the files installed with the program, which
    // serve without a download.
    void SetProgramFolder(const std::string& folder) { programFolder_ = folder; }
    void SetInstalledFolder(const std::string& folder) { installedFolder_ = folder; }

    // Base address + "/ini/" + file name.
    std::string LanguageFileAddress(const std::string& fileName) const;

    void FormActivate();
    void FormDeactivate();
    // A language was picked.
    void ComboBoxLanguageChange();

    // The error box; tests put a recorder in its place.
    std::function<void(const std::string&)> ShowErrorBox;

    QLabel* LabelLanguage;
    QComboBox* ComboBoxLanguage;
    QStatusBar* StatusBar;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Downloads address into path; false (nothing left behind) on failure.
    bool DownloadLanguageFile(const std::string& address, const std::string& path);

    TLanguageHost& host_;
    TSettingsStore& registry_;
    TDownloader& downloader_;
    std::string programFolder_;
    std::string installedFolder_;
};

// The web server's base address, kept with the registry values, with a
// trailing slash.
std::string WebSiteBase(TSettingsStore& registry);

inline constexpr int EnglishLanguageId = 9;
inline constexpr int ChineseLanguageId = 4;

// The names in the language list of a system language (a primary language
// identifier of the Windows locale model); none for a language not in it.
std::vector<std::string> LanguagesOfSystem(int systemLanguageId);
// A file of the system's language is installed with the program.
bool ShippedLanguageMatches(int systemLanguageId, const std::string& installedFolder);

// The start-up notice that language files exist: at the sixth start, once
// per user, only when no installed language file is in the user's language
// (systemLanguageId). It speaks the language applied (messages): on a
// system that is not Chinese that is the shipped English file from the first
// start on, unless the user chose another. Returns whether it was shown; on
// Yes, openUrl gets the localization page. A start count that cannot be
// stored goes to reportFailure, told in the same language; the notice does
// not depend on it.
bool ShowLanguageNotice(TSettingsStore& registry, const TMessageTable& messages,
                        int systemLanguageId, const std::string& installedFolder,
                        const std::function<bool(const std::string&)>& askYesNo,
                        const std::function<void(const std::string&)>& openUrl,
                        const std::function<void(const std::string&)>& reportFailure = {});

} // namespace mivelo
