// The panel's controller driver. The panel is write-only: nothing that comes
// back on SPI2 is used, so a missing panel goes unnoticed.
#include "oleddriver.h"

#include <pic32mx.h>

uint8_t rgbOledBmp[OLED_FRAME_BYTES];

namespace {

// Core timer ticks per millisecond: the timer runs at half the 80 MHz
// system clock.
constexpr uint32_t CORE_TICKS_PER_MS = 40000;
// Longer waits are taken in passes of one second: far below the 107 s whose
// tick count would no longer fit in 32 bits, so a late poll can never see
// the count difference wrap.
constexpr uint32_t DELAY_MAX_MS_PER_PASS = 1000;
static_assert(DELAY_MAX_MS_PER_PASS * static_cast<unsigned long long>(CORE_TICKS_PER_MS) < 0x80000000ull,
              "one pass's ticks leave half the count as margin");

}  // namespace

// Command bytes of the controller.
enum : uint8_t {
    OLED_COMMAND_SET_DISPLAY_UPPER_COLUMN_0 = 0x10,
    OLED_COMMAND_SET_PAGE = 0x22,  // two parameters: the page range's start and end
    OLED_COMMAND_SET_CHARGE_PUMP = 0x8D,
    OLED_COMMAND_SET_SEGMENT_REMAP = 0xA1,
    OLED_COMMAND_DISPLAY_NORMAL = 0xA6,
    OLED_COMMAND_DISPLAY_INVERTED = 0xA7,
    OLED_COMMAND_DISPLAY_OFF = 0xAE,
    OLED_COMMAND_DISPLAY_ON = 0xAF,
    OLED_COMMAND_SET_PRECHARGE_PERIOD = 0xD9,
    OLED_COMMAND_SET_COM_PINS_CONFIG = 0xDA,
    OLED_COMMAND_REVERSE_ROW_ORDERING = 0xC8,  // COM scan remapped: from the last COM line to COM0
};

// Setting bytes, each sent right after its command.
enum : uint8_t {
    OLED_SETTING_ENABLE_CHARGE_PUMP = 0x14,
    OLED_SETTING_MAXIMUM_PRECHARGE = 0xF1,
    OLED_SETTING_SEQUENTIAL_COM_NON_INTERLEAVED = 0x20,
    // OLED_COMMAND_SET_PAGE's second parameter, after the page: the page
    // range's end. In page addressing mode only the page pointer counts.
    OLED_SETTING_PAGE_RANGE_END = 0x00,
};

void OledHostInit(void) {
    int pbClkDiv = 2;  // serial clock = peripheral bus clock / 2 = 10 MHz

    // SPI2: mode and rate first, then on.
    SPI2CON = 0;  // off, 8-bit, no slave select, not framed, CKE = 0, SMP = 0
    SPI2CONbits.MSTEN = 1;
    SPI2CONbits.CKP = 1;  // clock idles high: data changes on the falling edge
    SPI2BRG = static_cast<uint32_t>((pbClkDiv >> 1) - 1);
    SPI2CONbits.ON = 1;

    // Each line's level before it becomes an output.
    PORTFbits.RF6 = 1;  // VDD off
    PORTFbits.RF5 = 1;  // VBAT off
    PORTFbits.RF4 = 1;  // data
    TRISFbits.TRISF4 = 0;
    TRISFbits.TRISF6 = 0;
    TRISFbits.TRISF5 = 0;
    PORTGbits.RG9 = 1;  // reset released
    TRISGbits.TRISG9 = 0;
}

