// The image loaders refuse segments that run past the end of the 32-bit
// physical address space (the ELF fuzzer found one accepted), in both
// formats, with one line.
#include <gtest/gtest.h>

#include <elf.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "asm_program.h"
#include "iss/image.h"

namespace {

std::vector<uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string s = ss.str();
    return {s.begin(), s.end()};
}

void expectRunsPastTheEnd(const std::optional<std::string>& error) {
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->find("run past the end of the address space"), std::string::npos) << *error;
    EXPECT_EQ(error->find('\n'), std::string::npos) << *error;
}

TEST(ImageLoader, ElfSegmentRunningPastTheAddressSpaceIsRefused) {
    std::vector<uint8_t> elf = fileBytes(isstest::assemble("loader_wrap", "    nop\n"));
    Elf32_Ehdr eh;
    ASSERT_GE(elf.size(), sizeof eh);
    std::memcpy(&eh, elf.data(), sizeof eh);
    iss::Image fine;
    ASSERT_FALSE(iss::parseElf(elf, fine));
    // Move the first loaded segment to the top of the address space.
    for (unsigned i = 0; i < eh.e_phnum; ++i) {
        Elf32_Phdr ph;
        size_t at = eh.e_phoff + i * sizeof ph;
        std::memcpy(&ph, elf.data() + at, sizeof ph);
        if (ph.p_type != PT_LOAD || ph.p_filesz < 2) continue;
        ph.p_paddr = 0xFFFFFFFFu;
        std::memcpy(elf.data() + at, &ph, sizeof ph);
        break;
    }
    iss::Image image;
    expectRunsPastTheEnd(iss::parseElf(elf, image));
}

TEST(ImageLoader, HexRecordRunningPastTheAddressSpaceIsRefused) {
    // 16 bytes at 0xFFFFFFF8: upper address 0xFFFF, offset 0xFFF8.
    std::string record = ":10FFF800";
    unsigned sum = 0x10 + 0xFF + 0xF8;
    for (int i = 0; i < 16; ++i) record += "00";
    char check[4];
    std::snprintf(check, sizeof check, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
    std::string hex = ":02000004FFFFFC\n" + record + check + "\n:00000001FF\n";
    iss::Image image;
    expectRunsPastTheEnd(iss::parseHex(hex, image));
}

}  // namespace
