// Formatted input, by the C standard's rules for the conversions it has:
// white space, ordinary characters, %d %u %x %s %c %% with * and a field
// width. Left out: length modifiers, %i %o %p %n %[ and floating point. One
// byte of look-ahead, as the standard allows: a number that ends in a byte
// that cannot continue it ("0x" then no hex digit, a lone sign) keeps what it
// read, as the host C library does.
#include "scan.h"

namespace runtime {

int inputGet(Input& in) {
    if (in.pushed >= 0) {
        int c = in.pushed;
        in.pushed = -1;
        return c;
    }
    char byte;
    if (in.read(in.handle, &byte, 1) != 1) {
        return -1;
    }
    return static_cast<unsigned char>(byte);
}

void inputUnget(Input& in, int c) {
    if (c >= 0) {
        in.pushed = c;
    }
}

namespace {

bool isSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int digitValue(int c, unsigned base) {
    int v = -1;
    if (c >= '0' && c <= '9') {
        v = c - '0';
    } else if (c >= 'a' && c <= 'f') {
        v = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
        v = c - 'A' + 10;
    }
    return v >= 0 && static_cast<unsigned>(v) < base ? v : -1;
}

// Skips white space; returns false at the end of the input.
bool skipSpace(Input& in) {
    for (;;) {
        int c = inputGet(in);
        if (c < 0) {
            return false;
        }
        if (!isSpace(c)) {
            inputUnget(in, c);
            return true;
        }
    }
}

enum class Field { Done, NoMatch, Ended };

// An integer field of at most `width` bytes (0: no limit): a sign, for base
// 16 an optional 0x, digits. The value wraps as an unsigned, as strtoul's.
Field scanInteger(Input& in, unsigned base, unsigned width, unsigned& value) {
    unsigned left = width == 0 ? ~0u : width;
    bool negative = false;
    int c = inputGet(in);
    if (c < 0) {
        return Field::Ended;
    }
    if ((c == '-' || c == '+') && left > 0) {
        negative = c == '-';
        --left;
        c = left > 0 ? inputGet(in) : -1;
    }
    bool digits = false;
    value = 0;
    if (base == 16 && c == '0' && left > 0) {
        digits = true;
        --left;
        c = left > 0 ? inputGet(in) : -1;
        if ((c == 'x' || c == 'X') && left > 0) {
            --left;
            c = left > 0 ? inputGet(in) : -1;
        }
    }
    while (left > 0 && c >= 0 && digitValue(c, base) >= 0) {
        value = value * base + static_cast<unsigned>(digitValue(c, base));
        digits = true;
        --left;
        c = left > 0 ? inputGet(in) : -1;
    }
    if (left > 0) {
        inputUnget(in, c);  // the byte that ended the field
    }
    if (!digits) {
        return Field::NoMatch;
    }
    if (negative) {
        value = 0u - value;
    }
    return Field::Done;
}

}  // namespace

int scanFrom(Input& in, const char* format, va_list args) {
    int assigned = 0;
    bool converted = false;  // any conversion done (for the -1 at the end)
    for (const char* f = format; *f != '\0'; ++f) {
        if (isSpace(static_cast<unsigned char>(*f))) {
            skipSpace(in);
            continue;
        }
        if (*f != '%' || f[1] == '%') {
            if (*f == '%') {
                ++f;
                if (!skipSpace(in)) {
                    return converted ? assigned : -1;
                }
            }
            int c = inputGet(in);
            if (c < 0) {
                return converted ? assigned : -1;
            }
            if (c != static_cast<unsigned char>(*f)) {
                inputUnget(in, c);
                return assigned;
            }
            continue;
        }
        ++f;
        bool store = true;
        if (*f == '*') {
            store = false;
            ++f;
        }
        unsigned width = 0;
        while (*f >= '0' && *f <= '9') {
            width = width * 10 + static_cast<unsigned>(*f - '0');
            ++f;
        }
        char conversion = *f;
        if (conversion == 'd' || conversion == 'u' || conversion == 'x') {
            if (!skipSpace(in)) {
                return converted ? assigned : -1;
            }
            unsigned value = 0;
            Field r = scanInteger(in, conversion == 'x' ? 16 : 10, width, value);
            if (r == Field::Ended) {
                return converted ? assigned : -1;
            }
            if (r == Field::NoMatch) {
                return assigned;
            }
            converted = true;
            if (store) {
                if (conversion == 'd') {
                    *va_arg(args, int*) = static_cast<int>(value);
                } else {
                    *va_arg(args, unsigned*) = value;
                }
                ++assigned;
            }
        } else if (conversion == 's') {
            if (!skipSpace(in)) {
                return converted ? assigned : -1;
            }
            char* out = store ? va_arg(args, char*) : nullptr;
            unsigned left = width == 0 ? ~0u : width;
            for (; left > 0; --left) {
                int c = inputGet(in);
                if (c < 0) {
                    break;
                }
                if (isSpace(c)) {
                    inputUnget(in, c);
                    break;
                }
                if (out != nullptr) {
                    *out++ = static_cast<char>(c);
                }
            }
            if (out != nullptr) {
                *out = '\0';
                ++assigned;
            }
            converted = true;
        } else if (conversion == 'c') {
            char* out = store ? va_arg(args, char*) : nullptr;
            unsigned count = width == 0 ? 1 : width;
            for (unsigned i = 0; i < count; ++i) {
                int c = inputGet(in);
                if (c < 0) {
                    // The input ends inside the field: what came is kept and
                    // counted, as the host C library does.
                    if (i == 0) {
                        return converted ? assigned : -1;
                    }
                    return store ? assigned + 1 : assigned;
                }
                if (out != nullptr) {
                    *out++ = static_cast<char>(c);
                }
            }
            if (out != nullptr) {
                ++assigned;
            }
            converted = true;
        } else {
            // A conversion this engine does not have (or the format's end): stop.
            return assigned;
        }
    }
    return assigned;
}

}  // namespace runtime
