// The desktop's own services that the forms use: opening a web page or an
// e-mail address with the user's default program. Behind an interface so that
// tests can watch what would be opened without starting anything.
#pragma once

#include <QString>
#include <QStringList>

namespace mivelo {

class TDesktopServices {
public:
    virtual ~TDesktopServices() = default;
    // Returns whether the desktop accepted the request.
    virtual bool OpenUrl(const QString& url) = 0;
    // A file of the program's own (a preview) with the user's default program.
    virtual bool OpenFile(const QString& path) = 0;
    // A folder the program wrote into, in the desktop's file manager.
    virtual bool OpenFolder(const QString& path) = 0;
};

// Over QDesktopServices.
class TQtDesktopServices : public TDesktopServices {
public:
    bool OpenUrl(const QString& url) override;
    bool OpenFile(const QString& path) override;
    bool OpenFolder(const QString& path) override;
};

// Records each request and opens nothing.
class TFakeDesktopServices : public TDesktopServices {
public:
    bool OpenUrl(const QString& url) override {
        Opened.append(url);
        return true;
    }
    bool OpenFile(const QString& path) override {
        OpenedFiles.append(path);
        return FilesOpen;
    }
    bool OpenFolder(const QString& path) override {
        OpenedFolders.append(path);
        return true;
    }
    QStringList Opened;
    QStringList OpenedFiles;
    bool FilesOpen = true; // false: no program takes a file
    QStringList OpenedFolders;
};

// The services of the running program.
TDesktopServices& DefaultDesktopServices();

// Web pages and e-mail addresses only. Link targets can come from language
// files, and a file: address or a program path would start whatever it names.
bool IsWebAddress(const QString& target);

} // namespace mivelo
