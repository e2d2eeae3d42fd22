// The decoder of the station's line protocol on arbitrary lines, from either side. A line either decodes
// or gives a reason, never both and never a crash; a decoded line encodes to a text that decodes to the
// same encoding again, so whatever the station accepts it would also have sent itself.
#include "station/worker_protocol.h"

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>

namespace {

[[noreturn]] void Fail(const char *what, const std::string &line)
{
    std::fprintf(stderr, "%s: \"%s\"\n", what, EncodeValue(line).c_str());
    std::abort();
}

template <typename Line, typename Decode, typename Encode>
void Check(const std::string &text, Decode decode, Encode encode)
{
    Line line;
    std::string error;
    if (!decode(text, line, error)) {
        if (error.empty())
            Fail("refused without a reason", text);
        return;
    }
    std::string encoded = encode(line);
    if (encoded.find('\n') != std::string::npos)
        Fail("an encoded line holds a line end", text);
    Line again;
    if (!decode(encoded, again, error))
        Fail(("its own encoding does not decode: " + error).c_str(), text);
    if (encode(again) != encoded)
        Fail("the encoding changes on a second pass", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // A line as the reader hands it over: everything before its first line end.
    std::string text(reinterpret_cast<const char *>(data), size);
    text = text.substr(0, text.find('\n'));
    Check<WorkerLine>(text, DecodeWorkerLine, EncodeWorkerLine);
    Check<StationLine>(text, DecodeStationLine, EncodeStationLine);

    std::optional<std::string> value = DecodeValue(text);
    if (value && DecodeValue(EncodeValue(*value)) != value)
        Fail("a value does not survive its encoding", text);
    return 0;
}
