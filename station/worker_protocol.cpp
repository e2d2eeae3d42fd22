/*
 * Turns the station's and workers' structs into single text lines and back. A line is a kind
 * followed by key=value words split on single blanks. Values are percent-encoded so that no blank,
 * '%' or '=' survives inside one. Encoding runs from EncodeWorkerLine or EncodeStationLine through
 * ProtocolLine and EncodeValue. Decoding runs SplitProtocolLine, which calls DecodeValue per word,
 * and then a FieldReader that looks up each expected key and keeps only the first problem. The
 * name tables are indexed by the enums' integer values, so their order must follow the enum
 * declarations.
 */
#include "station/worker_protocol.h"

#include "app/fixed_text.h"

#include <cstdlib>

namespace {

// Bytes left as they are: printable ASCII above the blank, except '%', which starts an escape, and
// '='. The blank, control bytes, DEL and every byte of 0x80 or above get escaped, so a value can
// never contain the blank that separates words.
bool PlainByte(unsigned char c)
{
    return c > 0x20 && c < 0x7f && c != '%' && c != '=';
}

// Encoding casts an enum to an index into these tables, and decoding casts a found index back, so
// each entry's position must equal its enumerator's value; a new enumerator needs its name at the
// matching place.
const char *const EVENT_NAMES[] = {"identified", "approving", "resetting", "sending", "provisioned",
                                   "unconfirmed", "failed", "reset", "connecting", "closed"};
const char *const REASON_NAMES[] = {"none", "no-contact", "no-prompt", "reset-not-done", "refused"};
const char *const STATE_NAMES[] = {"waiting", "identifying", "provisioning"};
const char *const REFUSAL_NAMES[] = {"none", "tag", "store"};

// Case-sensitive linear search. It gives -1 for a name not in the table, which callers turn into a
// default value.
template <std::size_t N>
int IndexOf(const char *const (&names)[N], const std::string &name)
{
    for (std::size_t i = 0; i < N; ++i)
        if (name == names[i])
            return static_cast<int>(i);
    return -1;
}

// The decoded fields of one line, each taken once; the first problem met is kept for the report.
class FieldReader {
public:
    // Keeps a reference to the fields, so the reader must not outlive the vector SplitProtocolLine
    // filled.
    FieldReader(const std::string &kind, const ProtocolFields &fields) : kind_(kind), fields_(fields) {}

    // Returns a pointer into the fields. The key must match exactly, and only one entry can match
    // because SplitProtocolLine rejects repeated keys. A missing key is recorded as the error and
    // gives null.
    const std::string *text(const char *key)
    {
        for (const auto &[name, value] : fields_)
            if (name == key)
                return &value;
        fail(std::string("missing ") + key);
        return nullptr;
    }

    // Parses base 10 and accepts only a value that is wholly digits (with strtol's optional sign)
    // and lies within [low, high]. For example, "12x" stops strtol at 'x' and is refused, and "-5"
    // with low 0 is refused; either records "bad key" and gives nullopt.
    std::optional<int> number(const char *key, long low, long high)
    {
        const std::string *value = text(key);
        if (!value)
            return std::nullopt;
        char *end = nullptr;
        // An empty value skips strtol, so end stays null; the empty test is first in the condition
        // below, which keeps the null end from being read.
        long number = value->empty() ? 0 : std::strtol(value->c_str(), &end, 10);
        if (value->empty() || *end != '\0' || number < low || number > high) {
            fail(std::string("bad ") + key + " \"" + *value + "\"");
            return std::nullopt;
        }
        return static_cast<int>(number);
    }

    // Only "0" and "1" are accepted. Any other text records an error and reads as false, and a
    // missing key also reads as false.
    bool flag(const char *key)
    {
        const std::string *value = text(key);
        if (value && *value != "0" && *value != "1")
            fail(std::string("bad ") + key + " \"" + *value + "\"");
        return value && *value == "1";
    }

    // Gives the value's index in names, or -1 when the key is missing or the text is not in the
    // table; either case has already recorded its error.
    template <std::size_t N>
    int choice(const char *key, const char *const (&names)[N])
    {
        const std::string *value = text(key);
        if (!value)
            return -1;
        int index = IndexOf(names, *value);
        if (index < 0)
            fail(std::string("unknown ") + key + " \"" + *value + "\"");
        return index;
    }

    // Writes "kind: problem" into error only when a field failed, and leaves error untouched when
    // all fields decoded.
    bool ok(std::string &error) const
    {
        if (!error_.empty())
            error = kind_ + ": " + error_;
        return error_.empty();
    }

private:
    // Only the first failure is kept, so the report names the earliest problem in the order the
    // decoder reads the keys.
    void fail(const std::string &why)
    {
        if (error_.empty())
            error_ = why;
    }

