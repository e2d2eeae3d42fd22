/*
 * Keeps an INI file in memory as sections of items, each with the comment block above it, all
 * texts held in one arena string and referred to by offset and length. Ini_ReadFromFile reads the
 * whole file within a size limit and Parse appends its sections; a hash index finds the first
 * section of a name without regard to ASCII case. The Put functions check that names read back,
 * then replace every same-named item in place and keep its comments; the getters unescape or parse
 * the stored value. Render writes header, sections and trailing comments with CR LF and splits
 * long values into numbered " Line" pieces, which Parse joins back. Ini_WriteToFile renders and
 * hands the text and a temporary name in the target's folder to ReplaceIniFile.
 */
#include "app/inifile.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include "app/fixed_text.h"
#include "app/inifile_platform.h"

namespace {

// All texts of an object live in one arena; names, values and comments refer into it. This
// keeps a file of 100 000 tiny sections at a small multiple of its size in memory.
struct Ref {
    // Offsets rather than pointers, so a Ref stays valid when the arena string reallocates as it
    // grows; Store keeps both within 32 bits.
    std::uint32_t off = 0;
    std::uint32_t len = 0;
};

struct Item {
    Ref name;
    Ref value;    // escaped form, as in the file, without the quotes
    Ref comment;  // comment lines joined with CR LF; empty when none
    // Set when the value stood in double quotes in the file or came from Ini_PutString; Render
    // then always writes it quoted.
    bool quoted = false;
};

struct Section {
    Ref name;
    // The comment block that stood directly above the section line, joined with CR LF.
    Ref comment;
    std::vector<Item> items;
};

bool IsBlank(unsigned char c)
{
    // The same set as isspace in the C locale, without depending on the current locale.
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

unsigned char Fold(unsigned char c)
{
    // ASCII letters only: bytes above 127, such as UTF-8 sequences, compare exactly.
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

bool SameName(std::string_view a, std::string_view b)
{
    // Case-insensitive for ASCII letters only, so "Port" and "PORT" match but accented letters of
    // different case do not.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Fold(static_cast<unsigned char>(a[i])) != Fold(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::uint64_t NameHash(std::string_view s)
{
    std::uint64_t h = 1469598103934665603ULL;
    for (char c : s) {
        // Each byte is folded before mixing, so names equal under SameName hash alike, which Probe
        // relies on.
        h ^= Fold(static_cast<unsigned char>(c));
        h *= 1099511628211ULL;
    }
    // spread the bits: the table is indexed by the low ones
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    return h;
}

std::string_view Trim(std::string_view s)
{
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && IsBlank(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && IsBlank(static_cast<unsigned char>(s[e - 1])))
        --e;
    // Returns a view into s, so the result is valid only as long as the viewed text is.
    return s.substr(b, e - b);
}

// A piece of a split value: " Line" (first occurrence) followed by digits up to the end.
// Gives the length of the base name and whether the number is 1.
bool IsPiece(std::string_view name, std::size_t *baseLen, bool *numberOne)
{
    // Examples: "Key Line0001" gives base length 3 and number one; "Key Line0002" is a piece but
    // not number one; "Key Line" and "Key Line12x" are not pieces; in "A Line B Line1" only the
    // first " Line" is looked at, so it is not a piece.
    std::size_t at = name.find(" Line");
    if (at == std::string_view::npos)
        return false;
    std::string_view digits = name.substr(at + 5);
    if (digits.empty())
        return false;
    for (char c : digits)
        if (c < '0' || c > '9')
            return false;
    std::size_t z = 0;
    // Leading zeros are skipped, so "0001" and "1" both count as one; "0000" leaves nothing and is
    // not one.
    while (z < digits.size() && digits[z] == '0')
        ++z;
    *baseLen = at;
    *numberOne = digits.substr(z) == "1";
    return true;
}

// A name we store must read back as itself from the file we write.
bool NameReadsBack(const char *name, bool isItem)
{
    // Rejects names the parser would read differently: end blanks would be trimmed, a line break
    // would split the line, and an item name starting with ";" or "[" or holding "=" would read as
    // a comment, a section or a shorter key.
    if (!name)
        return false;
    std::string_view s(name);
    if (s.empty() || s.size() > INI_MAX_NAME || Trim(s).size() != s.size())
        return false;
    if (s.find_first_of("\r\n") != std::string_view::npos)
        return false;
    if (isItem && (s[0] == ';' || s[0] == '[' || s.find('=') != std::string_view::npos))
        return false;
    return true;
}

}  // namespace

struct IniObject {
    std::string text;  // the arena
    std::vector<Section> sections;
    Ref header;
    Ref trailing;
    // Open-addressing index of section names, first occurrence only. A slot keeps the name's
    // hash so that probing and growing need not touch the names themselves.
    struct Slot {
        // The 1-based number lets zero stand for a free slot.
        std::uint32_t section = 0;  // section number + 1; 0 marks a free slot
        std::uint32_t hash = 0;
    };
    std::vector<Slot> slots;
    // Occupied slots; fewer than the sections when names repeat, since only the first of a name is
    // indexed. AddSection keeps it at most half the slot count.
    std::size_t indexed = 0;

    std::string_view View(Ref r) const { return std::string_view(text).substr(r.off, r.len); }

    Ref Store(std::string_view s)
    {
        // Offsets past 32 bits would wrap; bad_alloc is thrown instead, and every public entry
        // point that stores text turns it into INI_ERR_OUT_OF_MEMORY.
        if (s.size() > UINT32_MAX || text.size() > UINT32_MAX - s.size())
            throw std::bad_alloc();
        Ref r{static_cast<std::uint32_t>(text.size()), static_cast<std::uint32_t>(s.size())};
        text.append(s);
        return r;
    }

    // The slot that holds the name, or the free slot where it would go.
    std::size_t Probe(std::string_view name, std::uint32_t hash) const
    {
        // The mask needs a power-of-two slot count, which Grow keeps (64, then doubling); a free
        // slot always exists at half load, so the loop ends.
        std::size_t mask = slots.size() - 1;
        std::size_t i = hash & mask;
        // The stored hash is compared first, so names are compared only on a full hash match.
        while (slots[i].section != 0 &&
               !(slots[i].hash == hash && SameName(View(sections[slots[i].section - 1].name), name)))
            i = (i + 1) & mask;
        return i;
    }

    long FindSection(std::string_view name) const
    {
        // No slots means no section was ever added.
        if (slots.empty())
            return -1;
        const Slot &slot = slots[Probe(name, static_cast<std::uint32_t>(NameHash(name)))];
        return slot.section == 0 ? -1 : static_cast<long>(slot.section - 1);
    }

    void Grow()
    {
        std::vector<Slot> old;
        old.swap(slots);
        // Reinsertion uses the stored hashes only: the old table holds no duplicate names, so no
        // names need comparing.
        slots.assign(old.empty() ? 64 : old.size() * 2, Slot{});
        std::size_t mask = slots.size() - 1;
        for (const Slot &slot : old) {
            if (slot.section == 0)
                continue;
            std::size_t i = slot.hash & mask;
            while (slots[i].section != 0)
                i = (i + 1) & mask;
            slots[i] = slot;
        }
    }

    Section &AddSection(std::string_view name, std::string_view comment)
    {
        if (sections.size() >= UINT32_MAX - 1)
            throw std::bad_alloc();
        // Grows before inserting: with 64 slots, 31 indexed names still allow one more ((31+1)*2 =
        // 64), while the 33rd name grows the table to 128. The first call sets up 64 slots.
        if ((indexed + 1) * 2 > slots.size())
            Grow();
        Section s;
        s.name = Store(name);
        s.comment = Store(comment);
        // The section is appended before probing, so its 1-based number is sections.size() when
        // the slot is filled below.
        sections.push_back(std::move(s));
        std::uint32_t hash = static_cast<std::uint32_t>(NameHash(name));
        std::size_t i = Probe(name, hash);
        // A repeated name keeps the first section's slot; the later section is still kept and
        // rendered, but lookup by name never reaches it.
        if (slots[i].section == 0) {
            slots[i] = Slot{static_cast<std::uint32_t>(sections.size()), hash};
            ++indexed;
        }
        return sections.back();
    }

    const Item *FindItem(const char *section, const char *item) const
    {
        if (!section || !item)
            return nullptr;
        // The first item of that name in the first section of that name; items are scanned
        // linearly.
        long s = FindSection(section);
        if (s < 0)
            return nullptr;
        for (const Item &it : sections[s].items)
            if (SameName(View(it.name), item))
                return &it;
        return nullptr;
    }

    void Parse(std::string_view file);
    void JoinPieces(Section &section);
    void Put(const char *section, const char *item, std::string_view value, bool quoted);
    std::string Render() const;
};

// ---- reading ----

void IniObject::Parse(std::string_view file)
{
    std::size_t pos = 0;
    // A leading UTF-8 byte order mark is skipped.
    if (file.substr(0, 3) == "\xEF\xBB\xBF")
        pos = 3;
    std::string pending;  // the comment block waiting for its section or item line
    // Only a parse into an empty object may turn the opening comment block into the header;
    // parsing more into a filled object leaves the header alone.
    bool atTop = sections.empty() && header.len == 0;
    Section *current = nullptr;
    // Only sections added by this call are joined and filtered at the end.
    const std::size_t firstNew = sections.size();

    // Outside the top, a block before a blank or unrecognised line is kept and goes to the next
    // section or item: "; b", blank line, "[T]" gives T the comment "; b".
    auto dropped = [&]() {
        // A block at the very top followed by an empty or unrecognised line is the header.
        if (atTop && !pending.empty()) {
            header = Store(pending);
            pending.clear();
            atTop = false;
        }
    };

    while (pos < file.size()) {
        std::size_t end = pos;
        // A NUL byte ends a line just as CR and LF do.
        while (end < file.size() && file[end] != '\r' && file[end] != '\n' && file[end] != '\0')
            ++end;
        std::string_view line = file.substr(pos, end - pos);
        // An overlong line is cut, and the rest of it is skipped, since pos continues at the real
        // line end.
        if (line.size() > INI_MAX_LINE)
            line = line.substr(0, INI_MAX_LINE);
        pos = end;
        if (pos < file.size()) {
            char c = file[pos++];
            // CR LF and LF CR each count as one break; CR CR counts as two, giving an empty line
            // between.
            if (pos < file.size() && ((c == '\r' && file[pos] == '\n') || (c == '\n' && file[pos] == '\r')))
                ++pos;
        }

        std::string_view body = Trim(line);
        if (body.empty()) {
            dropped();
            continue;
        }
        if (body[0] == ';') {
            if (!pending.empty())
                pending.append("\r\n");
            // The untrimmed line is kept, so a comment's indentation survives into Render.
            pending.append(line);
            continue;
        }
        if (body[0] == '[') {
            // rfind lets "]" appear inside the name: "[a]b]" gives "a]b", while "[a] x" is
            // dropped.
            std::size_t close = body.rfind(']');
            // body is trimmed, so nothing but the "]" may end it
            if (close != body.size() - 1) {
                dropped();
                continue;
            }
            // Blanks inside the brackets are trimmed: "[ S ]" names S.
            std::string_view name = Trim(body.substr(1, close - 1));
            if (name.empty() || name.size() > INI_MAX_NAME) {
                dropped();
                continue;
            }
            current = &AddSection(name, pending);
            pending.clear();
            atTop = false;
            continue;
        }
        std::size_t eq = body.find('=');
        if (eq == std::string_view::npos) {
            dropped();
            continue;
        }
        std::string_view key = Trim(body.substr(0, eq));
        std::string_view value = Trim(body.substr(eq + 1));
        std::size_t baseLen = 0;
        bool one = false;
        // For a piece the length limit applies to its base name only, since the " Line" suffix
        // makes it longer.
        std::size_t nameLen = IsPiece(key, &baseLen, &one) ? baseLen : key.size();
        // An empty value drops the line, so "Key =" never becomes an item.
        if (key.empty() || value.empty() || nameLen > INI_MAX_NAME) {
            dropped();
            continue;
        }
        atTop = false;
        if (!current) {
            pending.clear();  // an item before any section goes, with its comments
            continue;
        }
        Item it;
        // Both ends must be quotes: a lone quote character stays in an unquoted value, while two
        // quotes give an empty quoted value.
        it.quoted = value.size() >= 2 && value.front() == '"' && value.back() == '"';
        if (it.quoted)
            value = value.substr(1, value.size() - 2);
        it.name = Store(key);
        it.value = Store(value);
        it.comment = Store(pending);
        pending.clear();
        current->items.push_back(it);
    }

    // Comments after the last section or item become the trailing block; a later parse appends to
    // it after a CR LF.
    if (!pending.empty()) {
        if (trailing.len != 0)
            pending.insert(0, std::string(View(trailing)) + "\r\n");
        trailing = Store(pending);
    }
    for (std::size_t i = firstNew; i < sections.size(); ++i) {
        JoinPieces(sections[i]);
        // A piece that no run took in keeps its whole name, which may be too long to write back.
        std::erase_if(sections[i].items, [](const Item &it) { return it.name.len > INI_MAX_NAME; });
    }
}

// A run starts at a piece numbered 1 and takes in the directly following pieces not numbered 1.
void IniObject::JoinPieces(Section &section)
{
    std::vector<Item> &items = section.items;
    std::size_t i = 0;
    std::size_t baseLen = 0;
    bool one = false;
    // Skips to the first piece numbered one; before it nothing changes.
    while (i < items.size() && !(IsPiece(View(items[i].name), &baseLen, &one) && one))
        ++i;
    if (i == items.size())
        return;  // the common case: nothing split
    // Items ahead of the first run are copied over unchanged.
    std::vector<Item> kept(items.begin(), items.begin() + static_cast<long>(i));
    while (i < items.size()) {
        if (!IsPiece(View(items[i].name), &baseLen, &one) || !one) {
            // A piece not numbered one outside a run stays a separate item under its full name.
            kept.push_back(items[i++]);
            continue;
        }
        std::size_t j = i + 1;
        std::size_t bl = 0;
        bool o = false;
        // The run takes the following pieces in file order; their base names and numbers other
        // than one are not compared.
        while (j < items.size() && IsPiece(View(items[j].name), &bl, &o) && !o)
            ++j;
        std::string value;
        std::string comment(View(items[i].comment));
        // Example: "K Line0001 = ab" then "K Line0002 = cd" become one item K with the value
        // "abcd" and the first piece's comment.
        for (std::size_t k = i; k < j; ++k) {
            value.append(View(items[k].value));
            // keep comments a hand edit put between the pieces
            if (k > i && items[k].comment.len != 0) {
                if (!comment.empty())
                    comment.append("\r\n");
                comment.append(View(items[k].comment));
            }
        }
        // The joined item keeps the first piece's quoted flag, which ReadsBackBare also applies to
        // every piece on writing.
        Item joined = items[i];
        // blanks before " Line" are not part of the name: the reader would trim them off a written key
        joined.name.len = static_cast<std::uint32_t>(Trim(View(items[i].name).substr(0, baseLen)).size());
        joined.value = Store(value);
        // Appends only lengthen the comment, so an equal length means no later piece added one and
        // the first piece's Ref is reused.
        if (comment.size() != joined.comment.len)
            joined.comment = Store(comment);
        kept.push_back(joined);
        i = j;
    }
    items.swap(kept);
}

// ---- putting and getting ----

void IniObject::Put(const char *section, const char *item, std::string_view value, bool quoted)
{
    Item it;
    it.quoted = quoted;
    // Name and value are stored first; if a later step throws, the arena keeps them but no item
    // refers to them.
    it.name = Store(item);
    it.value = Store(value);
    long s = FindSection(section);
    if (s < 0) {
        // A missing section is appended at the end with no comment.
        AddSection(section, {}).items.push_back(it);
        return;
    }
    std::vector<Item> &items = sections[s].items;
    std::size_t out = 0;
    std::size_t first = items.size();
    std::string comment;  // a hand-written comment above a replaced item stays with it
    // Compacts the list: every item of this name is removed except the position of the first,
    // which takes the new item and all their comments. Example: A, K(";c1"), B, K(";c2") becomes
    // A, K(";c1" CR LF ";c2"), B.
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!SameName(View(items[i].name), item)) {
            items[out++] = items[i];
            continue;
        }
        if (items[i].comment.len != 0) {
            if (!comment.empty())
                comment.append("\r\n");
            comment.append(View(items[i].comment));
        }
        if (first == items.size())
            first = out++;
    }
    // No item of this name yet: the new one goes last, with no comment.
    if (first == items.size()) {
        items.push_back(it);
        return;
    }
    it.comment = Store(comment);
    items[first] = it;
    items.resize(out);
}

namespace {

// Line breaks and other control bytes become escapes, so the value stays on one line, and quotes
// and backslashes are escaped so that Unescape restores them; bytes of 128 and above pass through
// unchanged.
std::string Escape(const char *text)
{
    std::string out;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p) {
        unsigned char c = *p;
        switch (c) {
        case '\r': out.append("\\r"); break;
        case '\n': out.append("\\n"); break;
        case '\t': out.append("\\t"); break;
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        default:
            if (c < 32 || c == 127) {
                char hex[8];
                FormatText(hex, "\\x%02x", c);
                out.append(hex);
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
    }
    return out;
}

// Reverses Escape; an unknown escape yields its character ("\q" gives "q"), and "\x" without two
// hex digits yields "x" with the following text left as is.
std::string Unescape(std::string_view v)
{
    std::string out;
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] != '\\') {
            out.push_back(v[i]);
            continue;
        }
        if (i + 1 == v.size())
            break;  // a backslash at the very end is dropped
        char d = v[++i];
        if (d == 'n') {
            out.push_back('\n');
        } else if (d == 'r') {
            out.push_back('\r');
        } else if (d == 't') {
            out.push_back('\t');
        } else if (d == 'x' && i + 2 < v.size() && HexDigit(v[i + 1]) >= 0 && HexDigit(v[i + 2]) >= 0) {
            out.push_back(static_cast<char>(HexDigit(v[i + 1]) * 16 + HexDigit(v[i + 2])));
            i += 2;
        } else {
            out.push_back(d);
        }
    }
    return out;
}

