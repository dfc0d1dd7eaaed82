#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace app {

// Reads standard input whole and writes one answer per input line, in the line's place. A line
// whose `answer` fails prints "error: " and the reason there instead. The output is built whole
// and written once, so a full pack of hands runs in milliseconds. Returns the exit status: 1
// when any line failed, else 0.
using LineAnswer =
    std::function<std::optional<std::string>(std::string_view line, std::string& error)>;
int RunLineFilter(const LineAnswer& answer);

}  // namespace app