    std::string kind_;
    const ProtocolFields &fields_;
    std::string error_;
};

// Bounds every parsed number to plus or minus one thousand million, which keeps the long inside
// int before the cast in number().
constexpr long INT_RANGE = 1000000000L;

// Writes every SequenceReport field under the key ReadReport reads it back from. The join key is
// never sent.
ProtocolFields ReportFields(const SequenceReport &report)
{
    return {{"name", EVENT_NAMES[static_cast<int>(report.event)]},
            {"reason", REASON_NAMES[static_cast<int>(report.reason)]},
            {"com", std::to_string(report.comPort)},
            {"serial", report.serialNumber},
            {"hw", report.hwVersion},
            {"sw", report.swVersion},
            {"mac", report.macAddress},
            {"scheme", std::to_string(report.scheme)},
            {"supported", report.provisioningSupported ? "1" : "0"},
            {"network", std::to_string(report.networkId)},
            {"tag", report.deviceTag},
            {"reuse", report.reuseTag ? "1" : "0"},
            {"log", report.logWritten ? "1" : "0"},
            {"ypif", std::to_string(report.ypifResult)},
            {"file", report.ypifFile}};
}

// Reads every key even after one fails, so each field gets a value and the error names the first
// problem. An unknown event falls back to Failed and an unknown reason to None. Missing or bad
// numbers become 0 and missing texts become empty.
void ReadReport(FieldReader &in, SequenceReport &report)
{
    int event = in.choice("name", EVENT_NAMES);
    int reason = in.choice("reason", REASON_NAMES);
    report.event = event < 0 ? SequenceEvent::Failed : static_cast<SequenceEvent>(event);
    report.reason = reason < 0 ? FailReason::None : static_cast<FailReason>(reason);
    report.comPort = in.number("com", -INT_RANGE, INT_RANGE).value_or(0);
    auto text = [&](const char *key) {
        const std::string *value = in.text(key);
        return value ? *value : std::string();
    };
    report.serialNumber = text("serial");
    report.hwVersion = text("hw");
    report.swVersion = text("sw");
    report.macAddress = text("mac");
    report.scheme = in.number("scheme", -INT_RANGE, INT_RANGE).value_or(0);
    report.provisioningSupported = in.flag("supported");
    report.networkId = in.number("network", -INT_RANGE, INT_RANGE).value_or(0);
    report.deviceTag = text("tag");
    report.reuseTag = in.flag("reuse");
    report.logWritten = in.flag("log");
    report.ypifResult = in.number("ypif", -INT_RANGE, INT_RANGE).value_or(0);
    report.ypifFile = text("file");
}

}  // namespace

// Escapes each byte PlainByte refuses as '%' and two uppercase hex digits; for example, "a b%"
// becomes "a%20b%25". The reserve is only the size for the case where nothing needs escaping.
std::string EncodeValue(const std::string &value)
{
    static const char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (unsigned char c : value) {
        if (PlainByte(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 0xF];
        }
    }
    return out;
}

// Copies every byte other than '%' as it is, including bytes the encoder would have escaped. Each
// '%' must be followed by two hex digits, otherwise the whole value is refused.
std::optional<std::string> DecodeValue(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // With i at the '%', i + 2 < size means both digits exist; for "%41", i is 0 and the size
        // is 3. A '%' in either of the last two places fails here.
        int high = i + 2 < text.size() ? HexDigit(text[i + 1]) : -1;
        int low = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
        if (high < 0 || low < 0)
            return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        // Steps over the two digits; the loop's own ++i then moves past the escape.
        i += 2;
    }
    return out;
}

// Only values are encoded; kind and keys go in as given, so they must hold no blank or '='. An
// empty value gives "key=", which splits back into an empty value.
std::string ProtocolLine(const std::string &kind, const ProtocolFields &fields)
{
    std::string line = kind;
    for (const auto &[key, value] : fields)
        line += ' ' + key + '=' + EncodeValue(value);
    return line;
}

// The kind is the text up to the first blank, and each later blank starts one word. Two blanks in
// a row, or a blank at the end, give an empty word, which is refused as not key=value. A bare kind
// such as "stop" gives no fields and succeeds.
bool SplitProtocolLine(const std::string &line, std::string &kind, ProtocolFields &fields, std::string &error)
{
    fields.clear();
    std::size_t end = line.find(' ');
    // When there is no blank, end is npos and the whole line becomes the kind.
    kind = line.substr(0, end);
    if (kind.empty()) {
        error = "an empty line";
        return false;
    }
    // start holds the position of the blank before each word; the loop stops when no blank was
    // found after the last word.
    for (std::size_t start = end; start != std::string::npos && start < line.size(); start = end) {
        ++start;
        end = line.find(' ', start);
        std::string word = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::size_t equals = word.find('=');
        // A word without '=' or with '=' first, as in "=v", has no key. Only the first '=' splits,
        // so any later '=' stays in the value.
        if (equals == std::string::npos || equals == 0) {
            error = kind;
            error += ": the word \"";
            error += word;
            error += "\" is not key=value";
            return false;
        }
        std::string key = word.substr(0, equals);
        // Exact comparison with the keys taken so far; a key given twice fails the whole line.
        for (const auto &field : fields)
            if (field.first == key) {
                error = kind;
                error += ": ";
                error += key;
                error += " is given twice";
                return false;
            }
        std::optional<std::string> value = DecodeValue(word.substr(equals + 1));
        if (!value) {
            error = kind;
            error += ": bad percent-encoding in ";
            error += key;
            return false;
        }
        // Fields keep the order they had in the line.
        fields.emplace_back(std::move(key), std::move(*value));
    }
    return true;
}

