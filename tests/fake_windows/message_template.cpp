#include "fake_windows/message_template.h"

namespace fake {

namespace {

struct Expansion {
  std::wstring text;
  bool referenced;  // a property, field or variable was asked for
  bool allFound;    // and each of them had a value
};

std::wstring Lookup(const std::map<std::wstring, std::wstring>* values, const std::wstring& name) {
  if (values == nullptr) return L"";
  auto found = values->find(name);
  return found != values->end() ? found->second : L"";
}

bool AllDigits(const std::wstring& text) {
  if (text.empty()) return false;
  for (wchar_t character : text) {
    if (character < L'0' || character > L'9') return false;
  }
  return true;
}

// The end of a part that opened at `start` (the index of its opening character): the index of the
// closing character that matches, or npos. A backslash hides the character after it.
size_t MatchingClose(const std::wstring& text, size_t start, wchar_t open, wchar_t close) {
  int depth = 0;
  for (size_t index = start; index < text.size(); ++index) {
    if (text[index] == L'\\') {
      ++index;
    } else if (text[index] == open) {
      ++depth;
    } else if (text[index] == close && --depth == 0) {
      return index;
    }
  }
  return std::wstring::npos;
}

Expansion Expand(const std::wstring& text, const TemplateSources& sources);

// What a resolved bracket name stands for.
void Substitute(const std::wstring& name, const TemplateSources& sources, Expansion* out) {
  if (name.empty()) return;
  if (name == L"~") {
    out->text.push_back(L'\0');
    return;
  }
  std::wstring value;
  if (name[0] == L'%') {
    value = Lookup(sources.environment, name.substr(1));
  } else if (name[0] == L'#' || name[0] == L'$' || name[0] == L'!') {
    value = L"";
  } else if (AllDigits(name)) {
    if (sources.record != nullptr) {
      auto found = sources.record->fields.find(static_cast<UINT>(std::stoul(name)));
      if (found != sources.record->fields.end()) value = found->second;
    }
  } else {
    value = Lookup(sources.properties, name);
  }
  out->referenced = true;
  out->allFound = out->allFound && !value.empty();
  out->text += value;
}

// A bracket at `start`; answers the index after it, or start when it is not closed.
size_t ExpandBracket(const std::wstring& text, size_t start, const TemplateSources& sources,
                     Expansion* out) {
  if (start + 1 < text.size() && text[start + 1] == L'\\') {
    const size_t close = text.find(L']', start + 3);
    if (close != std::wstring::npos) {
      out->text.push_back(text[start + 2]);
      return close + 1;
    }
    // "[\]": an escape of nothing.
    return start + 2 < text.size() && text[start + 2] == L']' ? start + 3 : start;
  }
  const size_t close = MatchingClose(text, start, L'[', L']');
  if (close == std::wstring::npos) return start;
  // Brackets inside name the bracket: they are resolved first.
  const Expansion name = Expand(text.substr(start + 1, close - start - 1), sources);
  Substitute(name.text, sources, out);
  return close + 1;
}

// A brace group at `start`; answers the index after it, or start when it is not closed. Text in
// double braces is meant for the log only, so the logged line has it resolved, without braces.
size_t ExpandGroup(const std::wstring& text, size_t start, const TemplateSources& sources,
                   Expansion* out) {
  if (start + 1 < text.size() && text[start + 1] == L'{') {
    const size_t innerClose = MatchingClose(text, start + 1, L'{', L'}');
    if (innerClose != std::wstring::npos && innerClose + 1 < text.size() &&
        text[innerClose + 1] == L'}') {
      out->text += Expand(text.substr(start + 2, innerClose - start - 2), sources).text;
      return innerClose + 2;
    }
  }
  const size_t close = MatchingClose(text, start, L'{', L'}');
  if (close == std::wstring::npos) return start;
  const Expansion inner = Expand(text.substr(start + 1, close - start - 1), sources);
  if (!inner.referenced) {
    out->text += L"{" + inner.text + L"}";
  } else if (inner.allFound) {
    out->text += inner.text;
  }
  return close + 1;
}

Expansion Expand(const std::wstring& text, const TemplateSources& sources) {
  Expansion out{L"", false, true};
  size_t index = 0;
  while (index < text.size()) {
    size_t next = index;
    if (text[index] == L'[') {
      next = ExpandBracket(text, index, sources, &out);
    } else if (text[index] == L'{') {
      next = ExpandGroup(text, index, sources, &out);
    }
    if (next == index) {
      out.text.push_back(text[index]);
      next = index + 1;
    }
    index = next;
  }
  return out;
}

}  // namespace

std::wstring ExpandTemplate(const std::wstring& text, const TemplateSources& sources) {
  const std::wstring expanded = Expand(text, sources).text;
  // The engine hands the log a terminated string: a NUL from [~] ends it there.
  return expanded.substr(0, expanded.find(L'\0'));
}

}  // namespace fake
