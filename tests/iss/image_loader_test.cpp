// The image loaders: segments that run past the end of the 32-bit physical
// address space refused (the ELF fuzzer found one accepted), in both
// formats, with one line; HEX text read alike whatever its line endings;
// files that are not regular or exceed the size limit refused at once; a
// file read whole as it is, whatever size it reported when opened.
#include <gtest/gtest.h>

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>

#include "asm_program.h"
#include "iss/image.h"
#include "program_runner.h"
#include "runner/bounded_read.h"

namespace {

std::vector<uint8_t> fileBytes(const std::string& path) {
    std::string s = testsupport::readFile(path);
    return {s.begin(), s.end()};
}

// Shared by the ELF and HEX cases. ASSERT_TRUE returns from this helper alone, which is why it
// must be void, and it keeps the lines below from dereferencing an empty optional.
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
    // The untouched file must parse, so that the refusal at the end can be put down to the changed
    // address.
    ASSERT_FALSE(iss::parseElf(elf, fine));
    // Move the first loaded segment to the top of the address space.
    for (unsigned i = 0; i < eh.e_phnum; ++i) {
        Elf32_Phdr ph;
        size_t at = eh.e_phoff + i * sizeof ph;
        std::memcpy(&ph, elf.data() + at, sizeof ph);
        // A segment of one byte at 0xFFFFFFFF would still end exactly at 2^32 and be valid, so at
        // least two file bytes are needed to run past the end.
        if (ph.p_type != PT_LOAD || ph.p_filesz < 2) continue;
        // With two bytes the segment would end at 0x100000001. The header is changed in a copy and
        // written back with memcpy, which needs no alignment in the byte vector.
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
    // Count, address and type add up to 0x207 and the zero data adds nothing, so the checksum is
    // 0x100 - 0x07 = 0xF9. It has to be right, or the record could be refused for its checksum
    // instead of its address.
    unsigned sum = 0x10 + 0xFF + 0xF8;
    for (int i = 0; i < 16; ++i) record += "00";
    char check[4];
    std::snprintf(check, sizeof check, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
    // The first record sets the upper address half to 0xFFFF. The data then starts at 0xFFFFFFF8
    // and its 16 bytes would end 8 bytes beyond the address space.
    std::string hex = ":02000004FFFFFC\n" + record + check + "\n:00000001FF\n";
    iss::Image image;
    expectRunsPastTheEnd(iss::parseHex(hex, image));
}

// Every loaded byte other than zero by its physical address (the HEX file,
// made from the ELF's sections, leaves out the zeros between sections that
// the ELF's segments hold).
std::map<uint32_t, uint8_t> memoryOf(const iss::Image& image) {
    std::map<uint32_t, uint8_t> bytes;
    for (const iss::ImageSegment& s : image.segments) {
        for (size_t i = 0; i < s.bytes.size(); ++i) {
            // Where segments overlap the later one wins, unless its byte is zero, which leaves the
            // earlier entry in place.
            if (s.bytes[i] != 0) bytes[s.phys + static_cast<uint32_t>(i)] = s.bytes[i];
        }
    }
    return bytes;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, so replacing "\n" by "\r\n" does not find its
    // own output again. The text searched for must not be empty, or the loop would never end.
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
        text.replace(at, from.size(), to);
    }
    return text;
}

TEST(ImageLoader, HexTextLoadsLikeItsElfWhateverItsLineEndings) {
    const std::string elf = testsupport::imagePath("Vesko_part0");
    if (elf.empty()) GTEST_SKIP() << "the images are not part of this build";
    // Drops the four characters of ".elf"; the HEX file lies beside the ELF file under the same
    // base name.
    const std::string hexPath = elf.substr(0, elf.size() - 4) + ".hex";
    iss::Image fromElf;
    ASSERT_FALSE(iss::readImage(elf, fromElf));
    const std::vector<uint8_t> hexBytes = fileBytes(hexPath);
    const std::string hex(hexBytes.begin(), hexBytes.end());
    ASSERT_FALSE(hex.empty()) << hexPath;
    std::string unterminated = hex;
    while (!unterminated.empty() && (unterminated.back() == '\n' || unterminated.back() == '\r')) {
        unterminated.pop_back();
    }
    // The CR LF variant first reduces existing CR LF pairs to LF, so that no line gets a second
    // CR. All four texts hold the same records and must load the same bytes as the ELF file.
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"as written", hex},
        {"CR LF line ends", replaceAll(replaceAll(hex, "\r\n", "\n"), "\n", "\r\n")},
        {"no line end after the last record", unterminated},
        {"blank lines between records", replaceAll(hex, "\n", "\n\n\r\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        iss::Image image;
        auto error = iss::parseHex(c.text, image);
        ASSERT_FALSE(error) << *error;
        EXPECT_EQ(memoryOf(image), memoryOf(fromElf));
        // Read from a file, the text takes the same path.
        const std::string path = testsupport::scratchDir() + "/loader-" + std::to_string(&c - cases) + ".hex";
        // The temporary stream is destroyed at the end of this statement, so the text is flushed
        // and the file closed before readImage opens it.
        std::ofstream(path, std::ios::binary) << c.text;
        iss::Image read;
        error = iss::readImage(path, read);
        ASSERT_FALSE(error) << *error;
        EXPECT_EQ(memoryOf(read), memoryOf(fromElf));
    }
}

TEST(ImageLoader, HexErrorNamesTheLineAndIsOneLine) {
    const std::string longRecord = ":FF000000" + std::string(2 * 300, '0') + "01";  // 300 data bytes, count says 255
    struct Case {
        const char* name;
        std::string text;
        const char* message;
    } cases[] = {
        {"record after the end, lines counted across CR LF and blank lines",
         ":00000001FF\r\n\r\n:00000001FF\r\n", "line 3: record after the end-of-file record"},
        {"record longer than any byte count", longRecord + "\n:00000001FF\n",
         "line 1: the byte count does not match the record's length"},
        {"non-digit past the longest record", longRecord + "G0\n", "line 1: not a hexadecimal digit"},
        {"record after the end on a last line without a line end", ":00000001FF\n\n:0100000000FF",
         "line 3: record after the end"},
        {"checksum", ":0100000000FE\n:00000001FF\n", "line 1: checksum mismatch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        iss::Image image;
        auto error = iss::parseHex(c.text, image);
        ASSERT_TRUE(error.has_value());
        EXPECT_NE(error->find(c.message), std::string::npos) << *error;
        EXPECT_EQ(error->find('\n'), std::string::npos) << *error;
    }
}

TEST(ImageLoader, FileThatIsNotRegularOrTooLargeIsRefusedAtOnce) {
    const std::string dir = testsupport::scratchDir();
    const std::string fifo = dir + "/loader.fifo";
    ::unlink(fifo.c_str());
    // mkfifo fails if the path exists, so a FIFO left by an earlier run is unlinked first.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // Makes a file of the given size by ftruncate without writing data, so even 16 MiB costs next
    // to no disk space. EXPECT is used because ASSERT cannot return from a lambda that yields a
    // string.
    auto sparse = [&](const std::string& name, off_t size) {
        std::string path = dir + "/" + name;
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::ftruncate(fd, size), 0);
        ::close(fd);
        return path;
    };
    constexpr off_t kLimit = 16 << 20;
    // The two sparse files sit on either side of the limit. At 16777216 bytes the file passes the
    // size check and is refused for its contents, which are all zeros; one byte more and the size
    // itself is the reason. /dev/zero has no end, so it must be refused before any attempt to read
    // it whole.
    struct Case {
        std::string path;
        const char* message;
    } cases[] = {
        {"/dev/zero", ": not a regular file (a character device)"},
        {fifo, ": not a regular file (a FIFO)"},  // nobody writes to it: opening must not wait
        {dir, ": not a regular file (a directory)"},
        {sparse("over.hex", kLimit + 1), ": larger than 16777216 bytes"},
        {sparse("at-limit.hex", kLimit), ": neither an ELF file nor an Intel HEX file"},
        {dir + "/missing.elf", "cannot read "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        iss::Image image;
        auto error = iss::readImage(c.path, image);
        ASSERT_TRUE(error.has_value());
        EXPECT_NE(error->find(c.path), std::string::npos) << *error;
        EXPECT_NE(error->find(c.message), std::string::npos) << *error;
        EXPECT_EQ(error->find('\n'), std::string::npos) << *error;
    }
}

// What a file holds, read by the C++ library as an oracle.
std::vector<uint8_t> bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ImageLoader, FileReadWholeIsWhatItHoldsWhateverSizeItReportedWhenOpened) {
    const std::string dir = testsupport::scratchDir();
    auto write = [&](const std::string& name, size_t size) {
        std::string path = dir + "/whole-" + name;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        // i * 131 alone repeats every 256 bytes, so a block of 4096 dropped or read twice would go
        // unseen. The slow term i / 4093 makes bytes 4096 apart differ by 1 or 2.
        for (size_t i = 0; i < size; ++i) out.put(static_cast<char>((i * 131 + i / 4093) & 0xFF));
        return path;
    };
    constexpr size_t kLimit = 70000;
    // Those of /proc report a size of 0; the rest as many bytes as they hold.
    const std::string paths[] = {"/proc/self/cmdline", "/proc/self/environ", write("empty", 0), write("one", 1),
                                 write("page", 4096), write("page-and-one", 4097), write("at-limit", kLimit)};
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        std::vector<uint8_t> got;
        EXPECT_EQ(sim::readFileBounded(path, kLimit, got), std::nullopt);
        EXPECT_EQ(got, bytesOf(path));
    }
    std::vector<uint8_t> got;
    // One byte over the limit must be refused, while the "at-limit" file above was read in full.
    auto error = sim::readFileBounded(write("over-limit", kLimit + 1), kLimit, got);
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->find(": larger than 70000 bytes"), std::string::npos) << *error;
    EXPECT_TRUE(got.empty());

    // A file that grows after it was opened: read to its new end, up to the limit.
    for (size_t grown : {size_t{1}, size_t{5000}, kLimit - 100, kLimit - 99}) {
        SCOPED_TRACE(grown);
        const std::string path = write("growing", 100);
        sim::BoundedFile file;
        ASSERT_EQ(file.open(path, kLimit), std::nullopt);
        // Appends between open and readAll, through a stream that is closed again by the end of
        // the statement. The size seen on opening is then out of date, and readAll must not rely
        // on it.
        std::ofstream(path, std::ios::binary | std::ios::app) << std::string(grown, 'g');
        // The vector still holds bytes from the round before, so the comparison below also
        // requires that readAll replaces the contents instead of appending to them.
        error = file.readAll(got);
        if (100 + grown <= kLimit) {
            EXPECT_EQ(error, std::nullopt);
            EXPECT_EQ(got, bytesOf(path));
        } else {
            ASSERT_TRUE(error.has_value());
            EXPECT_NE(error->find(": larger than 70000 bytes"), std::string::npos) << *error;
        }
    }
}

