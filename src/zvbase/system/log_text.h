#pragma once

#include "zv/system/log.h"

namespace System {

/// The level's word, the message and a line feed.
BaseString FormatRecordLine(const BaseString& message, Log::Level level);
/// A line for each layer.
BaseString FormatErrorLines(const Error& error);

}  // namespace System
