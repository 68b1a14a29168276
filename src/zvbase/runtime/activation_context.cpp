// This runs while infzv2 is being loaded, so it must not call into it.

#include "activation_context.h"

#include "zv/runtime/base_string.h"
#include "zv/runtime/module.h"

namespace {

constexpr int kManifestResource = 3;

using ActivationContext = UniqueHandle<HANDLE, ReleaseActCtx>;

ActivationContext OpenModuleContext() {
  const auto module = static_cast<HMODULE>(Module::GetInstance());
  ACTIVATION_CONTEXT_BASIC_INFORMATION loaded_with{};
  if (QueryActCtxW(QUERY_ACTCTX_FLAG_ACTCTX_IS_HMODULE, module, nullptr,
                   ActivationContextBasicInformation, &loaded_with, sizeof(loaded_with), nullptr) &&
      loaded_with.hActCtx) {
    return ActivationContext(loaded_with.hActCtx);
  }

  const BaseString path = Module::GetFileName();
  ACTCTXW request{};
  request.cbSize = sizeof(request);
  request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID | ACTCTX_FLAG_HMODULE_VALID;
  request.lpSource = path.c_str();
  request.lpResourceName = MAKEINTRESOURCEW(kManifestResource);
  request.hModule = module;
  return ActivationContext(CreateActCtxW(&request));
}

}  // namespace

ActivationScope::ActivationScope() noexcept {
  static const ActivationContext context = OpenModuleContext();
  ULONG_PTR cookie = 0;
  if (context && ActivateActCtx(context.get(), &cookie)) cookie_ = cookie;
}

ActivationScope::~ActivationScope() {
  const LastErrorGuard last_error;
  if (cookie_) DeactivateActCtx(0, *cookie_);
}

LibraryHandle LoadIsolatedLibrary(const wchar_t* name, DWORD flags) noexcept {
  const ActivationScope scope;
  return LibraryHandle(LoadLibraryExW(name, nullptr, flags));
}