bool ParseInt(std::string_view v, int *result)
{
    // Accepts blanks around the number: " 12 " gives 12; "12a", an empty text or a value outside
    // int fail.
    v = Trim(v);
    // from_chars takes "-" but not "+"; a "+" is taken here, and a sign after it is not.
    if (!v.empty() && v[0] == '+') {
        v.remove_prefix(1);
        if (!v.empty() && v[0] == '-')
            return false;
    }
    int value = 0;
    const char *end = v.data() + v.size();
    auto [stop, error] = std::from_chars(v.data(), end, value);
    if (error != std::errc() || stop != end)
        return false;
    *result = value;
    return true;
}

}  // namespace

// The sorting flag is ignored: sections keep file and insertion order. Null on allocation failure,
// which the other functions take as a missing handle.
IniText Ini_New(int /*automaticSorting*/)
{
    return new (std::nothrow) IniObject();
}

void Ini_Dispose(IniText handle)
{
    delete handle;
}

int Ini_ItemExists(IniText handle, const char *section, const char *item)
{
    return handle && handle->FindItem(section, item) ? 1 : 0;
}

int Ini_GetInt(IniText handle, const char *section, const char *item, int *value)
{
    if (!handle || !value)
        return INI_ERR_BAD_ARGUMENT;
    const Item *it = handle->FindItem(section, item);
    if (!it)
        return 0;
    // 1 when found and parsed, 0 when the item is missing (value untouched), the invalid-integer
    // code when the text is not a whole int.
    return ParseInt(handle->View(it->value), value) ? 1 : INI_ERR_INVALID_INTEGER;
}

