// The options dialog: the user's settings on eight pages. It is created once
// and hidden, not destroyed, between openings, so it keeps its last page.
// Every persisted control is found by the name of its setting in
// SettingTable, so the dialog holds no list of settings of its own.
#pragma once

#include <array>
#include <functional>
#include <string>

#include <QDialog>

#include "base/MessageTable.h"
#include "settings/SettingsModel.h"
#include "tags/TrailingTags.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QTabWidget;

namespace mivelo {

class TRadioGroup;
class TSettingsStore;

class TFormOptions : public QDialog {
    Q_OBJECT
public:
    static constexpr int ClientWidth = 393;
    static constexpr int ClientHeight = 441;

    // With the default settings; registry is where OK saves them.
    explicit TFormOptions(TSettingsStore& registry, QWidget* parent = nullptr);
    // The rest of FormCreate: the settings from the registry store. A
    // failing store raises its error; what was read before it stays.
    void LoadFromRegistry();

    const TSettings& Settings() const { return settings_; }
    // Replaces the settings in memory (the settings import).
    void SetSettings(const TSettings& settings) { settings_ = settings; }

    // FormShow: settings into the controls, with the enabling rules.
    void ShowSettings();
    // ButtonOKClick: controls into the settings, saved to the registry store.
    void StoreControls();
    // ButtonResetDefaultsClick.
    void ResetDefaults();
    // After a change of texts (a language file): the dialog takes the size
    // its contents need, at least the designed one.
    void FitToContents();
    // The lists made of messages (the added silence's durations) in the
    // language of messages; a language file's own items replace them after.
    void ShowMessages(const TMessageTable& messages);
    // The error box of a failing registry store; tests put a recorder in
    // its place.
    std::function<void(const std::string&)> ShowErrorBox;

    // GenreOrder[p]: the genre number at list position p + 1; GenrePosition[g]:
    // the position of genre g in GenreOrder.
    const std::array<int, GenreCount>& GenreOrder() const { return genreOrder_; }
    const std::array<int, GenreCount>& GenrePosition() const { return genrePosition_; }

    QTabWidget* PageControlOptions;
    QPushButton* ButtonResetDefaults;
    QPushButton* ButtonOK;
    QPushButton* ButtonCancel;
    QPushButton* ButtonLanguage;

    // Controls with rules of their own.
    QRadioButton* RadioButtonID3Remove;
    QRadioButton* RadioButtonID3Keep;
    QRadioButton* RadioButtonID3recreate;
    QCheckBox* CheckBoxID3UpdateTrackName;
    QCheckBox* CheckBoxID3UpdateArtistName;
    QCheckBox* CheckBoxID3UpdateAlbumName;
    QCheckBox* CheckBoxID3UpdateAlbumYear;
    QCheckBox* CheckBoxID3UpdateGenre;
    QCheckBox* CheckBoxID3UpdateCommentName;
    QLineEdit* EditID3Track;
    QLineEdit* EditID3Artist;
    QLineEdit* EditID3Album;
    QSpinBox* SpinEditID3Year;
    QComboBox* ComboBoxID3Genre;
    QComboBox* ComboBoxTagCodePage;
    QLineEdit* EditID3Comment;
    TRadioGroup* RadioGroupPreviewMode;
    QCheckBox* CheckBoxStickyPreviewButtons;

    // The enabling rules.
    void RadioButtonID3Click();
    void UpdateCheckBoxClick(QCheckBox* box);
    void RadioGroupPreviewModeClick();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateFilePage();
    void CreateAdvancedPage();
    void CreateSilencePage();
    void CreateSilence2Page();
    void CreateVolumePage();
    void CreatePreviewPage();
    void CreateID3Page();
    void CreateCuePage();
    void BuildGenreList();
    QWidget* ValueControlOf(QCheckBox* box) const;

    TSettingsStore& registry_;
    TSettings settings_;
    TMessageTable messages_; // of the language shown, for the store's errors
    std::array<int, GenreCount> genreOrder_{};
    std::array<int, GenreCount> genrePosition_{};
};

} // namespace mivelo
