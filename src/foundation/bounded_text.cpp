#include "foundation/bounded_text.h"

#include <stdarg.h>

namespace {

constexpr size_t kLargestCapacity = 0x7FFFFFFF;

// Characters written so far into a buffer of fixed capacity, the last unit kept for the
// terminator, and whether anything had to be dropped.
struct BoundedWriter {
  WCHAR* destination;
  size_t capacity;
  size_t length;
  bool cut;
};

void Put(BoundedWriter* writer, WCHAR character) {
  if (writer->length + 1 < writer->capacity) {
    writer->destination[writer->length++] = character;
  } else {
    writer->cut = true;
  }
}

void PutString(BoundedWriter* writer, const WCHAR* text) {
  for (; *text != L'\0'; ++text) {
    Put(writer, *text);
  }
}

void PutUnsigned(BoundedWriter* writer, unsigned long long value) {
  WCHAR digits[24];
  int count = 0;
  do {
    digits[count++] = static_cast<WCHAR>(L'0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) {
    Put(writer, digits[--count]);
  }
}

TextStatus Finish(BoundedWriter* writer, bool failed) {
  writer->destination[writer->length] = L'\0';
  return writer->cut || failed ? STRSAFE_E_INSUFFICIENT_BUFFER : S_OK;
}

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
      Put(&writer, *cursor);
      continue;
    }
    // A percent sign that ends the format is text: the cursor never passes the terminator.
    if (cursor[1] == L'\0') {
      Put(&writer, *cursor);
      break;
    }
    ++cursor;
    if (*cursor == L'l' && cursor[1] == L'u') {
      ++cursor;
    }
    switch (*cursor) {
      case L's': {
        const WCHAR* text = va_arg(values, const WCHAR*);
        PutString(&writer, text != nullptr ? text : L"(null)");
        break;
      }
      case L'd': {
        const int number = va_arg(values, int);
        if (number < 0) {
          Put(&writer, L'-');
          PutUnsigned(&writer, 0ULL - static_cast<unsigned long long>(static_cast<long long>(number)));
        } else {
          PutUnsigned(&writer, static_cast<unsigned long long>(number));
        }
        break;
      }
      case L'u':
        PutUnsigned(&writer, va_arg(values, unsigned int));
        break;
      default:
        // A directive this library never writes: treated as a failed format.
        failed = true;
        break;
    }
  }
  va_end(values);
  return Finish(&writer, failed);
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
