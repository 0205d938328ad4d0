// The main window: the one open file, its information, the trim range and
// the volume controls. This form holds the controls and switches them
// between the no-file and the file-open state; the editing rules behind them
// are wired from outside.
#pragma once

#include <QLabel>
#include <QMainWindow>

class QAction;
class QCheckBox;
class QDragEnterEvent;
class QDropEvent;
class QGroupBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class QToolButton;

namespace mivelo {

class TFormAdvancedInfo;
class TLevelStrip;
class TTimeSpin;
struct TFileInfo;

// One of the fade-shape pictures: four bands, top to bottom no fade, fast,
// medium and gradual. The black one reports where it was pressed.
class TFadeImage : public QLabel {
    Q_OBJECT
public:
    static constexpr int ImageWidth = 19;
    static constexpr int ImageHeight = 43;
    static constexpr int BandHeight = 11;

    TFadeImage(QWidget* parent, bool fadeOut, const QColor& color);

signals:
    void MouseDownAt(int y);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

// A label that reports a click.
class TClickLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
signals:
    void Clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

class TFormMain : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int ClientWidth = 372;
    static constexpr int ClientHeight = 361;
    static constexpr int ProgressRange = 62;
    // The level strip lies below the trim group; shown, it pushes the groups
    // below it down and the window grows by as much.
    static constexpr int StripTop = 228;
    static constexpr int StripShift = 48;

    explicit TFormMain(QWidget* parent = nullptr);

    // The widget side of switching between no file and an open file:
    // enabling by tag, the menu, the fade pictures, the volume panels' font,
    // and with no file the emptied information fields.
    void SetFileControlsState(bool open, bool layer3);
    bool FileIsOpen() const { return fileIsOpen_; }

    // The analysis texts, here and in the advanced dialog when one is attached.
    void ShowFileInfo(const TFileInfo& info);
    // The file name without its folder.
    void ShowFileName(const QString& path);
    void SetAdvancedInfoForm(TFormAdvancedInfo* form) { advancedInfo_ = form; }
    // The text of the file-name field until the first file is opened; shown
    // at once while it is there (a language applied at start).
    void SetNoFileOpenText(const QString& text);
    // Where the track bar's handle stands at position p, in the group's coordinates.
    int AmplificationX(int position) const;
    // Shown, the strip takes the room of a window enlarged beyond its
    // designed size: the controls above it keep their places, those below
    // it keep theirs from the bottom edge, every control keeps its size.
    void SetLevelStripVisible(bool visible);
    // The smallest client area: the designed one, with the strip when shown.
    QSize DesignedClientSize() const;
    // The window's size from its client area, menu bar and status line.
    void FitWindow();
    // The height of the menu bar, 0 when it has no items.
    int MenuBarHeight() const;
    // The last save's proof: its line, and the report a click shows.
    void ShowSaveProof(const QString& summary, const QString& report, bool lossless);
    // Empty: no warning, the proof line again. Not a warning: a note in its
    // place, in the text's own colour.
    void ShowBorrowWarning(const QString& text, bool warning = true);
    // A line of what a command wrote, in the proof's place; clickable: the
    // line offers a click (SaveProofClicked) that opens what it names.
    void ShowStatusLine(const QString& text, bool clickable);
    bool LevelStripVisible() const { return levelStripShown_; }

    // Menu
    QAction* MenuOpen;
    QAction* MenuSave;
    QAction* MenuSaveAs;
    QAction* MenuClose;
    QAction* MenuOptions;
    QAction* MenuAbout;
    QAction* MenuExit;

    // Information
    QGroupBox* GroupBoxInfo;
    QLineEdit* EditName;
    QLineEdit* EditType;
    QLineEdit* EditLength;
    QLineEdit* EditID3;
    QLineEdit* EditCRC;
    QLineEdit* EditBitrate;
    QLineEdit* EditEnding;
    QPushButton* ButtonAdvancedInfo;

    // Trim range
    QGroupBox* GroupBoxTrim;
    QTabWidget* PageControlTrim;
    QWidget* TabSheetTime;
    TTimeSpin* TimeSpinBeginS;
    TTimeSpin* TimeSpinEndS;
    QWidget* TabSheetFrame;
    QSpinBox* SpinEditBeginF;
    QSpinBox* SpinEditEndF;
    QLabel* LabelBeginTime;
    QLabel* LabelEndTime;
    QToolButton* BitBtnWinAmpGetTrimBegin;
    QToolButton* BitBtnWinAmpGetTrimEnd;
    QToolButton* BitBtnTestBegin;
    QToolButton* BitBtnTestEnd;
    QPushButton* ButtonTrimSilence;
    QLabel* LabelSpaceSaved;
    QLabel* LabelTimeRemain;
    QCheckBox* CheckBoxCleanStart;

    // Volume
    QGroupBox* GroupBoxVolume;
    QSlider* TrackBarAmplification;
    QLabel* Label_12dB;
    QLabel* Label_6dB;
    QLabel* Label0dB;
    QLabel* Label6dB;
    QLabel* Label12dB;
    QLabel* PanelVolume;
    QLabel* PanelVolumeMax;
    QLabel* PanelVolumeNormalization;
    QPushButton* ButtonAutoVolume;

    // Fades
    QGroupBox* GroupBoxFadeIn;
    QSlider* TrackBarFadeIn;
    TFadeImage* ImageFadeIn;
    TFadeImage* ImageFadeInBlack;
    QGroupBox* GroupBoxFadeOut;
    QSlider* TrackBarFadeOut;
    TFadeImage* ImageFadeOut;
    TFadeImage* ImageFadeOutBlack;

    QProgressBar* ProgressBar;
    TLevelStrip* LevelStrip = nullptr;
    TClickLabel* LabelSaveProof;
    TClickLabel* LabelBorrowWarning;

signals:
    // A local file dropped on the window.
    void FileDropped(const QString& path);
    void SaveProofClicked();
    void BorrowWarningClicked();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void CreateMenu();
    void CreateInfoGroup(QWidget* client);
    void CreateTrimGroup(QWidget* client);
    void CreateVolumeGroup(QWidget* client);
    QGroupBox* CreateFadeGroup(QWidget* client, bool fadeOut, int left);
    void SetVolumePanelsColor(const QColor& color);
    // Places the strip and the controls below it for the client's size.
    void LayOutStrip();

    bool fileIsOpen_ = false;
    bool fileShown_ = false; // a file's name has been shown since the start
    bool levelStripShown_ = false;
    QString noFileOpenText_;
    TFormAdvancedInfo* advancedInfo_ = nullptr;
};

} // namespace mivelo
