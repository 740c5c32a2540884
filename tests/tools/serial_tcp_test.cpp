// --serial-tcp as nc uses it: a socket client talks to the program's line
// editor, each reply arriving before the next line is sent; what the program
// sent before the client came is waiting for it; a client that leaves lets
// the next one in.
#include <gtest/gtest.h>

#include "loopback_client.h"
#include "serial_session.h"

namespace {

using testsupport::Target;

std::string expectedReply(const std::string& line) {
    return line + "\nyou typed: " + line + " (" + std::to_string(line.size()) + " characters)\n> ";
}

class SerialTcp : public ::testing::TestWithParam<Target> {};

TEST_P(SerialTcp, ClientsTalkToTheProgramOneAfterAnother) {
    auto argv = serialtest::command("Vesko_lineedit", GetParam());
    if (argv.empty()) GTEST_SKIP() << "Vesko_lineedit is not built for this target";
    argv.insert(argv.end(), {"--serial-tcp", "0"});
    serialtest::Session program(argv);
    std::string port = program.waitForError("serial port on 127\\.0\\.0\\.1:(\\d+)");
    ASSERT_FALSE(port.empty()) << program.errText();
    // The prompt is sent long before the first client comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    const std::vector<std::vector<std::string>> clients = {{"first", "second line"}, {"", "again"}};
    bool firstClient = true;
    for (const auto& lines : clients) {
        int fd = testsupport::connectToLoopback(std::stoi(port));
        ASSERT_GE(fd, 0) << program.errText();
        if (firstClient) EXPECT_EQ(serialtest::readUntil(fd, "> "), "> ");
        firstClient = false;
        for (const std::string& line : lines) {
            const std::string typed = line + "\r";
            ASSERT_EQ(::write(fd, typed.data(), typed.size()), ssize_t(typed.size()));
            EXPECT_EQ(serialtest::readUntil(fd, expectedReply(line)), expectedReply(line)) << program.errText();
        }
        ::close(fd);
        EXPECT_FALSE(program.waitForError("client left").empty()) << program.errText();
    }
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait(), 143) << program.errText();
}

TEST(SerialTcpOption, TakesAPortOrANumericAddressAndPort) {
    const auto argv0 = testsupport::hostExecutable("Vesko_part0");
    struct Case {
        const char* value;
        bool accepted;
    } cases[] = {{"0", true}, {"127.0.0.1:0", true}, {"65536", false}, {"localhost:80", false}, {"", false},
                 {"12x", false}};
    for (const Case& c : cases) {
        auto r = testsupport::runCommand({argv0, "--serial-tcp", c.value, "--time-limit", "0.001"});
        EXPECT_EQ(r.status != 2, c.accepted) << c.value << ": " << r.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, SerialTcp, ::testing::ValuesIn(testsupport::availableTargets()),
                         [](const auto& info) { return testsupport::targetName(info.param); });

}  // namespace