int Ini_GetStringIntoBuffer(IniText handle, const char *section, const char *item, char *buffer,
                            std::size_t size)
{
    if (!buffer || size == 0)
        return INI_ERR_BAD_ARGUMENT;
    // Cleared first, so a missing item or handle leaves an empty text.
    buffer[0] = '\0';
    if (!handle)
        return INI_ERR_BAD_ARGUMENT;
    const Item *it = handle->FindItem(section, item);
    if (!it)
        return 0;
    try {
        std::string decoded = Unescape(handle->View(it->value));
        // The decoded text is cut to size - 1 bytes.
        CopyTextN(buffer, size, decoded.c_str());
    } catch (const std::bad_alloc &) {
        return INI_ERR_OUT_OF_MEMORY;
    }
    return 1;
}

int Ini_PutInt(IniText handle, const char *section, const char *item, int value)
{
    if (!handle || !NameReadsBack(section, false) || !NameReadsBack(item, true))
        return INI_ERR_BAD_ARGUMENT;
    char digits[16];
    // Stored unquoted, so Render writes it bare; unlike the getters, success returns 0.
    FormatText(digits, "%d", value);
    try {
        handle->Put(section, item, digits, false);
    } catch (const std::bad_alloc &) {
        return INI_ERR_OUT_OF_MEMORY;
    }
    return 0;
}

