// --serial-in - as an interactive console: standard input on a terminal (a
// pseudo-terminal standing in for the user's), the program's line editor
// answering each line before the next one is typed; the console's Ctrl-A
// keys; the terminal's settings restored when the run ends.
#include <gtest/gtest.h>

#include <pty.h>
#include <termios.h>

#include "serial_session.h"

namespace {

using serialtest::readUntil;
using testsupport::Target;

struct Terminal {
    int master = -1, slave = -1;
    Terminal() { ::openpty(&master, &slave, nullptr, nullptr, nullptr); }
    ~Terminal() {
        if (master >= 0) ::close(master);
        if (slave >= 0) ::close(slave);
    }
    void type(const std::string& text) const { ASSERT_EQ(::write(master, text.data(), text.size()), ssize_t(text.size())); }
};

class SerialConsole : public ::testing::TestWithParam<Target> {};

TEST_P(SerialConsole, EachReplyArrivesBeforeTheNextLineIsTyped) {
    auto argv = serialtest::command("Vesko_lineedit", GetParam());
    if (argv.empty()) GTEST_SKIP() << "Vesko_lineedit is not built for this target";
    argv.insert(argv.end(), {"--serial-in", "-"});
    Terminal term;
    ASSERT_GE(term.master, 0);
    serialtest::Session program(argv, term.slave, term.slave);

    // The terminal's own output processing turns the program's line feeds
    // into CR LF, as on the user's screen.
    std::string got = readUntil(term.master, "> ");
    ASSERT_EQ(got, "> ") << program.errText();
    const std::vector<std::string> lines = {"ab", "hello world", "", "x y z"};
    for (const std::string& line : lines) {
        term.type(line + "\r");
        const std::string reply =
            line + "\r\nyou typed: " + line + " (" + std::to_string(line.size()) + " characters)\r\n> ";
        got = readUntil(term.master, reply);
        ASSERT_EQ(got, reply) << "typed '" << line << "'; " << program.errText();
    }
    term.type("\x01x");  // Ctrl-A x
    EXPECT_EQ(program.wait(), 130) << program.errText();
    EXPECT_NE(program.errText().find("stopped by SIGINT"), std::string::npos) << program.errText();
}

TEST_P(SerialConsole, CtrlACtrlASendsOneCtrlAAndTheTerminalIsRestoredAtTheEnd) {
    auto argv = serialtest::command("Vesko_test_answer", GetParam());
    if (argv.empty()) GTEST_SKIP() << "Vesko_test_answer is not built for this target";
    argv.insert(argv.end(), {"--serial-in", "-"});
    Terminal term;
    ASSERT_GE(term.master, 0);
    termios before{};
    ASSERT_EQ(::tcgetattr(term.slave, &before), 0);
    serialtest::Session program(argv, term.slave, term.slave);

    std::string got = readUntil(term.master, "name? ");
    ASSERT_EQ(got, "name? ") << program.errText();
    termios during{};
    ASSERT_EQ(::tcgetattr(term.slave, &during), 0);
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u) << "raw while the program runs";

    term.type("a\x01\x01" "b\r");
    got = readUntil(term.master, "characters)");
    EXPECT_NE(got.find("hello, a\x01" "b (3 characters)"), std::string::npos) << got;
    EXPECT_EQ(program.wait(), 0) << program.errText();
    termios after{};
    ASSERT_EQ(::tcgetattr(term.slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
}

INSTANTIATE_TEST_SUITE_P(Targets, SerialConsole, ::testing::ValuesIn(testsupport::availableTargets()),
                         [](const auto& info) { return testsupport::targetName(info.param); });

}  // namespace
