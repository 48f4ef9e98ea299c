#include "webshell/linux/exec_arguments.h"

namespace webshell {

std::vector<char*> exec_arguments(std::span<const std::string> strings) {
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (const auto& string : strings) {
        // exec and spawn take non-const pointers for historical reasons only; they never write through them.
        pointers.push_back(const_cast<char*>(string.c_str()));
    }
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace webshell