int Ini_PutString(IniText handle, const char *section, const char *item, const char *text)
{
    if (!handle || !text || !NameReadsBack(section, false) || !NameReadsBack(item, true))
        return INI_ERR_BAD_ARGUMENT;
    try {
        // The escaped form is what is stored; Ini_GetStringIntoBuffer unescapes it on reading.
        handle->Put(section, item, Escape(text), true);
    } catch (const std::bad_alloc &) {
        return INI_ERR_OUT_OF_MEMORY;
    }
    return 0;
}

int Ini_NumberOfSections(IniText handle)
{
    return handle ? static_cast<int>(handle->sections.size()) : 0;
}

int Ini_NthSectionName(IniText handle, int index, char *buffer, std::size_t size)
{
    if (!buffer || size == 0)
        return INI_ERR_BAD_ARGUMENT;
    buffer[0] = '\0';
    // The index is 1-based; an index out of range gives 0 and an empty buffer.
    if (!handle || index < 1 || static_cast<std::size_t>(index) > handle->sections.size())
        return 0;
    // Copied into a std::string first because a view into the arena has no terminator.
    std::string name(handle->View(handle->sections[index - 1].name));
    CopyTextN(buffer, size, name.c_str());
    return 1;
}

int Ini_NumberOfItems(IniText handle, const char *section)
{
    if (!handle || !section)
        return 0;
    long s = handle->FindSection(section);
    return s < 0 ? 0 : static_cast<int>(handle->sections[s].items.size());
}

