/* The images' soft-float and 64-bit division helpers, as compiled for the
 * chip, wrapped in a tiny Linux program for qemu-mipsel: it reads records
 * (operation, operand a, operand b) on standard input and writes each result
 * on standard output, so that a host test can hold the chip's code against
 * the host build of the same routines. Built by the image build
 * (image/image.cmake); freestanding, system calls only.
 *
 * Record in: uint32 op, uint32 0, uint64 a, uint64 b (little-endian).
 * Record out: uint64 result. Operation numbers: see softfp_ops.h.
 */
#include "softfp_ops.h"
#include "linux_o32_syscall.h"

/* Works as a filter: records come in by batches, each is dispatched on its operation number to one
   helper, and the results go out in the same order, one per record, until input ends. Operands and
   results travel as raw bits in 64-bit words, so NaN payloads and the sign of zero stay visible.
   Values of 32 bits use the low half of a word. */
typedef unsigned int u32;
typedef unsigned long long u64;

/* Declared and called by name, so that each operation runs exactly the helper under test instead
   of whatever the compiler makes of an operator. */
float __addsf3(float, float);
float __subsf3(float, float);
float __mulsf3(float, float);
float __divsf3(float, float);
double __adddf3(double, double);
double __subdf3(double, double);
double __muldf3(double, double);
double __divdf3(double, double);
int __eqsf2(float, float);
int __ltsf2(float, float);
int __lesf2(float, float);
int __gtsf2(float, float);
int __gesf2(float, float);
int __unordsf2(float, float);
int __eqdf2(double, double);
int __ltdf2(double, double);
int __ledf2(double, double);
int __gtdf2(double, double);
int __gedf2(double, double);
int __unorddf2(double, double);
int __fixsfsi(float);
u32 __fixunssfsi(float);
long long __fixsfdi(float);
u64 __fixunssfdi(float);
int __fixdfsi(double);
u32 __fixunsdfsi(double);
long long __fixdfdi(double);
u64 __fixunsdfdi(double);
float __floatsisf(int);
float __floatunsisf(u32);
float __floatdisf(long long);
float __floatundisf(u64);
double __floatsidf(int);
double __floatunsidf(u32);
double __floatdidf(long long);
double __floatundidf(u64);
double __extendsfdf2(float);
float __truncdfsf2(double);
u64 __udivdi3(u64, u64);
u64 __umoddi3(u64, u64);
long long __divdi3(long long, long long);
long long __moddi3(long long, long long);

/* A pipe may deliver fewer bytes than asked for, so this loops until n bytes are in. End of input
   and an error both end it early, and the count so far is returned. */
static long readAll(void* buffer, long n) {
    long got = 0;
    while (got < n) {
        long r = linux_syscall3(kLinuxRead, 0, (long)((char*)buffer + got), n - got);
        if (r <= 0) break;
        got += r;
    }
    return got;
}

/* Resumes after a partial write. Giving up on zero or less keeps a closed output from spinning the
   loop forever. */
static void writeAll(const void* buffer, long n) {
    while (n > 0) {
        long r = linux_syscall3(kLinuxWrite, 1, (long)buffer, n);
        if (r <= 0) return;
        buffer = (const char*)buffer + r;
        n -= r;
    }
}

/* Reinterprets the bits without converting the number; a cast from u64 to double would convert the
   value instead. */
typedef union {
    u64 u;
    double d;
    struct {
        u32 lo, hi;
    } w;
} Word64;
typedef union {
    u32 u;
    float f;
} Word32;

/* Only the low 32 bits count: 0x3F800000 gives 1.0f, whatever the upper half holds. */
static float f32(u64 bits) {
    Word32 w;
    w.u = (u32)bits;
    return w.f;
}
static double f64(u64 bits) {
    Word64 w;
    w.u = bits;
    return w.d;
}
/* The upper half of the result is zero: -1.0f gives 0x00000000BF800000. */
static u64 of32(float f) {
    Word32 w;
    w.f = f;
    return w.u;
}
static u64 of64(double d) {
    Word64 w;
    w.d = d;
    return w.u;
}