// Writes only the fields that belong to the line's kind. The empty string after the switch is
// reached only by a kind value that is none of the enumerators.
std::string EncodeWorkerLine(const WorkerLine &line)
{
    switch (line.kind) {
    case WorkerLineKind::Hello:
        return ProtocolLine("hello", {{"version", std::to_string(line.version)}});
    case WorkerLineKind::State:
        return ProtocolLine("state", {{"is", STATE_NAMES[static_cast<int>(line.state)]}});
    case WorkerLineKind::Ready:
        return ProtocolLine("ready", {{"serial", line.serialNumber}, {"mac", line.macAddress}});
    case WorkerLineKind::Event:
        return ProtocolLine("event", ReportFields(line.report));
    case WorkerLineKind::End:
        return ProtocolLine("end", {{"row", std::to_string(line.row)},
                                    {"refusal", REFUSAL_NAMES[static_cast<int>(line.refusal)]},
                                    {"reason", line.reason},
                                    {"warning", line.warning}});
    case WorkerLineKind::PortError:
        return ProtocolLine("port-error", {{"text", line.reason}});
    }
    return {};
}

// Resets line to its defaults before filling it, so no field from an earlier decode remains. Keys
// the kind does not use are ignored because nothing looks them up. An unknown kind is refused
// here, and field errors come from in.ok.
bool DecodeWorkerLine(const std::string &text, WorkerLine &line, std::string &error)
{
    std::string kind;
    ProtocolFields fields;
    if (!SplitProtocolLine(text, kind, fields, error))
        return false;
    line = WorkerLine();
    FieldReader in(kind, fields);
    if (kind == "hello") {
        line.kind = WorkerLineKind::Hello;
        line.version = in.number("version", 0, INT_RANGE).value_or(0);
    } else if (kind == "state") {
        line.kind = WorkerLineKind::State;
        int state = in.choice("is", STATE_NAMES);
        line.state = state < 0 ? WorkerState::Waiting : static_cast<WorkerState>(state);
    } else if (kind == "ready") {
        line.kind = WorkerLineKind::Ready;
        const std::string *serial = in.text("serial");
        const std::string *mac = in.text("mac");
        line.serialNumber = serial ? *serial : std::string();
        line.macAddress = mac ? *mac : std::string();
    } else if (kind == "event") {
        line.kind = WorkerLineKind::Event;
        ReadReport(in, line.report);
    } else if (kind == "end") {
        line.kind = WorkerLineKind::End;
        // A missing or bad row reads as -1, the struct's default, rather than as row 0.
        line.row = in.number("row", 0, INT_RANGE).value_or(-1);
        int refusal = in.choice("refusal", REFUSAL_NAMES);
        line.refusal = refusal < 0 ? Refusal::None : static_cast<Refusal::Kind>(refusal);
        const std::string *reason = in.text("reason");
        const std::string *warning = in.text("warning");
        line.reason = reason ? *reason : std::string();
        line.warning = warning ? *warning : std::string();
    } else if (kind == "port-error") {
        line.kind = WorkerLineKind::PortError;
        const std::string *reason = in.text("text");
        line.reason = reason ? *reason : std::string();
    } else {
        error = "unknown kind \"" + kind + "\"";
        return false;
    }
    return in.ok(error);
}

// Only a row line carries fields; "norow" and "stop" are sent as bare kinds.
std::string EncodeStationLine(const StationLine &line)
{
    switch (line.kind) {
    case StationLineKind::Row:
        return ProtocolLine("row", {{"index", std::to_string(line.row)},
                                    {"network", std::to_string(line.networkId)},
                                    {"tag", line.tag}});
    case StationLineKind::NoRow:
        return "norow";
    case StationLineKind::Stop:
        return "stop";
    }
    return {};
}

// Network ids are held to 0..65535 and rows to 0..one thousand million. A "norow" or "stop" line
// that carries fields still decodes, since nothing reads them.
bool DecodeStationLine(const std::string &text, StationLine &line, std::string &error)
{
    std::string kind;
    ProtocolFields fields;
    if (!SplitProtocolLine(text, kind, fields, error))
        return false;
    line = StationLine();
    FieldReader in(kind, fields);
    if (kind == "row") {
        line.kind = StationLineKind::Row;
        line.row = in.number("index", 0, INT_RANGE).value_or(-1);
        line.networkId = in.number("network", 0, 65535).value_or(0);
        const std::string *tag = in.text("tag");
        line.tag = tag ? *tag : std::string();
    } else if (kind == "norow") {
        line.kind = StationLineKind::NoRow;
    } else if (kind == "stop") {
        line.kind = StationLineKind::Stop;
    } else {
        error = "unknown kind \"" + kind + "\"";
        return false;
    }
    return in.ok(error);
}
