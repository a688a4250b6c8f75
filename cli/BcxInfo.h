// What kubrix-cli info prints for a boundary-condition file: one line per
// region.

#ifndef KUBRIX_CLI_BCXINFO_H
#define KUBRIX_CLI_BCXINFO_H

#include <string>

// Reads a boundary-condition file and writes one line per region to Out, in
// the form of the editor's list followed by the region's shape, position and
// size (workspace fractions), force (N) and displacement (m).
bool BcxInfo(const std::string& Path, std::string* Out, std::string* Error);

#endif
