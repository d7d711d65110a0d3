// The sections of `make bench`: each file registers its own, and they print figures only.
#pragma once

namespace bench {

using Section = void (*)();

// Adds a section to the run; returns a value only so that a static can hold the call.
int Register(const char* name, Section run);

}  // namespace bench

// Defines a bench section and registers it before main runs:
//   LUNIVAR_BENCH(ResidentHandlers) { std::printf(...); }
#define LUNIVAR_BENCH(name)                                                         \
    static void name();                                                             \
    [[maybe_unused]] static const int name##Registered = ::bench::Register(#name, name); \
    static void name()
