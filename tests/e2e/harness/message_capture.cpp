#include "harness/message_capture.h"

#include <windows.h>
#include <msi.h>

namespace e2e {

namespace {

std::vector<std::wstring>* capturedLines = nullptr;

int WINAPI CaptureInfo(LPVOID /*context*/, UINT messageType, LPCWSTR message) {
  if ((messageType & 0xFF000000u) == INSTALLMESSAGE_INFO && message != nullptr && capturedLines != nullptr) {
    capturedLines->push_back(message);
  }
  return 0;
}

}  // namespace

void BeginCapture(std::vector<std::wstring>* lines) {
  capturedLines = lines;
  MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
  MsiSetExternalUIW(CaptureInfo, INSTALLLOGMODE_INFO, nullptr);
}

void EndCapture() {
  MsiSetExternalUIW(nullptr, 0, nullptr);
  capturedLines = nullptr;
}

bool IsEngineFramingLine(const std::wstring& line) {
  return line.rfind(L"Action start ", 0) == 0 || line.rfind(L"Action ended ", 0) == 0 ||
         line.rfind(L"=== Logging", 0) == 0;
}

}  // namespace e2e
