// The INI reader and writer on arbitrary bytes. Whatever the file holds, reading must not fail;
// what the writer writes must read back to the same object and write again to the same bytes;
// the values the tool puts at Exit must read back as they were put, whatever else the file holds.
//
// The facility's source is part of this file so that two objects can be compared in full
// (comments, quoted marks, sections of the same name), which the public functions do not show.
#include "app/inifile.cpp"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

using IniPtr = std::unique_ptr<IniObject, decltype(&Ini_Dispose)>;

IniPtr NewObject()
{
    IniPtr o(Ini_New(0), &Ini_Dispose);
    if (!o)
        std::abort();
    return o;
}

[[noreturn]] void Fail(const char *what, const std::string &first, const std::string &second)
{
    std::fprintf(stderr, "ini round trip: %s\n--- first ---\n%s\n--- second ---\n%s\n", what, first.c_str(),
                 second.c_str());
    std::abort();
}

// The texts are only looked at when the check fails.
void Expect(bool ok, const char *what, std::string_view first = {}, std::string_view second = {})
{
    if (!ok)
        Fail(what, std::string(first), std::string(second));
}

// The second object was read from what the writer made of the first.
void ExpectSameObject(const IniObject &a, const IniObject &b, const std::string &written)
{
    auto same = [&](Ref ra, Ref rb, const char *what) {
        std::string_view va = a.View(ra);
        std::string_view vb = b.View(rb);
        Expect(va == vb, what, va, vb);
    };
    same(a.header, b.header, "header comment");
    same(a.trailing, b.trailing, "trailing comment");
    Expect(a.sections.size() == b.sections.size(), "number of sections", written);
    for (std::size_t s = 0; s < a.sections.size(); ++s) {
        const Section &sa = a.sections[s];
        const Section &sb = b.sections[s];
        same(sa.name, sb.name, "section name");
        same(sa.comment, sb.comment, "section comment");
        Expect(sa.items.size() == sb.items.size(), "number of items", a.View(sa.name), written);
        for (std::size_t i = 0; i < sa.items.size(); ++i) {
            const Item &ia = sa.items[i];
            const Item &ib = sb.items[i];
            same(ia.name, ib.name, "item name");
            same(ia.value, ib.value, "item value");
            same(ia.comment, ib.comment, "item comment");
            // A bare value that would not read back as itself is written quoted; nothing else changes the mark.
            bool quotedOnDisk = ia.quoted || !ReadsBackBare(a.View(ia.value));
            Expect(ib.quoted == quotedOnDisk, "quoted mark", a.View(ia.name), written);
        }
    }
}

// Two kinds of item that a hand edit can make have no form in the file that reads back as they were:
// - a name holding " Line" whose value the writer splits: the reader looks for the piece number
//   after the first " Line", so "Command Line Line0001" is no piece and keeps that name;
// - a piece name such as "x Line7" right after a value the writer splits (or after such a piece):
//   the reader takes it into that value.
// Objects holding one are still read, written and read again, but not compared.
bool Representable(const IniObject &o)
{
    for (const Section &s : o.sections) {
        bool runOpen = false;  // the item before was split on writing, or was taken into such a run
        for (const Item &it : s.items) {
            std::string_view name = o.View(it.name);
            bool split = it.value.len > INI_MAX_PIECE;
            std::size_t baseLen = 0;
            bool one = false;
            bool piece = IsPiece(name, &baseLen, &one);
            if (split && name.find(" Line") != std::string_view::npos)
                return false;
            if (piece && !one && runOpen)
                return false;
            if (!piece)
                runOpen = split;
        }
    }
    return true;
}

// Writes the object and reads it back; when the file can carry the object, checks that the object
// read is the same and writes the same bytes again. Gives the object read, or null when not compared.
IniPtr ExpectRoundTrip(const IniObject &first)
{
    std::string written = first.Render();
    IniPtr second = NewObject();
    second->Parse(written);
    if (!Representable(first))
        return IniPtr(nullptr, &Ini_Dispose);
    ExpectSameObject(first, *second, written);
    std::string again = second->Render();
    Expect(again == written, "second writing differs", written, again);
    return second;
}

}  // namespace