void OledDriverInitDisplay(void) {
    PORTFbits.RF4 = 0;  // commands follow
    PORTFbits.RF6 = 0;  // VDD on
    DelayMs(1);
    Spi2Put(OLED_COMMAND_DISPLAY_OFF);                   // display off
    PORTGbits.RG9 = 0;  // reset held
    DelayMs(1);
    PORTGbits.RG9 = 1;  // reset released
    Spi2Put(OLED_COMMAND_SET_CHARGE_PUMP);               // charge pump:
    Spi2Put(OLED_SETTING_ENABLE_CHARGE_PUMP);            //   on
    Spi2Put(OLED_COMMAND_SET_PRECHARGE_PERIOD);          // pre-charge period:
    Spi2Put(OLED_SETTING_MAXIMUM_PRECHARGE);             //   phase 1: 1 clock, phase 2: 15 clocks
    PORTFbits.RF5 = 0;  // VBAT on
    DelayMs(100);
    Spi2Put(OLED_COMMAND_SET_SEGMENT_REMAP);             // column 0 at the panel's left
    Spi2Put(OLED_COMMAND_REVERSE_ROW_ORDERING);          // rows scanned in reverse: row 0 at the top
    Spi2Put(OLED_COMMAND_SET_COM_PINS_CONFIG);           // row line wiring:
    Spi2Put(OLED_SETTING_SEQUENTIAL_COM_NON_INTERLEAVED);  //   sequential, not interleaved
    Spi2Put(OLED_COMMAND_DISPLAY_ON);                    // display on
}

void OledDriverSetDisplayInverted(void) {
    PORTFbits.RF4 = 0;
    Spi2Put(OLED_COMMAND_DISPLAY_INVERTED);  // lit pixels dark, dark ones lit
}

void OledDriverSetDisplayNormal(void) {
    PORTFbits.RF4 = 0;
    Spi2Put(OLED_COMMAND_DISPLAY_NORMAL);  // set bits lit
}

void OledDriverDisableDisplay(void) {
    PORTFbits.RF4 = 0;
    PORTFbits.RF6 = 0;  // VDD on, so that the controller hears the command
    DelayMs(1);
    Spi2Put(OLED_COMMAND_DISPLAY_OFF);  // display off
    PORTFbits.RF5 = 1;  // VBAT off first, while the logic is still powered
    DelayMs(100);       // the panel supply decays before the logic goes
    PORTFbits.RF6 = 1;  // VDD off
}

void OledDriverUpdateDisplay(void) {
    uint8_t* pb = rgbOledBmp;
    for (int page = 0; page < OLED_PAGES; ++page) {
        PORTFbits.RF4 = 0;
        Spi2Put(OLED_COMMAND_SET_PAGE);                   // page range:
        Spi2Put(static_cast<uint8_t>(page));              //   from this page
        Spi2Put(OLED_SETTING_PAGE_RANGE_END);              //   range end (not a column command)
        Spi2Put(OLED_COMMAND_SET_DISPLAY_UPPER_COLUMN_0);  // column, high nibble 0
        PORTFbits.RF4 = 1;
        OledPutBuffer(OLED_WIDTH_PX, pb);
        pb += OLED_WIDTH_PX;
    }
}

void OledPutBuffer(int size, uint8_t* buffer) {
    for (int i = 0; i < size; ++i) {
        while (SPI2STATbits.SPITBE == 0) {
        }
        SPI2BUF = buffer[i];
        while (SPI2STATbits.SPIRBF == 0) {
        }
        uint8_t bTmp = static_cast<uint8_t>(SPI2BUF);
        (void)bTmp;
    }
}

uint8_t Spi2Put(uint8_t bVal) {
    while (SPI2STATbits.SPITBE == 0) {
    }
    SPI2BUF = bVal;
    // The byte is completely on the wire once the one shifted in is there.
    while (SPI2STATbits.SPIRBF == 0) {
    }
    uint8_t bRx = static_cast<uint8_t>(SPI2BUF);
    return bRx;
}

void DelayMs(uint32_t msec) {
    // In passes, so that no request, however long, gives a shorter wait.
    while (msec > 0) {
        uint32_t passMs = msec < DELAY_MAX_MS_PER_PASS ? msec : DELAY_MAX_MS_PER_PASS;
        uint32_t tWait = passMs * CORE_TICKS_PER_MS;
        uint32_t tStart = CP0_GetCount();
        uint32_t tCurrent = tStart;
        // Unsigned difference: a wrap of the count during the wait does no harm.
        while (static_cast<uint32_t>(tCurrent - tStart) < tWait) {
            tCurrent = CP0_GetCount();
        }
        msec -= passMs;
    }
}
