#pragma once
// Text files as offices write them: UTF-8, with or without a byte-order mark, or else GBK.
#include <string>
#include <string_view>

namespace unitarc::preview {

// The bytes as UTF-8: without a UTF-8 byte-order mark when they are valid UTF-8, else read
// as GBK; a byte GBK cannot read becomes U+FFFD, so that a damaged file still shows.
std::string decodeText(std::string_view bytes);

}  // namespace unitarc::preview
