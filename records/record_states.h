// The words a records row's state is written with: one vocabulary for the store, the import, the list
// filters and every reader of the database.
#pragma once

#include <string_view>

namespace RecordState {

// The tag is claimed and the key kept; nothing has reached the detector yet.
inline constexpr char APPROVED[] = "approved";
// rfd is going out: the detector may have lost its old key and holds no new one.
inline constexpr char RESET_SENT[] = "reset-sent";
// The detector was reset and the provisioning command is going out.
inline constexpr char SENDING[] = "sending";
inline constexpr char PROVISIONED[] = "provisioned";
// The command went out but no "Done." came: the detector may hold the key.
inline constexpr char UNCONFIRMED[] = "unconfirmed";
// The run stopped after approval and before the command went out: the detector never got the key.
inline constexpr char FAILED[] = "failed";
inline constexpr char RESET[] = "reset";

inline constexpr const char *ALL[] = {APPROVED, RESET_SENT, SENDING, PROVISIONED, UNCONFIRMED, FAILED, RESET};

// The state a word of the command line names, or empty: the state words, and "done", which is what the
// station calls a provisioned detector.
inline std::string_view FromWord(std::string_view word)
{
    if (word == "done")
        return PROVISIONED;
    for (const char *state : ALL)
        if (word == state)
            return state;
    return {};
}

}  // namespace RecordState
