#include "support/scratch_folder.h"
#include "webshell/linux/program_check.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Before a new version may start, its program must run without a display and name the version it is
// installed as; anything else is refused with a text that says why.
TEST(ProgramCheck, OnlyAProgramThatNamesTheVersionPasses) {
    test_support::ScratchFolder scratch("program-check");
    // The check must not need a display: the program is not given one.
    setenv("DISPLAY", ":77", 1);
    struct Case {
        const char* name;
        std::string body;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"names the version", "echo 'Kestmor 0.5.2'", ""},
        {"trailing space and more lines", "printf 'Kestmor 0.5.2 \\nbuilt today\\n'", ""},
        {"needs a display", "[ -z \"$DISPLAY\" ] || exit 3; echo 'Kestmor 0.5.2'", ""},
        {"another version", "echo 'Kestmor 0.5.1'", "is not version 0.5.2 (it says \"Kestmor 0.5.1\")"},
        {"a longer version", "echo 'Kestmor 0.5.20'", "is not version 0.5.2"},
        {"says nothing", "exit 0", "is not version 0.5.2 (it says \"\")"},
        {"fails", "echo 'Kestmor 0.5.2'; exit 127", "cannot start (status 127)"},
        {"killed", "kill -9 $$", "cannot start (signal 9)"},
        {"control characters are not repeated", "printf 'Kestmor\\033[2J\\n'", "(it says \"Kestmor?[2J\")"},
    };
    for (const auto& c : cases) {
        const auto program = scratch.script(std::string("bin-") + std::to_string(&c - cases.data()), c.body);
        const auto checked = webshell::check_program_version(program, "0.5.2", 20s);
        if (c.error.empty()) {
            EXPECT_TRUE(checked) << c.name << ": " << checked.error();
        } else {
            ASSERT_FALSE(checked) << c.name;
            EXPECT_NE(checked.error().find(c.error), std::string::npos) << c.name << ": " << checked.error();
        }
    }
    unsetenv("DISPLAY");

    const auto missing_loader = scratch.write("no-interpreter", "#!/no/such/interpreter\n");
    std::filesystem::permissions(missing_loader, std::filesystem::perms::owner_all);
    const auto cannot_run = webshell::check_program_version(missing_loader, "0.5.2", 20s);
    ASSERT_FALSE(cannot_run);
    EXPECT_NE(cannot_run.error().find("cannot be run"), std::string::npos) << cannot_run.error();
}

// A program that hangs is stopped once the limit passes, or at once when the program is ending.
TEST(ProgramCheck, AHangingProgramIsStoppedAtTheLimitOrTheStop) {
    test_support::ScratchFolder scratch("program-check");
    const auto silent = scratch.script("silent", "exec sleep 60");
    const auto late = webshell::check_program_version(silent, "0.5.2", 100ms);
    ASSERT_FALSE(late);
    EXPECT_NE(late.error().find("did not answer in time"), std::string::npos) << late.error();

    const auto answers_then_hangs = scratch.script("hangs", "echo 'Kestmor 0.5.2'; exec sleep 60 >&-");
    const auto stuck = webshell::check_program_version(answers_then_hangs, "0.5.2", 100ms);
    ASSERT_FALSE(stuck);
    EXPECT_NE(stuck.error().find("did not end in time"), std::string::npos) << stuck.error();

    std::stop_source ending;
    ending.request_stop();
    const auto stopped = webshell::check_program_version(silent, "0.5.2", 60s, ending.get_token());
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(), "the program is ending");
}

} // namespace
