/*
 * Wraps a piece of MIPS assembly in start-up code, builds an ELF file from it with the llvm tools
 * and runs it on a newly built simulated board. assemble() gives a path, or an empty one after a
 * failure; loadImage() builds board and machine either way and sets `loaded` only once the image
 * is in the memories. Without that flag runLoaded() does nothing. codeWords() and lineLog() turn
 * an image or a finished run into plain data that tests can compare.
 */
#include "asm_program.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "iss/image.h"
#include "program_runner.h"

namespace isstest {

namespace {

// noreorder leaves delay slots to the source, hence the nop written after each jump; noat frees $1
// for the jump to main. The ax flags make .boot an allocated, executable section, so that it is
// loaded.
const char* const kPrologue = R"(
    .set noreorder
    .set noat
    .section .boot, "ax"
    .globl _start
_start:
)";

// Boot flash to program flash: a register jump (jal cannot cross 256 MB).
const char* const kToMain = R"(
    lui $1, %hi(main)
    addiu $1, $1, %lo(main)
    jr $1
    nop
)";

const char* const kEpilogue = R"(
halt_here:
    b halt_here
    nop
)";

// Lands at offset 0x380 of .boot, which is linked at 0xBFC00000. It changes only $26 and $27, so
// the other registers still hold what the program left.
const char* const kHandler = R"(
    .org 0x380
    lui $26, 0xA000
    mfc0 $27, $13
    sw $27, 0x10($26)
    mfc0 $27, $14
    sw $27, 0x14($26)
    mfc0 $27, $8
    sw $27, 0x18($26)
    lw $27, 0x1C($26)
    addiu $27, $27, 1
    sw $27, 0x1C($26)
handler_halt:
    b handler_halt
    nop
)";

// Code is linked where it runs, and AT gives the physical address it is loaded to, without the top
// three bits: 0xBFC00000 becomes 0x1FC00000.
const char* const kLinkerScript = R"(
ENTRY(_start)
SECTIONS {
  . = 0xBFC00000;
  .boot : AT(0x1FC00000) { *(.boot) }
  . = 0x9D000000;
  .text : AT(0x1D000000) { *(.text) *(.text.*) }
  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.gnu.attributes) }
}
)";

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
}

}  // namespace

std::string toolPath(const char* tool) {
    for (std::string dir : {"/usr/bin/", "/usr/local/bin/"}) {
        for (std::string suffix : {"", "-14"}) {
            std::string p = dir + tool + suffix;
            if (FILE* f = std::fopen(p.c_str(), "r")) {
                std::fclose(f);
                return p;
            }
        }
    }
    return "";
}

// Status, whose IE bit lets interrupts in, is written last, once vector, priority (12 is 3 << 2)
// and period are set; ehb makes it hold for the next instructions.
std::string startTimer1Interrupts(uint32_t period) {
    return R"(
    li $8, 0x00800000
    mtc0 $8, $13             # Cause.IV
    li $9, 0xBF8810A0        # IPC1: T1IP 3
    li $8, 12
    sw $8, 0($9)
    li $9, 0xBF881068        # IEC0SET: T1IE
    li $8, 0x10
    sw $8, 0($9)
    li $9, 0xBF800620        # PR1
    li $8, )" + std::to_string(period) +
           R"(
    sw $8, 0($9)
    li $9, 0xBF800600        # T1CON: TON
    li $8, 0x8000
    sw $8, 0($9)
    li $8, 0x00400001        # IE, BEV; ERL off
    mtc0 $8, $12
    ehb
)";
}

const char* const kClearTimer1Flag = R"(
    li $26, 0xBF881034       # IFS0CLR: T1IF
    li $27, 0x10
    sw $27, 0($26)
)";

const char* const kStopTimer1 = R"(
    li $9, 0xBF800600
    sw $0, 0($9)             # Timer1 off
)";

// ori does not sign-extend, so the halves need no carry correction: 0x9D000000 gives lui 40192 and
// ori 0, two words even for a zero half.
std::string li(unsigned reg, uint32_t value) {
    std::ostringstream s;
    s << "    lui $" << reg << ", " << (value >> 16) << "\n    ori $" << reg << ", $" << reg << ", " << (value & 0xFFFF)
      << "\n";
    return s.str();
}

