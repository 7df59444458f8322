/*
 * Keeps the registry as a tree of keys in memory behind one mutex. A caller's path is first
 * brought to canonical form outside the lock, then walked part by part from an unnamed top key
 * whose children are the roots. Names compare through a case folding defined here, while the
 * spelling from creation is kept for enumeration. Injected failure rules are consulted under the
 * same lock and can end an operation with a chosen status. Value access and enumeration go through
 * withKey; creating, opening and deleting keys do their own checks, because they need them in
 * another order.
 */
#include "registry/store.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace plat::registry {

namespace {

// Folds ASCII and Latin-1 small letters by subtracting 32, so 0xE9 becomes 0xC9. The division sign
// 0xF7 lies inside the letter range but has no capital, and 0xFF is left out because its capital
// is outside Latin-1. One unit gives one unit, which lets namesEqual compare lengths first.
char16_t upcase(char16_t c)
{
    if (c >= u'a' && c <= u'z')
        return char16_t(c - 32);
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
        return char16_t(c - 32);
    return c;
}

// Makes the text used as map key for subkeys and for matching failure rules. It has to agree with
// namesEqual, so both go through upcase.
std::u16string fold(std::u16string_view s)
{
    std::u16string r(s);
    for (auto& c : r)
        c = upcase(c);
    return r;
}

// Empty components are kept: "\A" gives an empty part and "A", and an empty path gives one empty
// part. canonicalPath relies on this to recognise kernel paths and to refuse doubled backslashes.
// The parts are views, so the text behind path must outlive them.
std::vector<std::u16string_view> split(std::u16string_view path)
{
    std::vector<std::u16string_view> parts;
    size_t i = 0;
    // Going on while i equals the size lets a path ending in a backslash yield its last, empty
    // part; after the final part i is size + 1 and the loop ends.
    while (i <= path.size()) {
        size_t j = path.find(u'\\', i);
        if (j == std::u16string_view::npos)
            j = path.size();
        parts.push_back(path.substr(i, j - i));
        i = j + 1;
    }
    return parts;
}

} // namespace

// A parent owns its children, so erasing a map entry frees the whole subtree. Values sit in a
// vector to keep the order in which they were first set.
struct Store::Key {
    std::u16string name;
    std::map<std::u16string, std::unique_ptr<Key>> subkeys;  // by folded name
    std::vector<std::pair<std::u16string, ValueData>> values;
    bool isVolatile = false;

    Key* child(std::u16string_view n) const
    {
        auto it = subkeys.find(fold(n));
        return it == subkeys.end() ? nullptr : it->second.get();
    }
    // Call this after child() has returned null: an entry with the same folded name would be
    // replaced together with its subtree. The returned pointer outlives the move, since the map
    // holds the key by pointer.
    Key* addChild(std::u16string_view n)
    {
        auto k = std::make_unique<Key>();
        k->name = std::u16string(n);
        Key* raw = k.get();
        subkeys[fold(n)] = std::move(k);
        return raw;
    }
    std::pair<std::u16string, ValueData>* value(std::u16string_view n)
    {
        for (auto& v : values)
            if (namesEqual(v.first, n))
                return &v;
        return nullptr;
    }
};

// A positive count is the number of hits left; zero or less keeps the rule until it is removed.
// folded holds the rule's path after fold().
struct Store::Rule {
    int id;
    std::u16string folded;
    unsigned ops;
    Status status;
    int count;
    bool subtree;
};

bool namesEqual(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (upcase(a[i]) != upcase(b[i]))
            return false;
    return true;
}

std::u16string asciiUpper(std::u16string_view s)
{
    std::u16string r(s);
    for (auto& c : r)
        if (c >= u'a' && c <= u'z')
            c = char16_t(c - 32);
    return r;
}

