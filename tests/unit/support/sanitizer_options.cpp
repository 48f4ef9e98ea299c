// The options that the sanitizer builds of the unit tests run with, compiled into the test binary so that
// ctest and a developer running the binary by hand get the same ones (the environment's *SAN_OPTIONS still
// override them). Each names the suppression file of tests/sanitizers/, which holds only findings inside
// system libraries.

#if defined(__SANITIZE_ADDRESS__)
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
    // Stack memory of returned frames is poisoned too, so a view or pointer into it is seen.
    return "halt_on_error=1:detect_stack_use_after_return=1:strict_init_order=1:check_initialization_order=1";
}

extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_options() {
    return "suppressions=" KESTMOR_SOURCE_DIR "/tests/sanitizers/lsan.supp:print_suppressions=0";
}

extern "C" __attribute__((visibility("default"), used)) const char* __ubsan_default_options() {
    return "halt_on_error=1:print_stacktrace=1";
}
#endif

#if defined(__SANITIZE_THREAD__)
extern "C" __attribute__((visibility("default"), used)) const char* __tsan_default_options() {
    return "halt_on_error=1:second_deadlock_stack=1:suppressions=" KESTMOR_SOURCE_DIR
           "/tests/sanitizers/tsan.supp:print_suppressions=0";
}
#endif
