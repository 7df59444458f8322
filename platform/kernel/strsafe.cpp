/*
 * Bounded wide-string formatting, copying and length measuring. RtlStringCchVPrintfW does the
 * formatting for both printf variants, sending each character through Out, which drops what
 * doesn't fit and remembers it. The Cb functions convert a byte count to characters and call the
 * Cch ones, so the limits are enforced in one place. When text is cut, the shortened string is
 * still terminated and the status is STATUS_BUFFER_OVERFLOW, which NT_SUCCESS treats as a failure.
 */
#include "ntstrsafe.h"

#include <cstdint>

namespace {

// Appends to a bounded buffer, remembering whether anything was cut.
struct Out {
    PWSTR dest;
    // Must be at least 1, since the terminator is written at dest[len] without another check.
    size_t cap;  // characters, including the NUL
    size_t len = 0;
    bool cut = false;
    void put(WCHAR c)
    {
        // Keeps one place free for the NUL: with cap 4, three characters are stored and the fourth
        // sets cut. Once full, len stays put, so no later character can slip in.
        if (len + 1 < cap)
            dest[len++] = c;
        else
            cut = true;
    }
};

// Only left-side padding uses pad. On the right it's spaces, since zeros there would change a
// number: "42" in width 5 with pad 0 gives 00042, and left-aligned gives 42 and three spaces.
void putPadded(Out& o, const WCHAR* text, size_t n, int width, bool left, WCHAR pad)
{
    const size_t w = width > 0 ? size_t(width) : 0;
    if (!left)
        for (size_t i = n; i < w; ++i)
            o.put(pad);
    for (size_t i = 0; i < n; ++i)
        o.put(text[i]);
    if (left)
        for (size_t i = n; i < w; ++i)
            o.put(u' ');
}

} // namespace

