# The sanitizer builds of the unit tests: KESTMOR_SANITIZER=address builds with AddressSanitizer and
# UndefinedBehaviorSanitizer, which stop the test at the first finding of either; KESTMOR_SANITIZER=thread builds
# with ThreadSanitizer. Both at -O1: fast enough to run every unit test, and optimised enough that undefined
# behaviour an optimiser exploits (a view of a destroyed temporary) shows up.
set(KESTMOR_SANITIZER "" CACHE STRING "Build with sanitizers: empty, address (with undefined) or thread")
set_property(CACHE KESTMOR_SANITIZER PROPERTY STRINGS "" address thread)

if(KESTMOR_SANITIZER STREQUAL "address")
    set(kestmor_sanitizer_flags -fsanitize=address,undefined -fno-sanitize-recover=all)
    set(KESTMOR_SANITIZER_LABEL asan)
elseif(KESTMOR_SANITIZER STREQUAL "thread")
    set(kestmor_sanitizer_flags -fsanitize=thread)
    set(KESTMOR_SANITIZER_LABEL tsan)
    # GCC warns at every std::atomic_thread_fence, which ThreadSanitizer does not model; the only ones are
    # asio's, around handler calls and in its reference counts, and the hand-offs they guard also pass a lock
    # or an atomic read-modify-write that it does see.
    add_compile_options(-Wno-tsan)
elseif(NOT KESTMOR_SANITIZER STREQUAL "")
    message(FATAL_ERROR "KESTMOR_SANITIZER must be empty, address or thread; got '${KESTMOR_SANITIZER}'")
endif()

if(KESTMOR_SANITIZER)
    # GCC's maybe-uninitialized analysis misreads the sanitizers' instrumented code (in libstdc++'s regex
    # among others) at -O1; the plain build keeps the warning.
    add_compile_options(${kestmor_sanitizer_flags} -O1 -g -fno-omit-frame-pointer -Wno-maybe-uninitialized)
    add_link_options(${kestmor_sanitizer_flags})
endif()
