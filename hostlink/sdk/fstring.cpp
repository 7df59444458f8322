/*
 * Holds text as one heap buffer whose width is a flag in the length word, and keeps UTF-16 copies
 * of constant texts. The base class only reads the width it has and answers with an empty text or
 * 0 for the other; String converts its buffer first and then uses the base method. An empty text
 * has no buffer, so it is answered from the cache, whose entry for the shared empty constant is
 * made at load.
 */
#include "fstring.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <map>

namespace Corvale {

namespace {

const char8 kEmpty8[1] = {0};

// The keys compare as addresses, not as characters: equal texts at two addresses get two copies. A
// key must therefore stay in place with its content unchanged, since a reused buffer would return
// the copy of its former text.
struct CacheMaps {
    std::map<const char8*, char16*> copies;
    std::map<const char8*, char16*> spare; // kept empty
    ~CacheMaps()
    {
        for (auto& entry : copies)
            std::free(entry.second);
    }
};

CacheMaps& cacheMaps()
{
    // Built on first use, so the initialiser of g_empty16 below, or an earlier caller from another
    // source file, finds the maps ready.
    static CacheMaps maps; // freed at unload
    return maps;
}

// Taken at load, as every empty text16 returns it.
const char16* const g_empty16 = StringCache::get(kEmpty8);

uint32 length16(const char16* s)
{
    uint32 n = 0;
    while (s[n])
        ++n;
    return n;
}

} // namespace

// ConstString

ConstString::~ConstString() = default;

int32 ConstString::length() const { return int32(m_word & kLengthMask); }

const char8* ConstString::text8()
{
    if (m_buffer && !isWide())
        return static_cast<const char8*>(m_buffer);
    return kEmpty8;
}

const char16* ConstString::text16()
{
    if (m_buffer && isWide())
        return static_cast<const char16*>(m_buffer);
    return emptyString16();
}

const char16* ConstString::text() { return text16(); }

void* ConstString::ptr() const { return m_buffer; }

char8 ConstString::getChar8(uint32 index)
{
    if (index < uint32(length()) && m_buffer && !isWide())
        return static_cast<const char8*>(m_buffer)[index];
    return 0;
}

char16 ConstString::getChar16(uint32 index)
{
    if (index < uint32(length()) && m_buffer && isWide())
        return static_cast<const char16*>(m_buffer)[index];
    return 0;
}

// String

String::~String() { freeBuffer(); }

void String::freeBuffer()
{
    std::free(m_buffer);
    m_buffer = nullptr;
}

const char8* String::text8()
{
    if (!m_buffer || (isWide() && !toMultiByte()))
        return kEmpty8;
    return ConstString::text8();
}

const char16* String::text16()
{
    // Without a buffer the shared empty text is returned and the width flag stays as it is.
    if (!m_buffer || (!isWide() && !toWideString()))
        return emptyString16();
    return ConstString::text16();
}

const char16* String::text() { return text16(); }

char8 String::getChar8(uint32 index)
{
    toMultiByte();
    return ConstString::getChar8(index);
}

char16 String::getChar16(uint32 index)
{
    // A failed conversion needs no check: the text is still 8-bit then, and the base method
    // returns 0 for it.
    toWideString();
    return ConstString::getChar16(index);
}

bool String::resize(uint32 length, bool wide)
{
    if (length == 0) {
        freeBuffer();
        setLength(0);
        setWide(wide);
        return true;
    }
    const size_t unit = wide ? sizeof(char16) : sizeof(char8);
    // One extra unit holds the terminator, so 5 wide characters take 12 bytes. A failed realloc
    // leaves the old block valid, and the old text stays whole because the buffer and flags are
    // changed only afterwards. Existing bytes are kept but not converted, so a caller that changes
    // the width must write the content anew.
    void* grown = std::realloc(m_buffer, (size_t(length) + 1) * unit);
    if (!grown)
        return false;
    m_buffer = grown;
    if (wide)
        static_cast<char16*>(m_buffer)[length] = 0;
    else
        static_cast<char8*>(m_buffer)[length] = 0;
    setWide(wide);
    setLength(length);
    return true;
}

String& String::assign(const char8* text)
{
    // The mask keeps the copied count equal to what the 30 length bits can store.
    const uint32 n = text ? uint32(std::strlen(text)) & kLengthMask : 0;
    if (resize(n, false) && n)
        std::memcpy(m_buffer, text, n);
    return *this;
}

String& String::assign(const char16* text)
{
    const uint32 n = text ? length16(text) & kLengthMask : 0;
    if (resize(n, true) && n)
        std::memcpy(m_buffer, text, size_t(n) * sizeof(char16));
    return *this;
}

void String::updateLength()
{
    if (!m_buffer) {
        setLength(0);
        return;
    }
    setLength(isWide() ? length16(static_cast<const char16*>(m_buffer))
                       : uint32(std::strlen(static_cast<const char8*>(m_buffer))));
}

bool String::toWideString()
{
    if (isWide())
        return true;
    if (isEmpty()) {
        // An empty text changes only its width (a terminator of the old
        // width would be too short for the new one).
        freeBuffer();
        setLength(0);
        setWide(true);
        return true;
    }
    const char8* source = static_cast<const char8*>(m_buffer);
    // The length -1 makes the count include the terminator: "abc" gives 4, and updateLength later
    // stores 3. The conversion stops at the first zero, so characters behind an embedded zero are
    // lost.
    const int n = MultiByteToWideChar(CP_ACP, 0, source, -1, nullptr, 0);
    if (n <= 0)
        return false;
    auto* converted = static_cast<char16*>(std::malloc(size_t(n) * sizeof(char16)));
    if (!converted)
        return false;
    if (MultiByteToWideChar(CP_ACP, 0, source, -1, converted, n) <= 0) {
        std::free(converted);
        return false;
    }
    // The old buffer goes only after the conversion has succeeded. Pointers handed out earlier by
    // text8 or ptr are invalid from here on.
    freeBuffer();
    m_buffer = converted;
    setWide(true);
    updateLength();
    return true;
}

bool String::toMultiByte()
{
    if (!isWide())
        return true;
    if (isEmpty()) {
        freeBuffer();
        setLength(0);
        setWide(false);
        return true;
    }
    const char16* source = static_cast<const char16*>(m_buffer);
    const int n = WideCharToMultiByte(CP_ACP, 0, source, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return false;
    auto* converted = static_cast<char8*>(std::malloc(size_t(n)));
    if (!converted)
        return false;
    if (WideCharToMultiByte(CP_ACP, 0, source, -1, converted, n, nullptr, nullptr) <= 0) {
        std::free(converted);
        return false;
    }
    freeBuffer();
    m_buffer = converted;
    setWide(false);
    updateLength();
    return true;
}

// StringCache

const char16* StringCache::get(const char8* text)
{
    if (!text)
        return nullptr;
    CacheMaps& maps = cacheMaps();
    auto it = maps.copies.find(text);
    if (it != maps.copies.end())
        return it->second;
    const size_t n = std::strlen(text);
    auto* copy = static_cast<char16*>(std::malloc((n + 1) * sizeof(char16)));
    // Each byte is zero-extended, without the code page that String uses. The unsigned cast keeps
    // 0xE9 at 0x00E9 instead of sign-extending it to 0xFFE9.
    for (size_t i = 0; i < n; ++i)
        copy[i] = char16(static_cast<unsigned char>(text[i]));
    copy[n] = 0;
    maps.copies.emplace(text, copy);
    return copy;
}

int32 StringCache::size() { return int32(cacheMaps().copies.size()); }

// The fallback serves callers that run before g_empty16 has been initialised.
const char16* emptyString16() { return g_empty16 ? g_empty16 : StringCache::get(kEmpty8); }

} // namespace Corvale