// The layout is chosen by the literal text .org 0x380: such a body gets no jump to main, handler
// or halt loop. The files are named after `name`, so reusing a name overwrites the earlier
// program.
std::string assemble(const std::string& name, const std::string& body) {
    std::string dir = testsupport::scratchDir();
    std::string src = dir + "/" + name + ".S", obj = dir + "/" + name + ".o", elf = dir + "/" + name + ".elf",
                lds = dir + "/test.ld";
    // A source with its own vectors lays out everything after _start itself.
    std::string text = body.find(".org 0x380") != std::string::npos
                           ? std::string(kPrologue) + body
                           : std::string(kPrologue) + kToMain + kHandler + "    .text\nmain:\n" + body + kEpilogue;
    writeFile(src, text);
    writeFile(lds, kLinkerScript);
    auto mc = testsupport::runCommand({toolPath("llvm-mc"), "-triple=mipsel-unknown-elf", "-mcpu=mips32r2",
                                       "-filetype=obj", src, "-o", obj});
    if (mc.status != 0) {
        ADD_FAILURE() << "llvm-mc failed on " << name << ":\n" << mc.err;
        return "";
    }
    auto ld = testsupport::runCommand({toolPath("ld.lld"), "-T", lds, obj, "-o", elf});
    if (ld.status != 0) {
        ADD_FAILURE() << "ld.lld failed on " << name << ":\n" << ld.err;
        return "";
    }
    return elf;
}

// Rebuilds the addresses from the physical ones: 0x1D000010 becomes 0x9D000010. Bytes are joined
// little-endian, a tail shorter than four bytes gives no word, and an unreadable image gives an
// empty list.
std::vector<std::pair<uint32_t, uint32_t>> codeWords(const std::string& elfPath) {
    iss::Image image;
    std::vector<std::pair<uint32_t, uint32_t>> words;
    if (iss::readImage(elfPath, image)) return words;
    for (const auto& s : image.segments) {
        // Code runs from KSEG0 (program flash) and KSEG1 (boot flash).
        uint32_t base = s.phys >= iss::kBootFlashPhys ? 0xA0000000u + s.phys : 0x80000000u + s.phys;
        for (size_t i = 0; i + 4 <= s.bytes.size(); i += 4) {
            words.emplace_back(base + static_cast<uint32_t>(i),
                               uint32_t{s.bytes[i]} | (uint32_t{s.bytes[i + 1]} << 8) |
                                   (uint32_t{s.bytes[i + 2]} << 16) | (uint32_t{s.bytes[i + 3]} << 24));
        }
    }
    return words;
}

Outcome loadImage(const std::string& path) {
    Outcome r;
    // The board comes first because the machine is built on it; unique_ptr keeps both at the same
    // address when the Outcome is moved.
    r.board = std::make_unique<sim::Board>();
    r.board->recordLogs();  // the tests compare what the lines and pins did
    r.machine = std::make_unique<iss::Machine>(*r.board);
    iss::Image image;
    if (path.empty()) return r;
    if (auto error = iss::readImage(path, image)) {
        ADD_FAILURE() << *error;
        return r;
    }
    if (auto error = r.machine->load(image)) {
        ADD_FAILURE() << *error;
        return r;
    }
    r.loaded = true;
    return r;
}

void runLoaded(Outcome& loaded, uint64_t limit) {
    if (!loaded.loaded) return;
    loaded.stop = loaded.machine->cpu.run(limit);
    // Settling only after a halt leaves a run that met its limit where it stopped, so another call
    // can continue it.
    if (loaded.stop == iss::Cpu::Stop::Halted) loaded.board->settle();
}

Outcome runImage(const std::string& path, uint64_t limit, bool skip) {
    Outcome r = loadImage(path);
    r.machine->cpu.skipLoops = skip;
    runLoaded(r, limit);
    return r;
}

// Grouped by device, not sorted by time; int{} prints a byte as a number and not as a character.
std::string lineLog(const Outcome& o) {
    std::ostringstream s;
    for (const auto& f : o.board->uart1.transmitted()) {
        s << "uart " << int{f.value} << " " << f.start << " " << f.end << "\n";
    }
    for (const auto& e : o.board->spi2.exchanges()) {
        s << "spi " << int{e.out} << " " << int{e.in} << " " << e.start << " " << e.end << " " << e.dataCommand << "\n";
    }
    for (const auto& port : o.board->ports) {
        for (const auto& c : port->changes()) s << "pin " << c.port << c.pin << " " << c.level << " " << c.time << "\n";
    }
    return s.str();
}

Outcome runSource(const std::string& name, const std::string& body, uint64_t limit, bool skip) {
    return runImage(assemble(name, body), limit, skip);
}

}  // namespace isstest