int Ini_NthItemName(IniText handle, const char *section, int index, char *buffer, std::size_t size)
{
    if (!buffer || size == 0)
        return INI_ERR_BAD_ARGUMENT;
    buffer[0] = '\0';
    if (!handle || !section || index < 1)
        return 0;
    long s = handle->FindSection(section);
    if (s < 0 || static_cast<std::size_t>(index) > handle->sections[s].items.size())
        return 0;
    std::string name(handle->View(handle->sections[s].items[index - 1].name));
    CopyTextN(buffer, size, name.c_str());
    return 1;
}

// ---- files ----

int Ini_ReadFromFile(IniText handle, const char *path)
{
    if (!handle || !path)
        return INI_ERR_BAD_ARGUMENT;
    int fd = OpenIniForReading(path);
    // The open's errno tells a missing file apart from one that can't be opened.
    if (fd < 0)
        return errno == ENOENT ? INI_ERR_FILE_NOT_FOUND : INI_ERR_OPEN_READ;
    struct stat st;
    // Only regular files are read; a folder or device fails as an open error.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        IniClose(fd);
        return INI_ERR_OPEN_READ;
    }
    // The size is checked before any allocation, so a huge file is refused without reading.
    if (st.st_size > INI_MAX_FILE_SIZE) {
        IniClose(fd);
        return INI_ERR_READ;
    }
    std::string file;
    try {
        file.resize(static_cast<std::size_t>(st.st_size));
        std::size_t got = 0;
        for (;;) {
            // Reading continues up to one byte past the limit, so a file that grew past it is
            // detected below rather than silently cut.
            if (got == file.size()) {
                // the file may have grown since fstat: read on, within the limit
                if (file.size() >= static_cast<std::size_t>(INI_MAX_FILE_SIZE) + 1)
                    break;
                file.resize(file.size() + 4096 < static_cast<std::size_t>(INI_MAX_FILE_SIZE) + 1
                                ? file.size() + 4096
                                : static_cast<std::size_t>(INI_MAX_FILE_SIZE) + 1);
            }
            long n = IniRead(fd, &file[got], file.size() - got);
            // A read interrupted by a signal is retried.
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                IniClose(fd);
                return INI_ERR_READ;
            }
            if (n == 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        IniClose(fd);
        fd = -1;
        if (got > static_cast<std::size_t>(INI_MAX_FILE_SIZE))
            return INI_ERR_READ;
        file.resize(got);
        // Parse adds to whatever the object already holds; nothing is cleared first.
        handle->Parse(file);
    } catch (const std::bad_alloc &) {
        if (fd >= 0)
            IniClose(fd);
        return INI_ERR_OUT_OF_MEMORY;
    }
    return 0;
}

