// The desktop program itself, on a display of its own (Xvfb), over a
// settings store that can be neither read nor written (a folder where its
// file belongs): the start tells both on stderr and goes on with the
// defaults, Escape closes the window, the failed store of its position is
// shown in a message box, and the program ends normally once it is closed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "base/Version.h"
#include "support/StreamFixtures.h"

namespace mivelo {
namespace {

#ifdef MIVELO_PROGRAM

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(DesktopStore, AStoreThatCannotBeReadNorWrittenIsToldAndTheProgramGoesOn) {
    if (std::system("command -v Xvfb >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs Xvfb and xdotool (scripts/install-deps installs them)";
    test::TTempDir dir;
    const std::string t = dir.Path().string();
    // Every step is bounded: a window that never comes ends the run, not the test suite.
    // The script is read as shell, one line per step.
    // clang-format off
    const std::string script = R"(
set -u
T=')" + t + R"('
mkdir -p "$T/home" "$T/config/Mivelo.conf" "$T/data" "$T/run"
chmod 700 "$T/run"
# The server picks a free display itself and names it once it listens.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$T/display" >"$T/xvfb.log" 2>&1 &
X=$!
for i in $(seq 200); do [ -s "$T/display" ] && break; sleep 0.05; done
export DISPLAY=:$(cat "$T/display")
# Under the leak checker: what the system's D-Bus library keeps is not ours.
echo 'leak:libdbus-1.so' >"$T/lsan.supp"
env -u DBUS_SESSION_BUS_ADDRESS -u QT_QPA_PLATFORM HOME="$T/home" XDG_CONFIG_HOME="$T/config" \
    XDG_DATA_HOME="$T/data" XDG_RUNTIME_DIR="$T/run" LANG=C.UTF-8 \
    LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$T/lsan.supp" ')" MIVELO_PROGRAM R"(' \
    >"$T/out" 2>"$T/err" &
P=$!
W=$(timeout 30 xdotool search --sync --onlyvisible --name '^Mivelo 2' | head -1)
if [ -n "$W" ]; then
    echo window >"$T/steps"
    xdotool getwindowname "$W" >"$T/title"
    xdotool windowfocus --sync "$W" key Escape
    B=$(timeout 30 xdotool search --sync --onlyvisible --name '^Mivelo$' | head -1)
    if [ -n "$B" ]; then
        echo box >>"$T/steps"
        xdotool windowfocus --sync "$B" key Return
    fi
fi
for i in $(seq 200); do kill -0 $P 2>/dev/null || break; sleep 0.05; done
kill $P 2>/dev/null
wait $P
echo $? >"$T/rc"
kill $X
wait $X 2>/dev/null
exit 0
)";
    // clang-format on
    const std::string path = t + "/run.sh";
    std::ofstream(path) << script;
    ASSERT_EQ(std::system(("sh '" + path + "'").c_str()), 0);
    const std::string err = ReadText(t + "/err");
    EXPECT_EQ(ReadText(t + "/steps"), "window\nbox\n") << err;
    EXPECT_EQ(ReadText(t + "/rc"), "0\n") << err;
    // Read: named by the store's file; written: by the value it kept.
    EXPECT_NE(err.find(t + "/config/Mivelo.conf"), std::string::npos) << err;
    EXPECT_NE(err.find("LocaleMessageCounter"), std::string::npos) << err;
    EXPECT_EQ(err.find("terminate"), std::string::npos) << err;
    // A first start in a locale that is not Chinese: the shipped English
    // file, in the title and in every report of the start.
    EXPECT_EQ(ReadText(t + "/title"),
              std::string("Mivelo ") + MiveloVersion + " - Mivelo team 2007\n");
    EXPECT_TRUE(std::none_of(err.begin(), err.end(), [](char c) {
        const auto lead = static_cast<unsigned char>(c);
        return lead >= 0xE3 && lead <= 0xE9; // CJK lead bytes
    })) << err;
}

#endif

} // namespace
} // namespace mivelo
