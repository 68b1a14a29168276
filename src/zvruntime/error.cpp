/*
 * Builds errors as lists of layers and shares them between copies through a counted body. Every
 * live Error also holds one count of the module's lock, so the module is not idle while an error
 * exists. The static makers turn system codes, socket codes and caught exceptions into such
 * layers.
 */
#include "zv/runtime/error.h"

#include <windows.h>

#include <exception>
#include <new>
#include <string>
#include <utility>

#include "zv/runtime/scope_guards.h"

namespace {

constexpr char kTag[] = "runtime";

BaseString GetSystemMessage(std::uint32_t code) {
  // An outcome of zero asks for a larger buffer, so the size doubles from 256 to 512 and on; a
  // negative one gives an empty text.
  for (std::wstring text(256, L'\0');; text.resize(text.size() * 2)) {
    const int outcome =
        WcsTraits::SystemError(code, text.data(), static_cast<std::uint32_t>(text.size()));
    if (outcome != 0) return outcome > 0 ? text.c_str() : L"";
  }
}

}  // namespace

Error::Error() noexcept : lock_(&Module::GetLockRecord()) { Module::Lock(*lock_); }

// Delegating takes this object's own module lock first; the assignment then only shares the body.
Error::Error(const Error& other) noexcept : Error() { *this = other; }

// NOLINTNEXTLINE(bugprone-unhandled-self-assignment): the new count is taken before the old goes.
Error& Error::operator=(const Error& other) noexcept {
  if (other.body_) ++other.body_->count;
  SetBody(other.body_);
  return *this;
}

Error::~Error() {
  // The body goes first, so that it is freed while the module still counts as in use.
  SetBody(nullptr);
  Module::Unlock(*lock_);
}

// Takes over a count that the caller has already added, and gives up the one on the old body.
void Error::SetBody(Body* body) noexcept {
  Body* const old = std::exchange(body_, body);
  if (old && --old->count == 0) delete old;
}

const std::vector<Error::Layer>& Error::layers() const noexcept {
  // Lets an error without a body return a reference that stays valid.
  static const std::vector<Layer> kNone;
  return body_ ? body_->layers : kNone;
}

Error Error::WithInternalLayerList(std::uint32_t code, const char* format, const char* tag, ...) {
  std::va_list args;
  va_start(args, tag);
  const ScopeExit end_args([&] { va_end(args); });
  Error error;
  error.AddInternalErrorLayerV(format, code, tag, args);
  return error;
}

Error Error::WithLayer(std::uint32_t code, const BaseString& text, bool append) {
  Error error;
  error.AddLayer(code, text, append);
  return error;
}

Error Error::FromSystemError(std::uint32_t code, const BaseString& context) {
  Error error = WithLayer(code, GetSystemMessage(code));
  if (!context.empty()) error.AddLayer(ErrorCode::kContext, context);
  return error;
}

Error Error::FromLastError(const wchar_t* context) {
  // Read before `context` is converted, because that conversion could change the last-error value.
  const DWORD code = GetLastError();
  return FromSystemError(code, context);
}

Error Error::FromSocketError(std::uint32_t code) {
  // Winsock keeps its code in the last-error value.
  if (code == 0 || code == WSASYSCALLFAILURE) code = GetLastError();
  return FromSystemError(code == WSAETIMEDOUT ? ERROR_TIMEOUT : code);
}

Error Error::FromCurrentException() {
  try {
    // Only valid while an exception is being handled; otherwise a bare throw ends the process. The
    // handler for std::bad_alloc must precede the one for its base, std::exception.
    throw;
  } catch (const Error& error) {
    return error;
  } catch (const std::bad_alloc&) {
    return WithLayer(ERROR_NOT_ENOUGH_MEMORY);
  } catch (const std::exception& exception) {
    return WithInternalLayer("exception(%s)", kTag, BaseString::FromNarrow(exception.what()));
  } catch (...) {
    return WithInternalLayer("exception", kTag);
  }
}