// The lead byte gives the first payload bits and the number of bytes to follow, each of which adds
// six bits. Malformed text is not rejected: a sequence cut off by the end yields the bits gathered
// so far, and a stray continuation byte passes through as its own value.
std::u16string u16(std::string_view text)
{
    std::u16string r;
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        char32_t cp = c;
        int extra = 0;
        if (c >= 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else if (c >= 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if (c >= 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        }
        ++i;
        for (int k = 0; k < extra && i < text.size(); ++k, ++i)
            cp = (cp << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
        // Above the BMP two surrogates are needed: U+1F3B9 less 0x10000 is 0xF3B9, whose upper
        // bits 0x3C give 0xD83C and whose low ten bits 0x3B9 give 0xDFB9.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            r.push_back(char16_t(0xD800 + (cp >> 10)));
            r.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            r.push_back(char16_t(cp));
        }
    }
    return r;
}

// Encodes each UTF-16 unit by itself in one to three bytes, without joining surrogate pairs.
// 0x20AC, for example, becomes E2 82 AC.
std::string u8(std::u16string_view text)
{
    std::string r;
    for (char16_t c : text) {
        if (c < 0x80) {
            r.push_back(char(c));
        } else if (c < 0x800) {
            r.push_back(char(0xC0 | (c >> 6)));
            r.push_back(char(0x80 | (c & 0x3F)));
        } else {
            r.push_back(char(0xE0 | (c >> 12)));
            r.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            r.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return r;
}

std::optional<std::u16string> Store::canonicalPath(std::u16string_view path)
{
    // Trailing backslashes are forgiven, so "HKLM\" names the root itself; empty components
    // elsewhere are refused further down.
    while (!path.empty() && path.back() == u'\\')
        path.remove_suffix(1);
    std::vector<std::u16string_view> parts = split(path);
    size_t first = 0;
    std::u16string root;
    if (!parts.empty() && parts[0].empty()) {
        // Kernel form: \REGISTRY\MACHINE\..., \REGISTRY\USER\...
        if (parts.size() < 3 || !namesEqual(parts[1], u"REGISTRY"))
            return std::nullopt;
        if (namesEqual(parts[2], u"MACHINE"))
            root = u"HKEY_LOCAL_MACHINE";
        else if (namesEqual(parts[2], u"USER"))
            root = u"HKEY_USERS";
        else
            return std::nullopt;
        first = 3;
    } else if (!parts.empty()) {
        // Long and short root names end in one spelling, so they reach the same key and the same
        // failure rules. HKCR\.mid becomes HKEY_LOCAL_MACHINE\SOFTWARE\Classes\.mid.
        auto r = parts[0];
        if (namesEqual(r, u"HKEY_LOCAL_MACHINE") || namesEqual(r, u"HKLM"))
            root = u"HKEY_LOCAL_MACHINE";
        else if (namesEqual(r, u"HKEY_CURRENT_USER") || namesEqual(r, u"HKCU"))
            root = u"HKEY_CURRENT_USER";
        else if (namesEqual(r, u"HKEY_USERS") || namesEqual(r, u"HKU"))
            root = u"HKEY_USERS";
        else if (namesEqual(r, u"HKEY_CLASSES_ROOT") || namesEqual(r, u"HKCR"))
            root = u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes";
        else
            return std::nullopt;
        first = 1;
    } else {
        return std::nullopt;
    }
    std::u16string out = root;
    for (size_t i = first; i < parts.size(); ++i) {
        if (parts[i].empty())
            return std::nullopt;
        out += u'\\';
        out += parts[i];
    }
    return out;
}

// Leading backslashes of sub are dropped, so "A" and "\B" give "A\B", and an empty sub gives base
// unchanged. The result is not validated here.
std::u16string Store::join(std::u16string_view base, std::u16string_view sub)
{
    while (!sub.empty() && sub.front() == u'\\')
        sub.remove_prefix(1);
    std::u16string r(base);
    if (!sub.empty()) {
        if (!r.empty() && r.back() != u'\\')
            r += u'\\';
        r += sub;
    }
    return r;
}

Store::Store() : m_root(std::make_unique<Key>()) { reset(); }

// Defined here because destroying m_root and m_rules needs the full definitions of Key and Rule,
// which the header only declares.
Store::~Store() = default;

// Looks at no failure rules. The caller holds m_mutex, and the pointer is good only while it keeps
// the lock.
Store::Key* Store::find(const std::u16string& canonical) const
{
    Key* k = m_root.get();
    for (auto part : split(canonical)) {
        k = k->child(part);
        if (!k)
            return nullptr;
    }
    return k;
}

// The first matching rule in injection order wins. A hit uses up one count, so ask once per
// operation attempted. The rules are mutable because const queries pass through here too.
bool Store::fail(const std::u16string& canonical, Op op, Status* status) const
{
    const std::u16string f = fold(canonical);
    for (auto it = m_rules.begin(); it != m_rules.end(); ++it) {
        if (!(it->ops & op))
            continue;
        bool hit = f == it->folded;
        // Requiring a backslash right after the prefix keeps siblings apart: a subtree rule on
        // HKEY_USERS\A covers HKEY_USERS\A\B but not HKEY_USERS\AB.
        if (!hit && it->subtree)
            hit = f.size() > it->folded.size() && f.compare(0, it->folded.size(), it->folded) == 0 &&
                  f[it->folded.size()] == u'\\';
        if (!hit)
            continue;
        *status = it->status;
        // Erasing invalidates the iterator, so the status is copied out before and the loop is
        // left right after.
        if (it->count > 0 && --it->count == 0)
            m_rules.erase(it);
        return true;
    }
    return false;
}

Store::Key* Store::lookup(const std::u16string& canonical, Op op, Status* status) const
{
    // Existence comes first: a missing key is NotFound even when a rule covers it, and the miss
    // uses up no count.
    Key* k = find(canonical);
    if (!k) {
        *status = Status::NotFound;
        return nullptr;
    }
    if (fail(canonical, op, status))
        return nullptr;
    return k;
}

// use runs with m_mutex held, and the mutex is not recursive, so it must not call a Store method
// that locks.
template <class Use>
Status Store::withKey(std::u16string_view path, Op op, Use&& use) const
{
    auto canon = canonicalPath(path);
    if (!canon)
        return Status::InvalidName;
    std::lock_guard<std::mutex> g(m_mutex);
    Status st;
    Key* k = lookup(*canon, op, &st);
    return k ? use(*k) : st;
}

// Walks down from the top key and adds what is missing. Each added key is checked against
// kCreateKey, an existing last key against kOpenWrite, and existing keys on the way against
// nothing. When a rule stops the call part way, the parents already added stay.
Status Store::createKey(std::u16string_view path, bool createParents, bool* created, bool isVolatile)
{
    if (created)
        *created = false;
    auto canon = canonicalPath(path);
    if (!canon)
        return Status::InvalidName;
    std::lock_guard<std::mutex> g(m_mutex);
    Status st;
    Key* k = m_root.get();
    auto parts = split(*canon);
    std::u16string sofar;
    for (size_t i = 0; i < parts.size(); ++i) {
        sofar = i ? sofar + u"\\" + std::u16string(parts[i]) : std::u16string(parts[i]);
        Key* c = k->child(parts[i]);
        if (!c) {
            // The roots always exist; anything below them is created on demand.
            if (i + 1 < parts.size() && !createParents && k != m_root.get())
                return Status::NotFound;
            // sofar is the path of the key about to be added, so a rule on a missing parent
            // already stops the call at that level.
            if (fail(sofar, kCreateKey, &st))
                return st;
            c = k->addChild(parts[i]);
            c->isVolatile = isVolatile;
            if (i + 1 == parts.size() && created)
                *created = true;
        } else if (i + 1 == parts.size()) {
            if (fail(sofar, kOpenWrite, &st))
                return st;
        }
        k = c;
    }
    return Status::Success;
}

Status Store::openKey(std::u16string_view path, bool forWrite)
{
    auto canon = canonicalPath(path);
    if (!canon)
        return Status::InvalidName;
    std::lock_guard<std::mutex> g(m_mutex);
    Status st;
    // Unlike in lookup, the rules come before existence, so an injected failure can also answer
    // for a key that does not exist.
    if (fail(*canon, forWrite ? kOpenWrite : kOpenRead, &st))
        return st;
    return find(*canon) ? Status::Success : Status::NotFound;
}

bool Store::keyExists(std::u16string_view path) const
{
    auto canon = canonicalPath(path);
    if (!canon)
        return false;
    std::lock_guard<std::mutex> g(m_mutex);
    return find(*canon) != nullptr;
}

Status Store::deleteKey(std::u16string_view path, bool recursive)
{
    auto canon = canonicalPath(path);
    if (!canon)
        return Status::InvalidName;
    std::lock_guard<std::mutex> g(m_mutex);
    auto parts = split(*canon);
    // HKCR is not held back by this test: its canonical form has three parts, so it counts as an
    // ordinary key.
    if (parts.size() < 2)
        return Status::AccessDenied;  // roots stay
    Status st;
    if (fail(*canon, kDeleteKey, &st))
        return st;
    Key* k = find(*canon);
    if (!k)
        return Status::NotFound;
    if (!recursive && !k->subkeys.empty())
        return Status::HasSubkeys;
    // With at least two parts there is a backslash to find, and since the key was found its parent
    // exists too.
    const size_t cut = canon->rfind(u'\\');
    Key* parent = find(canon->substr(0, cut));
    parent->subkeys.erase(fold(parts.back()));
    return Status::Success;
}

Status Store::setValue(std::u16string_view path, std::u16string_view name, uint32_t type,
                       const void* data, size_t size)
{
    ValueData v;
    v.type = type;
    // With size zero, data is not read and may be null; the value is then stored empty.
    if (size)
        v.data.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    return withKey(path, kSetValue, [&](Key& k) {
        // Overwriting replaces type and data only; the value keeps its place in the enumeration
        // and the spelling of its first name.
        if (auto* existing = k.value(name))
            existing->second = std::move(v);
        else
            k.values.emplace_back(std::u16string(name), std::move(v));
        return Status::Success;
    });
}

Status Store::queryValue(std::u16string_view path, std::u16string_view name, ValueData* out) const
{
    return withKey(path, kQueryValue, [&](Key& k) {
        auto* v = k.value(name);
        if (!v)
            return Status::NotFound;
        // A null out turns the call into a test for existence.
        if (out)
            *out = v->second;
        return Status::Success;
    });
}

Status Store::deleteValue(std::u16string_view path, std::u16string_view name)
{
    return withKey(path, kDeleteValue, [&](Key& k) {
        for (auto it = k.values.begin(); it != k.values.end(); ++it) {
            if (namesEqual(it->first, name)) {
                k.values.erase(it);
                return Status::Success;
            }
        }
        return Status::NotFound;
    });
}

Status Store::enumKey(std::u16string_view path, uint32_t index, std::u16string* name) const
{
    return withKey(path, kEnumerate, [&](Key& k) {
        if (index >= k.subkeys.size())
            return Status::NoMoreItems;
        // The index counts in folded name order, so adding or deleting a subkey between two calls
        // can shift what it refers to.
        auto it = k.subkeys.begin();
        std::advance(it, index);
        if (name)
            *name = it->second->name;
        return Status::Success;
    });
}

Status Store::enumValue(std::u16string_view path, uint32_t index, std::u16string* name,
                        ValueData* out) const
{
    return withKey(path, kEnumerate, [&](Key& k) {
        if (index >= k.values.size())
            return Status::NoMoreItems;
        if (name)
            *name = k.values[index].first;
        if (out)
            *out = k.values[index].second;
        return Status::Success;
    });
}

// Takes the lock anew for each name, so this is no snapshot. Whatever status ends the loop, the
// names gathered so far are returned; a missing key gives an empty list.
std::vector<std::u16string> Store::subKeyNames(std::u16string_view path) const
{
    std::vector<std::u16string> r;
    std::u16string n;
    for (uint32_t i = 0; enumKey(path, i, &n) == Status::Success; ++i)
        r.push_back(n);
    return r;
}

std::vector<std::u16string> Store::valueNames(std::u16string_view path) const
{
    std::vector<std::u16string> r;
    std::u16string n;
    for (uint32_t i = 0; enumValue(path, i, &n, nullptr) == Status::Success; ++i)
        r.push_back(n);
    return r;
}

void Store::dropVolatileKeys()
{
    std::lock_guard<std::mutex> g(m_mutex);
    // A work list takes the place of recursion. Erasing a volatile key frees its subtree, so only
    // surviving keys are queued and their pointers stay good.
    std::vector<Key*> pending = {m_root.get()};
    while (!pending.empty()) {
        Key* k = pending.back();
        pending.pop_back();
        for (auto it = k->subkeys.begin(); it != k->subkeys.end();) {
            if (it->second->isVolatile) {
                it = k->subkeys.erase(it);
            } else {
                pending.push_back(it->second.get());
                ++it;
            }
        }
    }
}

void Store::reset()
{
    {
        // The lock ends with this block because createKey below takes it again. m_nextRule is not
        // set back, so an id from before a reset does not come to name a newer rule.
        std::lock_guard<std::mutex> g(m_mutex);
        m_root = std::make_unique<Key>();
        m_rules.clear();
    }
    static const char16_t* const kSkeleton[] = {
        u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes",
        u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
        u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Class",
        u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\MediaCategories",
        u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum",
        u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services",
        u"HKEY_CURRENT_USER\\Software",
        u"HKEY_USERS\\.DEFAULT",
    };
    for (auto p : kSkeleton)
        createKey(p, true);
}

int Store::injectFailure(std::u16string_view path, unsigned ops, Status status, int count,
                         bool subtree)
{
    auto canon = canonicalPath(path);
    std::lock_guard<std::mutex> g(m_mutex);
    const int id = m_nextRule++;
    m_rules.push_back(Rule{id, fold(canon ? *canon : std::u16string(path)), ops, status,
                           count, subtree});
    return id;
}

void Store::removeFailure(int id)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_rules.erase(std::remove_if(m_rules.begin(), m_rules.end(),
                                 [id](const Rule& r) { return r.id == id; }),
                  m_rules.end());
}

void Store::clearFailures()
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_rules.clear();
}

Store& machine()
{
    // Built on first use, so it is ready even for callers that run during static initialisation.
    static Store s;
    return s;
}

} // namespace plat::registry
