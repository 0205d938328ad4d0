// The settings store of the desktop program: the current user's registry
// under "Software", one subkey per section (HKCU\Software\Mivelo). Elsewhere
// it is the platform's native settings file of the same name (on Linux
// ~/.config/Mivelo.conf).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "settings/SettingsStore.h"

class QSettings;

namespace mivelo {

class TRegistryStore : public TSettingsStore {
public:
    TRegistryStore();
    ~TRegistryStore() override;
    TRegistryStore(const TRegistryStore&) = delete;
    TRegistryStore& operator=(const TRegistryStore&) = delete;

    int ReadInteger(const std::string& section, const std::string& name, int def) override;
    std::string ReadString(const std::string& section, const std::string& name,
                           const std::string& def) override;
    // Integers are 32-bit DWORD values, strings string values. A value that
    // cannot be stored raises an error naming it.
    void WriteInteger(const std::string& section, const std::string& name, int value) override;
    void WriteString(const std::string& section, const std::string& name,
                     const std::string& value) override;
    // The stores found but not read (no access, not a file, damaged), each
    // once: their values read as the defaults.
    std::vector<std::string> ReadFailures() const { return readFailures_; }

private:
    QSettings& Section(const std::string& section);
    void Flush(QSettings& settings, const std::string& section, const std::string& name);

    std::map<std::string, std::unique_ptr<QSettings>> sections_;
    std::vector<std::string> readFailures_;
};

} // namespace mivelo
