// The about box: product title and credit, a description and a disclaimer,
// and the links to the home page and the e-mail address.
#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace mivelo {

class TUrlLabel;

class TFormAbout : public QDialog {
    Q_OBJECT
public:
    static constexpr int ClientWidth = 353;
    static constexpr int ClientHeight = 269;

    explicit TFormAbout(QWidget* parent = nullptr);

    // Shows "name version" as the title and puts it into the e-mail subject.
    void SetProduct(const QString& name, const QString& version);
    void SetHomePage(const QString& url);
    // A mailto: address ending in "?subject=", to which the product is appended.
    void SetEMail(const QString& mailto);

    QLabel* PanelTitle;
    QLabel* LabelSoftType;
    QPushButton* ButtonOK;
    QTabWidget* PageControl;
    QWidget* TabSheetDescription;
    QPlainTextEdit* MemoDescription;
    QWidget* TabSheetDisclaimer;
    QPlainTextEdit* MemoDisclaimer;
    // The main window's keys.
    QWidget* TabSheetKeys;
    QPlainTextEdit* MemoKeys;
    QLabel* LabelMainURL;
    QLabel* LabelEMail;
    TUrlLabel* UrlLabelMainURL;
    TUrlLabel* Url_email;
};

} // namespace mivelo
