// The length of a file as the status bar's detail line shows it. The system
// call lives in platform/.
#pragma once

#include <cstdint>
#include <string>

namespace kop {

// The size in bytes of the entry `path` names (a link answers for what it
// points to), the path taken literally, relative to the current folder when
// it is not absolute; 0 for a folder, -1 when there is no such entry.
std::int64_t GetFileLength(const std::string& path);

}  // namespace kop
