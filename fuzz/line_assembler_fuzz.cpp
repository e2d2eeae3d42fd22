// The line assembler of the receive callback on arbitrary console bytes, once with the echo on and
// once with it off. A plain model of the console framing follows the same bytes: the line collected
// so far without its LF bytes. After every byte rxCount stays within 0..1023 and equals the model's
// line length, a line is echoed only at a CR and holds the model's text up to its first NUL, a prompt
// comes only when the line collected is exactly "WGD> ", and doneSeen rises only at the fifth byte of
// a line starting "Done.".
#include "app/app_state.h"
#include "link/console.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The line collected so far, as the console framing gives it.
struct ModelLine {
    char text[RX_BUFFER_SIZE];
    std::size_t length = 0;

    bool Is(const char *word) const { return length == std::strlen(word) && std::memcmp(text, word, length) == 0; }
};

[[noreturn]] void Fail(const char *what, std::size_t at, const ModelLine &line)
{
    std::fprintf(stderr, "line assembler: %s at byte %zu (model line of %zu bytes: \"%.*s\")\n", what, at,
                 line.length, static_cast<int>(line.length), line.text);
    std::abort();
}

void Run(const std::uint8_t *data, std::size_t size, int echo)
{
    app.rxCount = 0;
    app.promptSeen = 0;
    app.doneSeen = 0;
    app.echoComm = echo;
    ModelLine line;

    for (std::size_t at = 0; at < size; ++at) {
        unsigned char byte = data[at];
        int promptBefore = app.promptSeen;
        int doneBefore = app.doneSeen;
        RxResult result = AssembleByte(byte);
        auto expect = [&](bool ok, const char *what) {
            if (!ok)
                Fail(what, at, line);
        };

        expect(app.rxCount >= 0 && app.rxCount < RX_BUFFER_SIZE, "rxCount out of 0..1023");
        bool promptNow = false;
        bool doneNow = false;
        RxResult wanted = RxResult::None;

        if (byte == '\n') {
            // dropped: nothing changes
        } else if (byte == '\r') {
            if (echo && line.length > 0) {
                wanted = RxResult::Line;
                // the echoed text ends at the line's first NUL, or at the terminator put in the CR's place
                const void *nul = std::memchr(line.text, '\0', line.length);
                std::size_t shown = nul ? static_cast<std::size_t>(static_cast<const char *>(nul) - line.text) : line.length;
                expect(std::memcmp(app.rxBuffer, line.text, shown) == 0 && app.rxBuffer[shown] == '\0',
                       "echoed line differs");
            }
            line.length = 0;
        } else {
            line.text[line.length++] = static_cast<char>(byte);
            if (line.Is(CONSOLE_PROMPT)) {
                promptNow = true;
                wanted = echo ? RxResult::Prompt : RxResult::None;
                expect(std::strcmp(app.rxBuffer, CONSOLE_PROMPT) == 0, "prompt not terminated in rxBuffer");
                line.length = 0;
            } else if (line.Is("Done.")) {
                doneNow = true;
            } else if (line.length == RX_BUFFER_SIZE) {
                line.length = 0;  // an overlong line is dropped
            }
        }

        expect(result == wanted, "wrong result for the byte");
        expect(app.rxCount == static_cast<int>(line.length), "rxCount differs from the line collected");
        expect(app.promptSeen == (promptBefore || promptNow), "promptSeen changed without a prompt");
        expect(app.doneSeen == (doneBefore || doneNow), "doneSeen changed without a Done. line");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Run(data, size, 1);
    Run(data, size, 0);
    return 0;
}
