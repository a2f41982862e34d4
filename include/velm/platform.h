// Common definitions of the velmkit interface: calling conventions, the export
// marker and the binary-layout checks.
#pragma once

#include <cstddef>
#include <cstdint>

// velmkit exports by ordinal only, through the module-definition file generated
// from dll/exports.tbl; nothing is marked dllexport, so no name is ever exported.
#define VELMKIT_API

#if defined(__i386__)
#define VELM_STDCALL __attribute__((stdcall))
#define VELM_TARGET_32 1
#else
#define VELM_STDCALL
#define VELM_TARGET_32 0
#endif

// Layout policy for records shared across binaries (plug-in interfaces, the
// surface object, records given by byte offset): on i686 their sizes and offsets
// are the fixed 32-bit ones and are checked here; on x86_64 pointer fields widen
// in place, so only the order of the fields holds. A pointer never travels in a
// 32-bit field: such fields are declared with pointer-sized types.
#define VELM_LAYOUT_SIZE(type, size32) \
  static_assert(!VELM_TARGET_32 || sizeof(type) == (size32), #type ": 32-bit size")
// Flag of DeleteThis, slot 0 of every class whose virtual table is a binary
// interface (in place of a C++ virtual destructor, which takes two slots with
// this compiler): after destroying the object, free its memory (made with new).
enum : int { kDeleteFree = 1 };

#define VELM_LAYOUT_OFFSET(type, field, offset32) \
  static_assert(!VELM_TARGET_32 || offsetof(type, field) == (offset32), #type "::" #field ": 32-bit offset")
