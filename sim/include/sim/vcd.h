// Waveforms of a run in Value Change Dump form (GTKWave opens them): UART1's
// TX and RX lines at bit level, SPI2's clock and data out, and the four panel
// lines, all at the board model's times.
#pragma once

#include <optional>
#include <string>

namespace sim {

class Board;

// Has `board` log what the waveforms show (UART1's frames, SPI2's exchanges,
// the pins of ports F and G), from now on; the board logs nothing unasked.
void recordForVcd(Board& board);
// Writes the waveforms of everything `board` has logged so far; on failure a
// one-line reason.
std::optional<std::string> writeVcd(const Board& board, const std::string& path);

}  // namespace sim
