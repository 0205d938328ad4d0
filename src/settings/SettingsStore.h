// Where settings live: named integers and strings in named sections. The
// registry store of the desktop program and the INI file both implement it.
#pragma once

#include <string>

namespace mivelo {

class TSettingsStore {
public:
    virtual ~TSettingsStore() = default;

    // The stored integer, or def when absent. A value stored as a string
    // converts as a decimal number; when that fails, def.
    virtual int ReadInteger(const std::string& section, const std::string& name, int def) = 0;
    // The stored string, or def when absent.
    virtual std::string ReadString(const std::string& section, const std::string& name,
                                   const std::string& def) = 0;
    // Both create the section when needed and replace the value.
    virtual void WriteInteger(const std::string& section, const std::string& name, int value) = 0;
    virtual void WriteString(const std::string& section, const std::string& name,
                             const std::string& value) = 0;
};

// A decimal 32-bit number with an optional sign and nothing else; false otherwise.
bool ParseDecimal(const std::string& text, int& value);

} // namespace mivelo