/* Operations with one operand ignore b. */
static u64 apply(u32 op, u64 a, u64 b) {
    switch (op) {
        case OP_ADDSF: return of32(__addsf3(f32(a), f32(b)));
        case OP_SUBSF: return of32(__subsf3(f32(a), f32(b)));
        case OP_MULSF: return of32(__mulsf3(f32(a), f32(b)));
        case OP_DIVSF: return of32(__divsf3(f32(a), f32(b)));
        case OP_ADDDF: return of64(__adddf3(f64(a), f64(b)));
        case OP_SUBDF: return of64(__subdf3(f64(a), f64(b)));
        case OP_MULDF: return of64(__muldf3(f64(a), f64(b)));
        case OP_DIVDF: return of64(__divdf3(f64(a), f64(b)));
        /* Signed int results are sign-extended, so -1 goes out as 0xFFFFFFFFFFFFFFFF. The reader
           must compare all 64 bits on that basis. */
        case OP_EQSF: return (u64)(long long)__eqsf2(f32(a), f32(b));
        case OP_LTSF: return (u64)(long long)__ltsf2(f32(a), f32(b));
        case OP_LESF: return (u64)(long long)__lesf2(f32(a), f32(b));
        case OP_GTSF: return (u64)(long long)__gtsf2(f32(a), f32(b));
        case OP_GESF: return (u64)(long long)__gesf2(f32(a), f32(b));
        case OP_UNORDSF: return (u64)(long long)__unordsf2(f32(a), f32(b));
        case OP_EQDF: return (u64)(long long)__eqdf2(f64(a), f64(b));
        case OP_LTDF: return (u64)(long long)__ltdf2(f64(a), f64(b));
        case OP_LEDF: return (u64)(long long)__ledf2(f64(a), f64(b));
        case OP_GTDF: return (u64)(long long)__gtdf2(f64(a), f64(b));
        case OP_GEDF: return (u64)(long long)__gedf2(f64(a), f64(b));
        case OP_UNORDDF: return (u64)(long long)__unorddf2(f64(a), f64(b));
        case OP_FIXSFSI: return (u64)(long long)__fixsfsi(f32(a));
        /* Unsigned results are zero-extended instead: 0xFFFFFFFF goes out as 0x00000000FFFFFFFF. */
        case OP_FIXUNSSFSI: return __fixunssfsi(f32(a));
        case OP_FIXSFDI: return (u64)__fixsfdi(f32(a));
        case OP_FIXUNSSFDI: return __fixunssfdi(f32(a));
        case OP_FIXDFSI: return (u64)(long long)__fixdfsi(f64(a));
        case OP_FIXUNSDFSI: return __fixunsdfsi(f64(a));
        case OP_FIXDFDI: return (u64)__fixdfdi(f64(a));
        case OP_FIXUNSDFDI: return __fixunsdfdi(f64(a));
        /* The cast keeps the low 32 bits. With a = 0xFFFFFFFF this converts -1, while the unsigned
           case below converts 4294967295. */
        case OP_FLOATSISF: return of32(__floatsisf((int)a));
        case OP_FLOATUNSISF: return of32(__floatunsisf((u32)a));
        case OP_FLOATDISF: return of32(__floatdisf((long long)a));
        case OP_FLOATUNDISF: return of32(__floatundisf(a));
        case OP_FLOATSIDF: return of64(__floatsidf((int)a));
        case OP_FLOATUNSIDF: return of64(__floatunsidf((u32)a));
        case OP_FLOATDIDF: return of64(__floatdidf((long long)a));
        case OP_FLOATUNDIDF: return of64(__floatundidf(a));
        case OP_EXTENDSFDF: return of64(__extendsfdf2(f32(a)));
        case OP_TRUNCDFSF: return of32(__truncdfsf2(f64(a)));
        case OP_UDIVDI: return __udivdi3(a, b);
        case OP_UMODDI: return __umoddi3(a, b);
        case OP_DIVDI: return (u64)__divdi3((long long)a, (long long)b);
        case OP_MODDI: return (u64)__moddi3((long long)a, (long long)b);
        /* An unknown operation still yields a result, which keeps the output in step with the
           input. */
        default: return 0xDEADDEADDEADDEADull;
    }
}

/* Static, so the 6144 bytes of input and 2048 of output stay off the stack. The pad field puts a
   at offset 8, as in the 24-byte record. */
enum { kBatch = 256 };
static struct {
    u32 op, pad;
    u64 a, b;
} in[kBatch];
static u64 out[kBatch];

/* The label fixes the symbol name of the entry point. No C runtime calls it, so it has no caller
   to return to. */
void __start(void) __asm__("__start");
void __start(void) {
    for (;;) {
        /* The division drops an incomplete last record: 50 bytes make 2 records. Results appear
           only once a batch is full or input ends, so a host must not wait for a reply after each
           record. */
        long n = readAll(in, sizeof in) / (long)sizeof in[0];
        if (n <= 0) break;
        for (long i = 0; i < n; ++i) out[i] = apply(in[i].op, in[i].a, in[i].b);
        writeAll(out, n * (long)sizeof out[0]);
    }
    linux_syscall3(kLinuxExit, 0, 0, 0);
    for (;;) {
    }
}