namespace {

// An unquoted value from a hand-edited file is written bare only when each of its lines reads
// back as itself; otherwise the reader would trim its blanks or strip its quotes. The decision
// holds for all its lines, since the reader takes the mark of the first one for the whole value.
bool ReadsBackBare(std::string_view value)
{
    // Checks each chunk as Render will split it: "a b" stays bare, while " a" or a chunk that
    // starts and ends with a quote must be quoted.
    for (std::size_t at = 0; at < value.size(); at += INI_MAX_PIECE) {
        std::string_view piece = value.substr(at, INI_MAX_PIECE);
        if (Trim(piece).size() != piece.size() || (piece.size() >= 2 && piece.front() == '"' && piece.back() == '"'))
            return false;
    }
    // An empty value is never written bare, since Parse drops "Key =" lines.
    return !value.empty();
}

void AppendValue(std::string &out, std::string_view value, bool bare)
{
    const char *quote = bare ? "" : "\"";
    out.append(quote).append(value).append(quote).append("\r\n");
}

}  // namespace

std::string IniObject::Render() const
{
    std::string out;
    // Room for the arena plus half again for brackets, " = ", quotes and line breaks.
    out.reserve(text.size() + text.size() / 2 + 64);
    auto comment = [&](Ref c) {
        if (c.len != 0) {
            out.append(View(c));
            out.append("\r\n");
        }
    };
    if (header.len != 0) {
        comment(header);
        // The blank line after the header is what makes Parse take it as the header again instead
        // of as the first section's comment.
        out.append("\r\n");
    }
    for (const Section &s : sections) {
        comment(s.comment);
        out.append("[");
        out.append(View(s.name));
        out.append("]\r\n");
        for (const Item &it : s.items) {
            comment(it.comment);
            std::string_view name = View(it.name);
            std::string_view value = View(it.value);
            // Bare or quoted is decided once for all pieces, matching Parse, which takes the first
            // piece's mark for the joined value.
            bool bare = !it.quoted && ReadsBackBare(value);
            if (value.size() <= INI_MAX_PIECE) {
                out.append(name).append(" = ");
                AppendValue(out, value, bare);
                continue;
            }
            int counter = 0;
            for (std::size_t at = 0; at < value.size(); at += INI_MAX_PIECE) {
                char suffix[32];
                // Pieces are numbered from 1 with at least four digits, "K Line0001" onwards;
                // beyond 9999 the number just grows longer and IsPiece still accepts it.
                FormatText(suffix, "%s%04d", " Line", ++counter);
                out.append(name).append(suffix).append(" = ");
                AppendValue(out, value.substr(at, INI_MAX_PIECE), bare);
            }
        }
        // A blank line separates sections; Parse ignores it outside the top.
        out.append("\r\n");
    }
    // The trailing comments come last, after the final section's blank line.
    comment(trailing);
    return out;
}