// The address llvm-objdump's symbol table gives `name` in an ELF file.
std::optional<uint32_t> objdumpAddress(const std::string& elf, const std::string& name) {
    auto dump = testsupport::runCommand({isstest::toolPath("llvm-objdump"), "-t", elf});
    std::istringstream lines(dump.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string address, word, last;
        words >> address;
        while (words >> word) last = word;
        // A symbol line starts with the address and ends with the name. The address is converted
        // only once the name matches, so headings and blank lines never reach stoul, which would
        // throw on text that is not a number.
        if (last == name) return static_cast<uint32_t>(std::stoul(address, nullptr, 16));
    }
    return std::nullopt;
}

TEST(ImageLoader, ElfSymbolsAreReadWhenAskedForAndATableThatCannotBeReadGivesOneLine) {
    const std::string built = isstest::assemble("loader_symbols", "    nop\n");
    const std::vector<uint8_t> elf = fileBytes(built);
    Elf32_Ehdr eh;
    ASSERT_GE(elf.size(), sizeof eh);
    std::memcpy(&eh, elf.data(), sizeof eh);
    ASSERT_GT(eh.e_shnum, 0u);
    // The cases below rely on this layout: cutting the file inside the section headers then leaves
    // everything the program needs to load intact.
    ASSERT_EQ(eh.e_shoff + size_t{eh.e_shnum} * sizeof(Elf32_Shdr), elf.size()) << "lld puts the section headers last";
    {
        iss::Image image;
        ASSERT_FALSE(iss::readImage(built, image));
        // The expected address comes from a separate tool, so the loader's symbol table is not
        // checked against itself.
        const std::optional<uint32_t> main = objdumpAddress(built, "main");
        ASSERT_TRUE(main.has_value());
        EXPECT_EQ(iss::symbolize(image.symbols(), *main), "<main+0x0>");
        EXPECT_FALSE(image.symbolError());
    }
    // Returns a copy of the file with one change made to its ELF header; the original bytes stay
    // as they are for the other cases.
    auto withHeader = [&](auto change) {
        std::vector<uint8_t> bytes = elf;
        Elf32_Ehdr h = eh;
        change(h);
        std::memcpy(bytes.data(), &h, sizeof h);
        return bytes;
    };
    // The string table the symbol table names, moved past the end of the file.
    std::vector<uint8_t> namesAway = elf;
    // sh_link of the symbol table is the index of the section that holds its names. That section's
    // header gets the file size as its offset, so its first byte already lies beyond the end.
    for (unsigned i = 0; i < eh.e_shnum; ++i) {
        Elf32_Shdr sh;
        std::memcpy(&sh, elf.data() + eh.e_shoff + i * sizeof sh, sizeof sh);
        if (sh.sh_type != SHT_SYMTAB) continue;
        Elf32_Shdr names;
        const size_t at = eh.e_shoff + sh.sh_link * sizeof names;
        std::memcpy(&names, elf.data() + at, sizeof names);
        names.sh_offset = static_cast<uint32_t>(elf.size());
        std::memcpy(namesAway.data() + at, &names, sizeof names);
    }
    // The cut file keeps a single section header while e_shnum still promises more. A header count
    // of 0 is different from the other cases: it is a valid file without symbols, so no reason may
    // be given.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* message;  // "": no symbols, and no reason
    } cases[] = {
        {"section header table cut short", {elf.begin(), elf.begin() + eh.e_shoff + sizeof(Elf32_Shdr)},
         "truncated ELF section headers"},
        {"section headers of another size", withHeader([](Elf32_Ehdr& h) { h.e_shentsize = 20; }),
         "unexpected ELF section header size"},
        {"string table beyond the end", namesAway, "the ELF symbol table lies beyond the end of the file"},
        {"no section headers", withHeader([](Elf32_Ehdr& h) { h.e_shnum = 0; }), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = testsupport::scratchDir() + "/loader-symbols-" + std::to_string(&c - cases) + ".elf";
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(c.bytes.data()), c.bytes.size());
        // The program loads all the same, from the file and from memory.
        iss::Image read, parsed;
        // Loading goes by the program headers, which none of the cases damages, so broken symbol
        // data must not keep the program from loading.
        ASSERT_FALSE(iss::readImage(path, read));
        ASSERT_FALSE(iss::parseElf(c.bytes, parsed));
        EXPECT_EQ(memoryOf(read), memoryOf(parsed));
        EXPECT_TRUE(read.symbols().empty());
        EXPECT_TRUE(parsed.symbols().empty());
        if (*c.message == '\0') {
            EXPECT_FALSE(read.symbolError());
            continue;
        }
        ASSERT_TRUE(read.symbolError().has_value());
        // A reason from a file starts with its path; parsed from memory there is no path to name,
        // and the message stands alone.
        EXPECT_EQ(*read.symbolError(), path + ": " + c.message);
        EXPECT_EQ(parsed.symbolError(), c.message);
    }
    // Read when asked for, from the file as it is then: one rebuilt (here
    // cut short) under a loaded image gives a reason, not a crash.
    const std::string rebuilt = testsupport::scratchDir() + "/loader-rebuilt.elf";
    std::ofstream(rebuilt, std::ios::binary).write(reinterpret_cast<const char*>(elf.data()), elf.size());
    iss::Image image;
    ASSERT_FALSE(iss::readImage(rebuilt, image));
    // Cuts off the whole section header table after the image was loaded. The symbols are first
    // asked for on the next line, so they are looked up in the shortened file.
    ASSERT_EQ(::truncate(rebuilt.c_str(), eh.e_shoff), 0);
    EXPECT_TRUE(image.symbols().empty());
    EXPECT_EQ(image.symbolError(), rebuilt + ": truncated ELF section headers");
}

}  // namespace
