// Text objects that hold either 8-bit or UTF-16 text and convert between
// the two in place (ANSI code page), and the process-wide cache of UTF-16
// copies of the library's 8-bit text constants.
#pragma once

#include <hostsdk/ftypes.h>

namespace Corvale {

class ConstString {
public:
    enum : uint32 {
        kLengthMask = 0x3FFFFFFFu,
        kWideBit = 0x40000000u,
        kReservedBit = 0x80000000u,
    };

    ConstString() = default;
    ConstString(const ConstString&) = delete;
    ConstString& operator=(const ConstString&) = delete;

    virtual ~ConstString();
    virtual int32 length() const;
    virtual const char8* text8();
    virtual const char16* text16();
    virtual const char16* text(); // the platform text: UTF-16
    virtual void* ptr() const;
    virtual char8 getChar8(uint32 index);
    virtual char16 getChar16(uint32 index);

    bool isWide() const { return (m_word & kWideBit) != 0; }
    bool isEmpty() const { return !m_buffer || length() == 0; }
    uint32 lengthWord() const { return m_word; }

protected:
    void* m_buffer = nullptr; // null for an empty text
    uint32 m_word = 0;        // length, width bit, reserved bit
};

class String : public ConstString {
public:
    String() = default;
    explicit String(const char8* text) { assign(text); }
    explicit String(const char16* text) { assign(text); }
    ~String() override;

    const char8* text8() override;
    const char16* text16() override;
    const char16* text() override;
    char8 getChar8(uint32 index) override;
    char16 getChar16(uint32 index) override;

    String& assign(const char8* text);
    String& assign(const char16* text);
    // Convert in place; false (text unchanged) when the conversion fails.
    bool toWideString();
    bool toMultiByte();
    // Makes room for length characters of the given width, terminated;
    // length 0 frees the buffer. False when memory runs out.
    bool resize(uint32 length, bool wide);
    // Sets the length to the buffer's terminated length.
    void updateLength();

    // For tests of the reserved bit.
    void setReservedBit(bool on) { m_word = on ? (m_word | kReservedBit) : (m_word & ~kReservedBit); }

private:
    void setLength(uint32 length) { m_word = (m_word & ~kLengthMask) | (length & kLengthMask); }
    void setWide(bool wide) { m_word = wide ? (m_word | kWideBit) : (m_word & ~kWideBit); }
    void freeBuffer();
};

// UTF-16 copies of 8-bit text constants, keyed by the constant's address.
class StringCache {
public:
    // The copy of text (created on first use, kept until unload); null for a
    // null text.
    static const char16* get(const char8* text);
    static int32 size();
};

// The cached UTF-16 form of the empty text.
const char16* emptyString16();

} // namespace Corvale
