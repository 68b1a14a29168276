#pragma once

namespace Xml {

inline constexpr char kTag[] = "xml";

}  // namespace Xml