namespace {

// The last folder separator in path, or null.
const char *LastSeparator(const char *path)
{
    const char *last = nullptr;
    // Any character of INI_PATH_SEPARATORS counts, so the last of either kind is found where
    // several are listed.
    for (const char *at = path; *at; ++at)
        if (std::strchr(INI_PATH_SEPARATORS, *at))
            last = at;
    return last;
}

}  // namespace

int Ini_WriteToFile(IniText handle, const char *path)
{
    if (!handle || !path || !*path)
        return INI_ERR_BAD_ARGUMENT;

    std::string content;
    std::string folder;
    std::vector<char> temp;
    try {
        content = handle->Render();
        const char *slash = LastSeparator(path);
        // "dir/x.ini" gives "dir", a name without a separator gives ".", and "/x.ini" gives "/",
        // so the root folder is not left empty.
        folder = slash ? std::string(path, slash == path ? 1 : static_cast<std::size_t>(slash - path)) : ".";
        // True only when the folder is the root separator itself, so the pattern gets no doubled
        // separator.
        bool endsInSeparator = std::strchr(INI_PATH_SEPARATORS, folder.back()) != nullptr;
        // The temporary file goes in the target's own folder.
        std::string pattern = folder + (endsInSeparator ? "" : std::string(1, INI_PATH_SEPARATORS[0])) + ".vt_ini-XXXXXX";
        temp.assign(pattern.begin(), pattern.end());
        temp.push_back('\0');
    } catch (const std::bad_alloc &) {
        return INI_ERR_OUT_OF_MEMORY;
    }

    // ReplaceIniFile's result is returned as it stands.
    return ReplaceIniFile(path, folder, temp.data(), content);
}
