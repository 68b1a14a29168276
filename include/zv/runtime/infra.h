#pragma once

/// Marks a function that lives in infzv2.dll.
///
/// Modules may load infzv2 late, and the delay-load thunk keeps only integer registers: such a
/// function takes no floating-point parameter, and infzv2 exports no data.
#ifdef ZV_BUILDING_INFRA
#define ZV_INFRA __declspec(dllexport)
#else
#define ZV_INFRA
#endif

/// Readies infzv2 and keeps it loaded until the process ends. Safe to call more than once, and
/// under the loader lock.
extern "C" ZV_INFRA bool InfraInitialize_2_zv2() noexcept;
