// printf on the console: the formatted text leaves on UART1 byte for byte,
// and every byte has been handed on before printf returns (standard output
// is unbuffered), however long the text.
#include <gtest/gtest.h>

#include <string>

#include "board.h"
#include "firmware_libc.h"
#include "sim/board.h"
#include "sim/host_session.h"

namespace {

TEST(Stdout, PrintfHandsEveryByteToTheUartBeforeReturning) {
    sim::Board board;
    sim::host::ScopedBoard attach(board);
    BOARD_Init();
    // Longer than the formatter's buffer, several times over.
    const std::string want = std::string(289, ' ') + "-1234567890|" + std::string(200, '=') + "|0x1f\n";
    int n = vesko_printf("%300lld|%s|%#x\n", -1234567890ll, std::string(200, '=').c_str(), 31u);
    EXPECT_EQ(n, static_cast<int>(want.size()));
    // The hook waits for the transmitter before each byte, so on return all
    // but the last byte have left and the last one is on the line.
    EXPECT_EQ(board.uart1.transmitted().size(), want.size() - 1);
    board.settle();
    std::string sent;
    for (const auto& f : board.uart1.transmitted()) sent += static_cast<char>(f.value);
    EXPECT_EQ(sent, want);
}

TEST(Stdout, PutsAndPutcharWriteTheirBytes) {
    sim::Board board;
    sim::host::ScopedBoard attach(board);
    BOARD_Init();
    EXPECT_EQ(vesko_putchar('['), '[');
    EXPECT_EQ(vesko_putchar(0x1FF), 0xFF);  // the character is the low byte
    EXPECT_GE(vesko_puts("ok"), 0);
    board.settle();
    std::string sent;
    for (const auto& f : board.uart1.transmitted()) sent += static_cast<char>(f.value);
    EXPECT_EQ(sent, std::string("[\xFF" "ok\n"));
}

}  // namespace
