/*
 * Checks the startup configuration. Version strings must parse into their numbers plus the texts
 * after '-' and '+', and print back unchanged. The context built from compiled-in constants must
 * carry the expected identity, service settings and content security policy, and its default icon
 * must have an opaque centre and a transparent corner. The build is also run through
 * run_context_thread, which hands back either the context or a failure kind with a message, and
 * context_or_exit turns any failure into its message and exit status 101. Broken input comes from
 * copying compiled_in_constants(), changing version_text and passing the copy to build_context.
 */
#include "config/app_context.h"
#include "config/build_settings.h"
#include "lib/startup/context_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

namespace kestmor {
namespace {

// Each case gives the three numbers, the pre-release text after '-' and the build text after '+',
// so "1.0.0-rc.1+build.7" must split into 1, 0, 0, "rc.1" and "build.7".
TEST(SemanticVersion, ParsesValidVersions) {
    struct Case {
        std::string_view text;
        SemanticVersion expected;
    };
    const Case cases[] = {
        {"0.5.1", {0, 5, 1, "", ""}},
        {"10.20.30", {10, 20, 30, "", ""}},
        {"1.0.0-alpha.1", {1, 0, 0, "alpha.1", ""}},
        {"1.0.0-rc.1+build.7", {1, 0, 0, "rc.1", "build.7"}},
        {"1.2.3+exp.sha.5114f85", {1, 2, 3, "", "exp.sha.5114f85"}},
        {"1.0.0-0.3.7", {1, 0, 0, "0.3.7", ""}},
    };
    for (const auto& [text, expected] : cases) {
        const auto parsed = parse_semantic_version(text);
        // ASSERT ends the test on a failed parse before *parsed is dereferenced, and prints the
        // parser's reason.
        ASSERT_TRUE(parsed) << text << ": " << parsed.error();
        EXPECT_EQ(*parsed, expected) << text;
        // Printing must rebuild the exact input, so no part is normalised; "1.0.0-0.3.7" keeps its
        // numeric pre-release "0.3.7" as written.
        EXPECT_EQ(parsed->to_string(), text);
    }
}

TEST(SemanticVersion, RejectsMalformedVersions) {
    // The rejected forms are: too few or too many numbers; a leading zero in a number or in a
    // numeric pre-release identifier ("01"); a prefix or leading space; a '-' or '+' with nothing
    // after it; an empty identifier between dots; a character outside letters, digits and '-'; and
    // a twenty-digit number.
    for (const std::string_view text :
         {"", "0.5", "0.5.1.2", "01.5.1", "0.05.1", "v0.5.1", "0.5.x", "0.5.1-", "0.5.1+", "0.5.1-a..b",
          "0.5.1-01", "0.5.1-a_b", " 0.5.1", "0..1", "99999999999999999999.0.0"}) {
        EXPECT_FALSE(parse_semantic_version(text)) << "'" << text << "'";
    }
}

TEST(AppContext, CarriesTheCompiledInIdentity) {
    // With no arguments, build_context uses the compiled-in constants; config holds the version as
    // text and package holds it parsed, so both must agree.
    const AppContext context = build_context({});
    EXPECT_EQ(context.config.product_name, "Kestmor");
    EXPECT_EQ(context.config.identifier, "com.kestmor.desktop");
    EXPECT_EQ(context.config.version, "0.5.1");
    EXPECT_EQ(context.package.version, (SemanticVersion{0, 5, 1, "", ""}));
    EXPECT_EQ(context.package.package_name, "kestmor-desktop");
    EXPECT_EQ(context.package.description, "Kestmor desktop app");
    EXPECT_EQ(context.config.service_origin, build_settings::service_origin);

    const auto& settings = context.config.service_settings;
    // dump() writes compact JSON with no spaces, so the whole deep-link object is compared as one
    // string.
    EXPECT_EQ(settings["deep-link"].dump(), R"({"desktop":{"schemes":["kestmor"]}})");
    // The endpoint follows the service origin with "/desktop/latest.json" added, so it moves
    // whenever build_settings::service_origin changes.
    EXPECT_EQ(settings["updater"]["endpoints"][0],
              std::string(build_settings::service_origin) + "/desktop/latest.json");
    // Only the key's length is checked, not its content.
    EXPECT_EQ(settings["updater"]["pubkey"].get<std::string>().size(), 152u);
    EXPECT_EQ(settings["updater"].begin().key(), "endpoints") << "the updater object keeps its key order";
}

TEST(AppContext, PolicyNamesTheServiceOriginAsTheOnlyRemoteSource) {
    const auto policy = content_security_policy("https://service.test");
    EXPECT_EQ(policy.at("connect-src"), "ipc: http://ipc.localhost https://service.test");
    EXPECT_EQ(policy.at("script-src"), "'self'");
    EXPECT_EQ(policy.at("img-src"), "'self' data: blob:");
    EXPECT_EQ(policy.at("default-src"), "'self'");
    for (const auto* directive : {"base-uri", "form-action", "frame-src", "object-src"}) {
        EXPECT_EQ(policy.at(directive), "'none'") << directive;
    }
    // Eight directives are checked by value above (four named ones and four set to 'none'), so
    // exactly one more must exist.
    EXPECT_EQ(policy.size(), 9u);
}

TEST(AppContext, DefaultIconIsTheOpaqueApplicationIcon) {
    const AppContext context = build_context({});
    // The icon is a dark tile with transparent corners: the centre is opaque and the corner pixel is not.
    const auto alpha_at = [&](int x, int y) {
        // Pixels are four bytes each, in rows default_icon_size pixels wide, and byte 3 is alpha;
        // (16, 16) reads index (16 * default_icon_size + 16) * 4 + 3.
        return context.default_icon[(y * default_icon_size + x) * 4 + 3];
    };
    EXPECT_EQ(alpha_at(16, 16), 255);
    EXPECT_LT(alpha_at(0, 0), 128);
}

TEST(ContextThread, RunsTheBuildOnAThreadWithTheRequestedStack) {
    std::size_t seen_stack = 0;
    // The lambda reads the stack size of the thread it runs on through the glibc
    // pthread_getattr_np extension and then builds the context there; the result or the failure
    // comes back to the caller.
    const auto context = run_context_thread([&] {
        pthread_attr_t attributes;
        pthread_getattr_np(pthread_self(), &attributes);
        pthread_attr_getstacksize(&attributes, &seen_stack);
        pthread_attr_destroy(&attributes);
        return build_context({});
    });
    ASSERT_TRUE(context);
    EXPECT_EQ(context->config.product_name, "Kestmor");
    // GE rather than EQ lets the thread library round the stack size up.
    EXPECT_GE(seen_stack, context_thread_stack_size);
}

TEST(ContextThread, ABrokenConstantFailsTheBuildWithTheConfigurationMessage) {
    auto constants = compiled_in_constants();
    // "0.5" has no patch number, so parsing fails inside build_context and the thread reports
    // build_failed with the configuration prefix.
    constants.version_text = "0.5";
    const auto context = run_context_thread([&] { return build_context({}, constants); });
    ASSERT_FALSE(context);
    // The failure kind tells a build that ran and failed apart from a thread that never started.
    EXPECT_EQ(context.error().failure, ContextThreadFailure::build_failed);
    EXPECT_TRUE(
        context.error().message.starts_with("kestmor: the generated configuration failed during creation: "))
        << context.error().message;
}

TEST(ContextThread, AThreadThatCannotBeCreatedIsReported) {
    // A stack far beyond the address space cannot be allocated, so the thread is never created.
    const auto context = run_context_thread([] { return build_context({}); }, std::size_t{1} << 62);
    ASSERT_FALSE(context);
    EXPECT_EQ(context.error().failure, ContextThreadFailure::cannot_create_thread);
    EXPECT_EQ(context.error().message, "unable to create thread with 8MiB stack");
}

// EXPECT_EXIT runs each statement in a child process and matches its stderr against the pattern;
// ".*zero" requires the message to include the bad version text.
TEST(ContextThreadDeathTest, EveryFailureEndsWithItsMessageAndStatus101) {
    auto constants = compiled_in_constants();
    constants.version_text = "zero";
    EXPECT_EXIT(context_or_exit(run_context_thread([&] { return build_context({}, constants); })),
                testing::ExitedWithCode(101), "generated configuration failed during creation: .*zero");
    EXPECT_EXIT(context_or_exit(run_context_thread([] { return build_context({}); }, std::size_t{1} << 62)),
                testing::ExitedWithCode(101), "unable to create thread with 8MiB stack");
}

} // namespace
} // namespace kestmor
