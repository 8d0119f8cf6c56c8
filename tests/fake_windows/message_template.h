#pragma once
// How the installer engine reads field 0 of a message record before it logs it: a template in
// which bracketed parts are replaced and brace groups resolved, as Microsoft documents formatted
// text; each form is checked against Wine's engine in the contract table, which says where Wine
// answers otherwise.
#include <windows.h>

#include <map>
#include <string>

namespace fake {

struct MessageRecord {
  UINT fieldCount;
  std::map<UINT, std::wstring> fields;  // the fields set so far; field 0 is the template
};

struct TemplateSources {
  const MessageRecord* record;
  const std::map<std::wstring, std::wstring>* properties;
  const std::map<std::wstring, std::wstring>* environment;
};

// [Name] a property, [n] field n, [%NAME] an environment variable, [#x] [$x] [!x] a file or
// component (none in the scripted session: empty), [~] a NUL that ends the text, [\x] the
// character x. {text} stays as it is unless it holds a substitution: then it is the resolved text
// without braces when every substitution found a value, and nothing when one did not. {{text}} is
// for the log only: there it is the resolved text without braces. A bracket
// or brace that is never closed stays as it is.
std::wstring ExpandTemplate(const std::wstring& text, const TemplateSources& sources);

}  // namespace fake
