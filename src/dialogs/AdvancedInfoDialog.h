// The detailed analysis of the last analysed file, on five pages: frames,
// header inconsistencies, the two tags and the missing frame headers.
#pragma once

#include <array>

#include <QDialog>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;

namespace mivelo {

struct TFileInfo;
struct TTagTexts;

class TFormAdvancedInfo : public QDialog {
    Q_OBJECT
public:
    static constexpr int ClientWidth = 380;
    static constexpr int ClientHeight = 300;

    explicit TFormAdvancedInfo(QWidget* parent = nullptr);

    // Shows the analysis; called whenever the main window shows a file.
    void ShowFileInfo(const TFileInfo& info);

    // The six read-only edits of one tag page, in display order.
    struct TTagEdits {
        QLineEdit* Title;
        QLineEdit* Artist;
        QLineEdit* Album;
        QLineEdit* Year;
        QLineEdit* Genre;
        QLineEdit* Comment;
    };

    QPushButton* ButtonOk;
    QTabWidget* PageControlInfo;
    QWidget* TabSheetFrames;
    QLabel* LabelNumberAverageBitrate;
    QLabel* LabelNumberFH;
    QLabel* LabelMemoryUsage;
    QLabel* LabelNumberMissingFH;
    QLabel* LabelFirstFrameInvalid;
    QLabel* LabelFirstFrameMissing;
    QLabel* LabelLastFrameIncomplete;
    QLabel* LabelWAVembedded;
    QWidget* TabSheetMisc;
    QLabel* LabelErrors1;
    QLabel* LabelErrors2;
    QListWidget* ListBoxInconsistent;
    QWidget* TabSheetID3v1;
    TTagEdits ID3v1;
    QWidget* TabSheetID3v2;
    TTagEdits ID3v2;
    QWidget* TabSheetMissingFH;
    QLabel* LabelMissingFH;
    QListWidget* ListBoxMissingFH;

private:
    QWidget* MakeTagPage(const char* pageName, const char* suffix, TTagEdits& edits);
    static void ShowTag(const TTagEdits& edits, const TTagTexts& tag);
};

} // namespace mivelo
