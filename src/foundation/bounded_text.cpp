#include "foundation/bounded_text.h"

#include <stdarg.h>

namespace {

constexpr size_t kLargestCapacity = 0x7FFFFFFF;

// Writes characters into a buffer of fixed capacity, keeping the last unit for the terminator and
// remembering whether anything had to be dropped.
struct BoundedWriter {
  WCHAR* destination;
  size_t capacity;
  size_t length;
  bool cut;

  void Put(WCHAR character) {
    if (length + 1 < capacity) {
      destination[length++] = character;
    } else {
      cut = true;
    }
  }

  void PutString(const WCHAR* text) {
    for (; *text != L'\0'; ++text) {
      Put(*text);
    }
  }

  void PutUnsigned(unsigned long long value) {
    WCHAR digits[24];
    int count = 0;
    do {
      digits[count++] = static_cast<WCHAR>(L'0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (count > 0) {
      Put(digits[--count]);
    }
  }

  TextStatus Finish(bool failed) {
    destination[length] = L'\0';
    return cut || failed ? STRSAFE_E_INSUFFICIENT_BUFFER : S_OK;
  }
};

}  // namespace

TextStatus FormatBounded(WCHAR* destination, size_t capacity, const WCHAR* format, ...) {
  if (capacity == 0) {
    return E_INVALIDARG;
  }
  if (capacity > kLargestCapacity) {
    destination[0] = L'\0';
    return E_INVALIDARG;
  }

  BoundedWriter writer = {destination, capacity, 0, false};
  bool failed = false;
  va_list values;
  va_start(values, format);
  for (const WCHAR* cursor = format; *cursor != L'\0' && !failed; ++cursor) {
    if (*cursor != L'%') {
      writer.Put(*cursor);
      continue;
    }
    ++cursor;
    if (*cursor == L'l' && cursor[1] == L'u') {
      ++cursor;
    }
    switch (*cursor) {
      case L's': {
        const WCHAR* text = va_arg(values, const WCHAR*);
        writer.PutString(text != nullptr ? text : L"(null)");
        break;
      }
      case L'd': {
        const int number = va_arg(values, int);
        if (number < 0) {
          writer.Put(L'-');
          writer.PutUnsigned(0ULL - static_cast<unsigned long long>(static_cast<long long>(number)));
        } else {
          writer.PutUnsigned(static_cast<unsigned long long>(number));
        }
        break;
      }
      case L'u':
        writer.PutUnsigned(va_arg(values, unsigned int));
        break;
      default:
        // A directive this library never writes: treated as a failed format.
        failed = true;
        break;
    }
  }
  va_end(values);
  return writer.Finish(failed);
}

TextStatus CopyBounded(WCHAR* destination, size_t capacity, const WCHAR* source,
                       size_t maximumCount) {
  if (capacity == 0) {
    return E_INVALIDARG;
  }
  size_t copied = 0;
  while (copied < capacity && copied < maximumCount && source[copied] != L'\0') {
    destination[copied] = source[copied];
    ++copied;
  }
  if (copied == capacity) {
    destination[capacity - 1] = L'\0';
    return STRSAFE_E_INSUFFICIENT_BUFFER;
  }
  destination[copied] = L'\0';
  return S_OK;
}

TextStatus AppendBounded(WCHAR* destination, size_t capacity, const WCHAR* source) {
  size_t length = 0;
  while (length < capacity && destination[length] != L'\0') {
    ++length;
  }
  if (length == capacity) {
    return E_INVALIDARG;
  }
  return CopyBounded(destination + length, capacity - length, source);
}