NTSTATUS RtlStringCchVPrintfW(PWSTR pszDest, size_t cchDest, PCWSTR pszFormat, va_list ap)
{
    if (!pszDest || cchDest == 0 || cchDest > NTSTRSAFE_MAX_CCH)
        return STATUS_INVALID_PARAMETER;
    Out o{pszDest, cchDest};
    for (PCWSTR f = pszFormat; *f; ++f) {
        if (*f != u'%') {
            o.put(*f);
            continue;
        }
        ++f;
        bool left = false, zero = false;
        // Flags may come in any order and may repeat. The signs +, space and # are accepted but
        // have no effect.
        for (;; ++f) {
            if (*f == u'-')
                left = true;
            else if (*f == u'0')
                zero = true;
            else if (*f == u'+' || *f == u' ' || *f == u'#')
                continue;
            else
                break;
        }
        int width = 0;
        // A star takes the width from the arguments, so it must be read before the value it
        // applies to.
        if (*f == u'*') {
            width = va_arg(ap, int);
            ++f;
        } else {
            while (*f >= u'0' && *f <= u'9')
                width = width * 10 + (*f++ - u'0');
        }
        // -1 means no precision was given, which differs from 0: a dot with no digits after it
        // gives 0, and for a string that prints nothing.
        int precision = -1;
        if (*f == u'.') {
            ++f;
            precision = 0;
            if (*f == u'*') {
                precision = va_arg(ap, int);
                ++f;
            } else {
                while (*f >= u'0' && *f <= u'9')
                    precision = precision * 10 + (*f++ - u'0');
            }
        }
        enum { Default, Short, Long, Wide, LongLong } size = Default;
        if (*f == u'h') {
            size = Short;
            ++f;
        } else if (*f == u'l') {
            ++f;
            if (*f == u'l') {
                size = LongLong;
                ++f;
            } else {
                size = Long;
            }
        } else if (*f == u'w') {
            size = Wide;
            // The f[0], f[1], f[2] test stops at the first mismatch, so it doesn't read past the
            // end of a short format.
            ++f;
        } else if (f[0] == u'I' && f[1] == u'6' && f[2] == u'4') {
            size = LongLong;
            f += 3;
        }
        const WCHAR type = *f;
        // The format ended inside a specification. What was written so far is kept and terminated
        // below.
        if (!type)
            break;
        // Large enough for a sign and the at most 23 digits that rev can hold.
        WCHAR digits[32];
        switch (type) {
        case u'%':
            o.put(u'%');
            break;
        case u'c': {
            // A character passed through variable arguments is promoted to int, so it must be
            // fetched as one.
            WCHAR c = WCHAR(va_arg(ap, int));
            putPadded(o, &c, 1, width, left, u' ');
            break;
        }
        case u'd':
        case u'i':
        case u'u':
        case u'x':
        case u'X': {
            // 'l' is 32 bits, as on Windows.
            const bool isSigned = type == u'd' || type == u'i';
            uint64_t mag;
            bool neg = false;
            if (size == LongLong) {
                if (isSigned) {
                    int64_t v = va_arg(ap, long long);
                    neg = v < 0;
                    // Negating in unsigned arithmetic also works for the smallest 64-bit value,
                    // whose negation would overflow a signed type.
                    mag = neg ? uint64_t(0) - uint64_t(v) : uint64_t(v);
                } else {
                    mag = va_arg(ap, unsigned long long);
                }
            } else {
                // Short and 32-bit values alike arrive as an int; the casts below cut it to size.
                // With h, an argument of 65535 prints as -1 for d and as 65535 for u.
                const int raw = va_arg(ap, int);
                if (isSigned) {
                    int64_t v = size == Short ? int16_t(raw) : int32_t(raw);
                    neg = v < 0;
                    // v comes from at most 32 bits, so negating it in 64 bits can't overflow.
                    mag = neg ? uint64_t(-v) : uint64_t(v);
                } else {
                    mag = size == Short ? uint16_t(raw) : uint32_t(raw);
                }
            }
            const unsigned base = (type == u'x' || type == u'X') ? 16 : 10;
            const char* set = type == u'X' ? "0123456789ABCDEF" : "0123456789abcdef";
            size_t n = 0;
            // Digits are produced lowest first and reversed later. The largest 64-bit decimal has
            // 20 digits.
            WCHAR rev[24];
            // Runs at least once, so zero prints as 0.
            do {
                rev[n++] = WCHAR(set[mag % base]);
                mag /= base;
            } while (mag);
            // Precision is a minimum digit count, filled with leading zeros and capped at 23 to
            // stay inside rev.
            while (precision > 0 && n < size_t(precision) && n < 23)
                rev[n++] = u'0';
            size_t k = 0;
            // With zero padding the sign must come before the zeros, so it's written at once and
            // takes one place of the width: -42 with %05d gives the sign, then 0042 in width 4.
            // Otherwise the sign joins the digits and is padded along with them.
            if (neg && zero && !left && precision < 0) {
                o.put(u'-');
                if (width > 0)
                    --width;
            } else if (neg) {
                digits[k++] = u'-';
            }
            while (n)
                digits[k++] = rev[--n];
            // Zeros are used only without left alignment and without a precision; in other cases
            // the width is filled with spaces.
            putPadded(o, digits, k, width, left, zero && !left && precision < 0 ? u'0' : u' ');
            break;
        }
        case u's':
        case u'S':
        case u'Z': {
            // The functions are wide, so plain s means a wide string and plain S a narrow one; h
            // makes s narrow and l makes S wide.
            const bool narrow = (type == u'S' && size != Long) || (type == u's' && size == Short);
            if (type == u'Z' && size == Wide) {
                auto* us = va_arg(ap, PCUNICODE_STRING);
                // A counted string is measured by Length, as it may have no NUL. A null one prints
                // as nothing but its padding, not as (null).
                size_t n = us && us->Buffer ? us->Length / sizeof(WCHAR) : 0;
                if (precision >= 0 && n > size_t(precision))
                    n = size_t(precision);
                putPadded(o, n ? us->Buffer : u"", n, width, left, u' ');
            } else if (narrow) {
                const char* s = va_arg(ap, const char*);
                if (!s)
                    s = "(null)";
                size_t n = 0;
                while (s[n] && (precision < 0 || n < size_t(precision)))
                    ++n;
                for (size_t i = n; !left && int(i) < width; ++i)
                    o.put(u' ');
                // Going through unsigned char keeps bytes from 0x80 up from being sign-extended:
                // 0xE9 becomes U+00E9 and not U+FFE9.
                for (size_t i = 0; i < n; ++i)
                    o.put(WCHAR(static_cast<unsigned char>(s[i])));
                for (size_t i = n; left && int(i) < width; ++i)
                    o.put(u' ');
            } else {
                PCWSTR s = va_arg(ap, PCWSTR);
                if (!s)
                    s = u"(null)";
                size_t n = 0;
                while (s[n] && (precision < 0 || n < size_t(precision)))
                    ++n;
                putPadded(o, s, n, width, left, u' ');
            }
            break;
        }
        default:
            return STATUS_INVALID_PARAMETER;
        }
    }
    // len is at most cap - 1, so the terminator always fits.
    pszDest[o.len] = 0;
    return o.cut ? STATUS_BUFFER_OVERFLOW : STATUS_SUCCESS;
}

