// What the compiler is told beyond the language.
#pragma once

// A function that gets a module buffer as a parameter and is kept out of GCC's interprocedural
// optimisation reaches the buffer through a register instead of by its address in every
// instruction that uses it (each one a relocation too). Clang has no such attribute.
#if __has_attribute(noipa)
#define OUTSIDE_IPA __attribute__((noipa))
#else
#define OUTSIDE_IPA
#endif

// Functions kept out of interprocedural optimisation lose the register arguments GCC gives a
// module's own functions: those whose code is smaller with them ask for them (i386 only).
#if defined(__GNUC__) && defined(__i386__)
#define IN_REGISTERS __attribute__((regparm(3)))
#else
#define IN_REGISTERS
#endif
