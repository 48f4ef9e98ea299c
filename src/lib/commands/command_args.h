#pragma once

#include "webshell/core/invoke.h"

#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace kestmor {

// The kinds of JSON argument that commands read, each from the member of its name. A missing or null
// member gives none for the optional kinds and an argument error for the others, except that a JSON
// argument of any kind accepts null.
struct TextArg {
    using Value = std::string;
    std::string_view name;
};
struct OptionalTextArg {
    using Value = std::optional<std::string>;
    std::string_view name;
};
struct OptionalTextListArg {
    using Value = std::optional<std::vector<std::string>>;
    std::string_view name;
};
// Any JSON number, integer or fraction, taken as a double.
struct NumberArg {
    using Value = double;
    std::string_view name;
};
struct OptionalFlagArg {
    using Value = std::optional<bool>;
    std::string_view name;
};
struct JsonArg {
    using Value = nlohmann::json;
    std::string_view name;
};

// Reads one command's arguments out of its call. Texts are moved out of the call's JSON, not copied: a
// question may carry pictures of many megabytes. Read each member once.
class ArgumentReader {
public:
    template <class T>
    using Read = std::expected<T, std::string>;

    ArgumentReader(std::string_view command, webshell::InvokeArgs& args) : m_command(command), m_args(args) {}

    Read<std::string> read(TextArg arg);
    Read<std::optional<std::string>> read(OptionalTextArg arg);
    Read<std::optional<std::vector<std::string>>> read(OptionalTextListArg arg);
    Read<double> read(NumberArg arg);
    Read<std::optional<bool>> read(OptionalFlagArg arg);
    Read<nlohmann::json> read(JsonArg arg);

private:
    // The member, or null when it is missing; arguments that are JSON but not an object have no members.
    // Raw-byte arguments have no JSON at all, so every read of them fails.
    Read<nlohmann::json*> member(std::string_view name);
    std::string error(std::string_view name, std::string_view problem) const;
    std::string wrong_type(std::string_view name, std::string_view expected,
                           const nlohmann::json& found) const;

    std::string_view m_command;
    webshell::InvokeArgs& m_args;
};

// Reads the arguments in the order given. The first one that fails ends the reading; its error names the
// command and the member.
template <class... Args>
std::expected<std::tuple<typename Args::Value...>, std::string>
read_arguments(std::string_view command, webshell::InvokeArgs& args, Args... specs) {
    ArgumentReader reader(command, args);
    std::tuple<typename Args::Value...> values;
    std::string failure;
    const auto read_into = [&](auto& slot, auto spec) {
        auto read = reader.read(spec);
        if (!read) {
            failure = std::move(read.error());
            return false;
        }
        slot = std::move(*read);
        return true;
    };
    // The fold over && stops at the first argument that fails.
    const bool all_read =
        std::apply([&](auto&... slots) { return (read_into(slots, specs) && ...); }, values);
    if (!all_read) {
        return std::unexpected(std::move(failure));
    }
    return values;
}

} // namespace kestmor