NTSTATUS RtlStringCchPrintfW(PWSTR pszDest, size_t cchDest, PCWSTR pszFormat, ...)
{
    va_list ap;
    va_start(ap, pszFormat);
    NTSTATUS st = RtlStringCchVPrintfW(pszDest, cchDest, pszFormat, ap);
    va_end(ap);
    return st;
}

NTSTATUS RtlStringCbPrintfW(PWSTR pszDest, size_t cbDest, PCWSTR pszFormat, ...)
{
    va_list ap;
    va_start(ap, pszFormat);
    // Division drops an odd trailing byte: 7 bytes hold 3 characters. A size below one character
    // becomes 0 and is rejected.
    NTSTATUS st = RtlStringCchVPrintfW(pszDest, cbDest / sizeof(WCHAR), pszFormat, ap);
    va_end(ap);
    return st;
}

// Copies as much as fits and always terminates once the arguments are accepted. A cchDest of 4
// takes "abc" whole; "abcd" leaves "abc" and returns STATUS_BUFFER_OVERFLOW.
NTSTATUS RtlStringCchCopyW(PWSTR pszDest, size_t cchDest, PCWSTR pszSrc)
{
    if (!pszDest || cchDest == 0 || cchDest > NTSTRSAFE_MAX_CCH)
        return STATUS_INVALID_PARAMETER;
    size_t i = 0;
    for (; pszSrc[i]; ++i) {
        // Only reached with a character still to copy, so a source that fits exactly isn't
        // reported as cut.
        if (i + 1 >= cchDest) {
            pszDest[i] = 0;
            return STATUS_BUFFER_OVERFLOW;
        }
        pszDest[i] = pszSrc[i];
    }
    pszDest[i] = 0;
    return STATUS_SUCCESS;
}

NTSTATUS RtlStringCbCopyW(PWSTR pszDest, size_t cbDest, PCWSTR pszSrc)
{
    return RtlStringCchCopyW(pszDest, cbDest / sizeof(WCHAR), pszSrc);
}

// Succeeds only if a NUL lies within the first cchMax characters, and reads no further than that.
// The length excludes the NUL, so "abc" needs a cchMax of at least 4 to give 3.
NTSTATUS RtlStringCchLengthW(PCWSTR psz, size_t cchMax, size_t* pcchLength)
{
    // Cleared first, so a failing call leaves 0 there.
    if (pcchLength)
        *pcchLength = 0;
    if (!psz || cchMax > NTSTRSAFE_MAX_CCH)
        return STATUS_INVALID_PARAMETER;
    for (size_t i = 0; i < cchMax; ++i) {
        if (!psz[i]) {
            if (pcchLength)
                *pcchLength = i;
            return STATUS_SUCCESS;
        }
    }
    return STATUS_INVALID_PARAMETER;
}

// Same search with sizes in bytes: "abc" gives 6, and any failure gives 0.
NTSTATUS RtlStringCbLengthW(PCWSTR psz, size_t cbMax, size_t* pcbLength)
{
    size_t cch = 0;
    NTSTATUS st = RtlStringCchLengthW(psz, cbMax / sizeof(WCHAR), &cch);
    if (pcbLength)
        *pcbLength = NT_SUCCESS(st) ? cch * sizeof(WCHAR) : 0;
    return st;
}
