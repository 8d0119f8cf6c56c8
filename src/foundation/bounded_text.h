#pragma once
// Formatting, copying and joining of UTF-16 text into fixed-capacity buffers. Capacities count
// UTF-16 units and include the terminator; every call leaves the buffer terminated, except
// FormatBounded with capacity 0 and AppendBounded onto an unterminated buffer, which touch nothing.
#include <stddef.h>
#include <windows.h>

#ifndef STRSAFE_E_INSUFFICIENT_BUFFER
#define STRSAFE_E_INSUFFICIENT_BUFFER ((HRESULT)0x8007007AL)
#endif

// S_OK, STRSAFE_E_INSUFFICIENT_BUFFER (the text was cut) or E_INVALIDARG.
using TextStatus = HRESULT;

// Directives: %s (a UTF-16 string), %d (int), %u and %lu (32-bit unsigned). Every other character
// of the format is copied.
TextStatus FormatBounded(WCHAR* destination, size_t capacity, const WCHAR* format, ...);

// Copies the source, or at most maximumCount of its characters.
TextStatus CopyBounded(WCHAR* destination, size_t capacity, const WCHAR* source,
                       size_t maximumCount = static_cast<size_t>(-1));

// Appends the source to the terminated text already in the destination.
TextStatus AppendBounded(WCHAR* destination, size_t capacity, const WCHAR* source);