namespace {

// Every item found by name (the first few, to keep runs fast): its text cut to any buffer size stays
// terminated and is a prefix of the whole text; an integer, when there is one, is taken without a fault.
void ExpectGettersHold(IniObject &o, std::size_t smallSize)
{
    int budget = 4;
    for (std::size_t index = 0; index < o.sections.size() && budget > 0; ++index) {
        const Section &s = o.sections[index];
        std::string section(o.View(s.name));
        if (o.FindSection(section) != static_cast<long>(index))
            continue;  // a later section of the same name is not found by name
        for (const Item &it : s.items) {
            if (budget-- == 0)
                return;
            std::string item(o.View(it.name));
            if (o.FindItem(section.c_str(), item.c_str()) != &it)
                continue;
            std::vector<char> whole(it.value.len + 1, 'Z');
            Expect(Ini_GetStringIntoBuffer(&o, section.c_str(), item.c_str(), whole.data(), whole.size()) == 1,
                   "item not found by its name", section, item);
            std::unique_ptr<char[]> small(new char[smallSize]);
            std::memset(small.get(), 'Z', smallSize);
            Ini_GetStringIntoBuffer(&o, section.c_str(), item.c_str(), small.get(), smallSize);
            std::size_t length = strnlen(small.get(), smallSize);
            Expect(length < smallSize, "text not terminated within its buffer", item);
            Expect(std::memcmp(small.get(), whole.data(), length) == 0 &&
                       (length == smallSize - 1 || whole[length] == '\0'),
                   "cut text is not the start of the whole text", small.get(), whole.data());
            int value = 0;
            Ini_GetInt(&o, section.c_str(), item.c_str(), &value);
        }
    }
}

// What WriteIniFile puts at Exit, taken from the fuzz input.
struct ToolValues {
    int commPort;
    int networkId;
    std::string deviceTag;
    std::string joinKey;
    std::string ypifDir;
    std::string logPath;
};

std::string Tail(std::string_view text, std::size_t n)
{
    return std::string(text.substr(text.size() > n ? text.size() - n : 0));
}

ToolValues ValuesFrom(std::string_view text)
{
    unsigned int seed = 0;
    for (unsigned char c : text)
        seed = seed * 31 + c;
    ToolValues v;
    v.commPort = static_cast<int>(seed);
    v.networkId = static_cast<int>(seed >> 16);
    v.deviceTag = std::string(text.substr(0, SHORT_TEXT_SIZE - 1));
    v.joinKey = Tail(text, JOIN_KEY_SIZE - 1);
    v.ypifDir = std::string(text.substr(0, PATH_SIZE - 1));
    v.logPath = Tail(text, PATH_SIZE - 1);
    return v;
}

void ExpectString(IniObject &o, const char *item, const std::string &put, std::size_t size)
{
    std::vector<char> buffer(size, 'Z');
    Expect(Ini_GetStringIntoBuffer(&o, "vt_zezezo", item, buffer.data(), buffer.size()) == 1, "item missing", item);
    if (put != buffer.data())
        Fail((std::string(item) + " did not read back").c_str(), put, buffer.data());
}

void ExpectInt(IniObject &o, const char *item, int put)
{
    int value = put + 1;
    Expect(Ini_GetInt(&o, "vt_zezezo", item, &value) == 1 && value == put, "integer did not read back", item,
           std::to_string(value));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::string_view file(reinterpret_cast<const char *>(data), size);

    IniPtr first = NewObject();
    first->Parse(file);
    ExpectGettersHold(*first, size % 40 + 1);

    // The texts after the last NUL (a line end to the reader) become the tool's values.
    std::size_t nul = file.rfind('\0');
    std::string_view text = nul == std::string_view::npos ? std::string_view() : file.substr(nul + 1);
    ToolValues v = ValuesFrom(text);
    Expect(Ini_PutInt(first.get(), "vt_zezezo", "CommPort", v.commPort) == 0, "put CommPort");
    Expect(Ini_PutInt(first.get(), "vt_zezezo", "NetworkID", v.networkId) == 0, "put NetworkID");
    Expect(Ini_PutString(first.get(), "vt_zezezo", "DeviceTag", v.deviceTag.c_str()) == 0, "put DeviceTag");
    Expect(Ini_PutString(first.get(), "vt_zezezo", "JoinKey", v.joinKey.c_str()) == 0, "put JoinKey");
    Expect(Ini_PutString(first.get(), "vt_zezezo", "YPIF_Dir", v.ypifDir.c_str()) == 0, "put YPIF_Dir");
    Expect(Ini_PutString(first.get(), "vt_zezezo", "LogFileName", v.logPath.c_str()) == 0, "put LogFileName");

    // All the file held goes through Exit with the tool's values; the next start reads them back.
    IniPtr next = ExpectRoundTrip(*first);
    if (!next)
        return 0;
    ExpectInt(*next, "CommPort", v.commPort);
    ExpectInt(*next, "NetworkID", v.networkId);
    ExpectString(*next, "DeviceTag", v.deviceTag, SHORT_TEXT_SIZE);
    ExpectString(*next, "JoinKey", v.joinKey, JOIN_KEY_SIZE);
    ExpectString(*next, "YPIF_Dir", v.ypifDir, PATH_SIZE);
    ExpectString(*next, "LogFileName", v.logPath, PATH_SIZE);
    return 0;
}
