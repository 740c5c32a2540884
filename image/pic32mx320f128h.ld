/* Memory map of the PIC32MX320F128H images.
 *
 * Code and data are linked at their KSEG0/KSEG1 addresses, where the core
 * reaches them, and loaded (AT>) at their physical addresses, where the
 * programmer writes them: the Intel HEX file therefore carries physical
 * addresses only (boot flash 0x1FC00000, program flash 0x1D000000).
 *
 *   boot flash    0xBFC00000  reset code            (.reset)
 *                 0xBFC00380  general exception      (.vector_exception)
 *                 0xBFC00400  interrupt              (.vector_interrupt)
 *                             (the two vectors above serve while BEV = 1)
 *                 0xBFC01000  EBase, from the start-up code on:
 *                 0xBFC01180  general exception      (.vector_exception_ebase)
 *                 0xBFC01200  interrupt vectors 0-63, 32 bytes each (.vector_table)
 *                 0xBFC01A00  their common entry     (.interrupt_common)
 *                 0xBFC02FF4  DEVCFG2, DEVCFG1, DEVCFG0 (.config_words)
 *                             DEVCFG3 at 0xBFC02FF0 stays erased.
 *   program flash 0x9D000000  code, constants, constructor table, the
 *                             initial values of .data
 *   RAM           0x80000000  exception record (5 words), .data, .bss (with
 *                             the interrupt handler table), the shadow
 *                             register set's stack;
 *                             the stack grows down from the top (0x80004000).
 */
OUTPUT_ARCH(mips)
ENTRY(_reset)

MEMORY
{
  boot_flash (rx)      : ORIGIN = 0xBFC00000, LENGTH = 0x2FF0
  boot_flash_phys (rx) : ORIGIN = 0x1FC00000, LENGTH = 0x2FF0
  config (r)           : ORIGIN = 0xBFC02FF4, LENGTH = 12
  config_phys (r)      : ORIGIN = 0x1FC02FF4, LENGTH = 12
  program_flash (rx)   : ORIGIN = 0x9D000000, LENGTH = 128K
  program_flash_phys (rx) : ORIGIN = 0x1D000000, LENGTH = 128K
  ram (rw)             : ORIGIN = 0x80000000, LENGTH = 16K
}

/* Offset of the KSEG0 view from a physical address. */
__kseg0_offset = 0x80000000;
_stack_top = ORIGIN(ram) + LENGTH(ram);

SECTIONS
{
  .reset 0xBFC00000 : {
    KEEP(*(.reset))
  } > boot_flash AT> boot_flash_phys

  .vector_exception 0xBFC00380 : {
    KEEP(*(.vector_exception))
  } > boot_flash AT> boot_flash_phys

  .vector_interrupt 0xBFC00400 : {
    KEEP(*(.vector_interrupt))
  } > boot_flash AT> boot_flash_phys

  .vector_exception_ebase 0xBFC01180 : {
    KEEP(*(.vector_exception_ebase))
  } > boot_flash AT> boot_flash_phys

  .vector_table 0xBFC01200 : {
    KEEP(*(.vector_table))
  } > boot_flash AT> boot_flash_phys
  ASSERT(SIZEOF(.vector_table) == 64 * 32, "the interrupt vector table is not 64 slots of 32 bytes")

  .interrupt_common 0xBFC01A00 : {
    KEEP(*(.interrupt_common))
  } > boot_flash AT> boot_flash_phys

  .config_words 0xBFC02FF4 : {
    KEEP(*(.config_words))
  } > config AT> config_phys

  .text : {
    *(.text .text.*)
  } > program_flash AT> program_flash_phys

  .rodata : {
    *(.rodata .rodata.* .srodata .srodata.*)
  } > program_flash AT> program_flash_phys

  .init_array : ALIGN(4) {
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*) SORT_BY_INIT_PRIORITY(.ctors.*)))
    KEEP(*(.init_array .ctors))
    __init_array_end = .;
  } > program_flash AT> program_flash_phys

  /* Cause, EPC, BadVAddr, Status and a count, written by the exception
     vector; the start-up code clears it. */
  .exception_record (NOLOAD) : ALIGN(4) {
    KEEP(*(.exception_record))
  } > ram

  .data : ALIGN(4) {
    _data_start = .;
    *(.data .data.* .sdata .sdata.*)
    . = ALIGN(4);
    _data_end = .;
  } > ram AT> program_flash_phys
  _data_load = LOADADDR(.data) + __kseg0_offset;

  .bss (NOLOAD) : ALIGN(4) {
    _bss_start = .;
    *(.bss .bss.* .sbss .sbss.* COMMON)
    . = ALIGN(4);
    _bss_end = .;
  } > ram

  /* Stack of the shadow register set (priority-7 interrupts). */
  .shadow_stack (NOLOAD) : ALIGN(8) {
    KEEP(*(.shadow_stack))
  } > ram

  /* No small-data accesses (-G0); $gp gets the conventional value anyway. */
  _gp = _data_start + 0x7FF0;

  _ram_static_end = .;
  ASSERT(_ram_static_end <= _stack_top, "static data does not fit the 16 KB RAM")

  /DISCARD/ : {
    *(.got .got.*) *(.MIPS.abiflags) *(.reginfo) *(.MIPS.options) *(.pdr) *(.gnu.attributes)
    *(.comment) *(.note.*) *(.eh_frame*) *(.gcc_except_table*)
    *(.fini_array*) *(.dtors*)
  }
  /* lld keeps two reserved GOT words even when nothing refers to them (no
     code here is position-independent); they are dropped above, and this
     makes sure nothing needed them. */
  ASSERT(SIZEOF(.got) == 0, "position-independent code in the image")
}
