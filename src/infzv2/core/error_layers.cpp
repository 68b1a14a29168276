#include <windows.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "zv/runtime/archive.h"
#include "zv/runtime/error.h"
#include "zv/runtime/unique_handle.h"

namespace {

BaseString DescribeCode(std::uint32_t code) {
  switch (code) {
    case ErrorCode::kContext:
    case ErrorCode::kSilent:
      return L"The operation failed.";
    case ErrorCode::kInternal:
      return L"An internal error occurred.";
    case ErrorCode::kInterrupted:
      return L"The operation was interrupted.";
    case ErrorCode::kMalformed:
      return L"The data or the request is malformed.";
    case ErrorCode::kNotFound:
      return L"The item was not found.";
    case ErrorCode::kAccessRefused:
      return L"Access was refused.";
    case ErrorCode::kHandshakeClosed:
      return L"The connection was closed during the SSL handshake.";
    default:
      const BaseString message = Error::FromSystemError(code).layers().front().text;
      return message.empty() ? BaseString::FromFormat(L"Error 0x%08x occurred.", code) : message;
  }
}

}  // namespace

std::vector<Error::Layer>& Error::GetUnsharedLayers() {
  if (!body_ || body_->count > 1) SetBody(new Body{1, layers()});
  return body_->layers;
}

void Error::AddInternalErrorLayerV(const char* format, std::uint32_t code, const char* tag,
                                   std::va_list args) {
  // Widened, the format's %s takes wide texts.
  BaseString text_code;
  text_code.FormatV(BaseString::FromNarrow(format).c_str(), args);
  GetUnsharedLayers().push_back({code, text_code, BaseString::FromNarrow(tag)});
}

void Error::AddLayer(std::uint32_t code, const BaseString& text, bool append) {
  std::vector<Layer>& all = GetUnsharedLayers();
  all.insert(append ? all.end() : all.begin(), {code, text, {}});
}

void Error::Clear() noexcept { SetBody(nullptr); }

bool Error::HasCode(std::uint32_t code) const noexcept {
  return std::any_of(layers().begin(), layers().end(),
                     [code](const Layer& layer) { return layer.code == code; });
}

bool Error::TranslateIndex(std::size_t row, std::size_t& layer) const noexcept {
  if (row >= layers().size()) return false;
  layer = row;
  return true;
}

BaseString Error::GetTextCode(std::size_t row) const {
  if (row >= layers().size()) return {};
  const Layer& layer = layers()[row];
  return layer.tag.empty() ? BaseString::FromFormat(L"0x%08x", layer.code) : layer.text;
}

BaseString Error::GetDescription(std::size_t row) const {
  if (row >= layers().size()) return {};
  const Layer& layer = layers()[row];
  if (layer.tag.empty()) return layer.text.empty() ? DescribeCode(layer.code) : layer.text;
  return BaseString::FromFormat(L"%s (%s: %s)", DescribeCode(layer.code), layer.tag, layer.text);
}

BaseString Error::Format() const {
  std::wstring lines;
  for (std::size_t row = 0; row < layers().size(); ++row) {
    if (row != 0) lines += L'\n';
    lines += GetDescription(row).view();
  }
  return BaseString(lines);
}

WriteArchive& operator<<(WriteArchive& archive, const Error& error) {
  archive.WriteUInt32(static_cast<std::uint32_t>(error.layers().size()));
  for (const Error::Layer& layer : error.layers()) {
    archive.WriteUInt32(layer.code);
    archive.WriteString(layer.text);
    archive.WriteString(layer.tag);
  }
  return archive;
}

ReadArchive& operator>>(ReadArchive& archive, Error& error) {
  Error received;
  for (std::uint32_t count = archive.ReadUInt32(); count > 0; --count) {
    received.GetUnsharedLayers().push_back(
        {archive.ReadUInt32(), archive.ReadString(), archive.ReadString()});
  }
  error = received;
  return archive;
}

int WcsTraits::SystemError(std::uint32_t code, wchar_t* text, std::uint32_t length) noexcept {
  UniqueHandle<wchar_t*, LocalFree> buffer;
  const DWORD written = FormatMessageW(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(buffer.Receive()), 0, nullptr);
  if (written == 0) return -1;

  std::wstring_view message(buffer.get(), written);
  message = message.substr(0, message.find_last_not_of(L" \r\n") + 1);
  if (message.size() >= length) return 0;
  text[message.copy(text, message.size())] = 0;
  return 1;
}
