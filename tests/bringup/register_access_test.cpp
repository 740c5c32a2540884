// What the register interface puts on the bus: each access pattern of the
// typed registers and fields, against a recording backend (this executable
// defines the model backend's functions itself), with the data sheet's
// addresses as the oracle.
#include <gtest/gtest.h>

#include <pic32mx.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

struct Access {
    bool write;
    uint32_t address, value;
    bool operator==(const Access&) const = default;
};
std::vector<Access> g_log;
std::map<uint32_t, uint32_t> g_memory;

}  // namespace

extern "C" {
uint32_t vesko_model_read32(uint32_t address) {
    uint32_t v = g_memory.count(address) ? g_memory[address] : 0;
    g_log.push_back({false, address, v});
    return v;
}
void vesko_model_write32(uint32_t address, uint32_t value) {
    g_memory[address] = value;
    g_log.push_back({true, address, value});
}
}

namespace {

void PrintTo(const Access& a, std::ostream* os) {
    char text[48];
    std::snprintf(text, sizeof text, "%s 0x%08X %s 0x%08X", a.write ? "write" : "read", a.address,
                  a.write ? "<-" : "->", a.value);
    *os << text;
}

constexpr uint32_t kU1Mode = 0xBF806000, kU1Sta = 0xBF806010, kU2Sta = 0xBF806210, kSpi2Con = 0xBF805A00,
                   kLatF = 0xBF886160, kPortF = 0xBF886150, kT3Con = 0xBF800A00, kIpc6 = 0xBF8810F0,
                   kChecon = 0xBF884000;

TEST(RegisterAccess, EachPatternPutsExactlyTheDataSheetsAccessesOnTheBus) {
    struct Case {
        const char* what;
        std::map<uint32_t, uint32_t> before;
        void (*access)();
        std::vector<Access> expected;
    } cases[] = {
        {"a one-bit field set: read, then the word with the bit",
         {{kU1Sta, 0x00000110}}, [] { U1STAbits.UTXEN = 1; },
         {{false, kU1Sta, 0x110}, {true, kU1Sta, 0x510}}},
        {"a one-bit field cleared keeps its neighbours",
         {{kU2Sta, 0x0000FFFF}}, [] { U2STAbits.UTXEN = 0; },
         {{false, kU2Sta, 0xFFFF}, {true, kU2Sta, 0xFBFF}}},
        {"a two-bit field gets its value, bits beyond its width dropped",
         {{kU1Sta, 0xFFFFFFFF}}, [] { U1STAbits.URXISEL = 0x5; },
         {{false, kU1Sta, 0xFFFFFFFF}, {true, kU1Sta, 0xFFFFFF7F}}},
        {"a field read is one read",
         {{kU1Sta, 0x00000100}}, [] { EXPECT_EQ(U1STAbits.TRMT, 1u); },
         {{false, kU1Sta, 0x100}}},
        {"a companion is one write at +8",
         {}, [] { U1STASET = 0x400; },
         {{true, kU1Sta + 8, 0x400}}},
        {"several fields written at once: one write, other bits 0",
         {{kU1Mode, 0x0000FFFF}}, [] { U1MODE.write(U1MODEbits.ON(1) | U1MODEbits.PDSEL(2) | U1MODEbits.BRGH(1)); },
         {{true, kU1Mode, 0x800C}}},
        {"several fields modified at once: one read, one write, other bits kept",
         {{kSpi2Con, 0x00000100}}, [] { SPI2CON.modify(SPI2CONbits.ON(1) | SPI2CONbits.MSTEN(1) | SPI2CONbits.CKP(0)); },
         {{false, kSpi2Con, 0x100}, {true, kSpi2Con, 0x8120}}},
        {"a pin of PORTF, at PORTF", {{kPortF, 0}}, [] { PORTFbits.RF4 = 1; },
         {{false, kPortF, 0}, {true, kPortF, 0x10}}},
        {"a latch pin, at LATF", {{kLatF, 0x60}}, [] { LATFbits.LATF5 = 0; },
         {{false, kLatF, 0x60}, {true, kLatF, 0x40}}},
        {"a type B timer's prescaler is three bits wide", {{kT3Con, 0}}, [] { T3CONbits.TCKPS = 7; },
         {{false, kT3Con, 0}, {true, kT3Con, 0x70}}},
        {"CHECON's fields where the start-up code puts them", {{kChecon, 7}},
         [] { CHECON.write(CHECONbits.PREFEN(3) | CHECONbits.PFMWS(2)); }, {{true, kChecon, 0x32}}},
        {"an IPC register by number", {}, [] { regs::backend::write32(pic32::ipcAddress(6) + 8, 0x1F); },
         {{true, kIpc6 + 8, 0x1F}}},
    };
    for (const Case& c : cases) {
        g_memory = c.before;
        g_log.clear();
        c.access();
        EXPECT_EQ(g_log, c.expected) << c.what;
    }
}

// The tests below walk the register description; its interrupt controller
// masks come from the source table, as in <regs/map.h>.
#define VESKO_SOURCE_BITS(n) ::pic32::sourceBits(n)
#define VESKO_IPC_BITS(n) ::pic32::ipcBits(n)

TEST(RegisterAccess, EveryRegisterOfTheDescriptionIsDeclaredAtItsTableAddressWithItsCompanions) {
    // The firmware's names and the model's tables come from one list: a
    // register declared at another address than its table entry, or a
    // companion on a register without them, shows here.
#define VESKO_MODULE(M, BASE)
#define VESKO_REG(M, N, L, OFF, RST, IMPL, UNM, FORM)                                                   \
    EXPECT_EQ(N.address, pic32::map::M::kBase + pic32::map::M::kRegisters[pic32::map::M::L].offset) << #N; \
    EXPECT_STREQ(pic32::map::M::kRegisters[pic32::map::M::L].name, #N);
#define VESKO_FIELD(M, N, L, F, POS, WIDTH, ACC)                                                        \
    EXPECT_EQ(decltype(N##bits.F)::address, N.address) << #N "." #F;                                    \
    EXPECT_EQ(decltype(N##bits.F)::mask, uint32_t{pic32::map::M::bits::L::F}) << #N "." #F;            \
    EXPECT_EQ(decltype(N##bits.F)::mask & ~pic32::map::M::kRegisters[pic32::map::M::L].implemented, 0u) \
        << #N "." #F " lies on bits the register does not have";
#include "regs/pic32mx320.def"
#undef VESKO_MODULE
#undef VESKO_REG
#undef VESKO_FIELD
    EXPECT_EQ(U1STACLR.address, kU1Sta + 4);
    EXPECT_EQ(U1STAINV.address, kU1Sta + 0xC);
}

TEST(RegisterAccess, FieldsOfOneRegisterDoNotOverlapAndAPortHasAFieldForEachOfItsPins) {
    // Two fields of one register on the same bit are a typo in a position;
    // a port's pin fields are its implemented bits, no more and no fewer.
    std::map<std::string, uint32_t> seen, implemented;
#define VESKO_MODULE(M, BASE)
#define VESKO_REG(M, N, L, OFF, RST, IMPL, UNM, FORM) implemented[#N] = pic32::map::M::kRegisters[pic32::map::M::L].implemented;
#define VESKO_FIELD(M, N, L, F, POS, WIDTH, ACC) \
    if (seen[#N] & pic32::map::M::bits::L::F) ADD_FAILURE() << #N "." #F " overlaps another field"; \
    seen[#N] |= pic32::map::M::bits::L::F;
#include "regs/pic32mx320.def"
#undef VESKO_MODULE
#undef VESKO_REG
#undef VESKO_FIELD
    for (char port = 'B'; port <= 'G'; ++port) {
        for (const char* reg : {"TRIS", "PORT", "LAT", "ODC"}) {
            std::string name = reg + std::string(1, port);
            EXPECT_EQ(seen[name], implemented[name]) << name;
        }
    }
}

#undef VESKO_SOURCE_BITS
#undef VESKO_IPC_BITS

}  // namespace
