#pragma once
// Zip archives of configuration files: packed in memory with each file under its path relative
// to a base directory, and unpacked into a directory that they replace. Unpacking never writes
// outside its target: absolute names, ".." and links in an archive are refused.
//
// 1537: a listed file is no regular file.
// 1541: "Failed to compress: $s" with the zip library's text, when packing and unpacking.
// 1546: the target is a file, or an entry would leave the target.
// 276: a parent directory could not be created.

#include <cstdint>
#include <set>
#include <string>

namespace ty::namedUtils {

std::string compressFiles(const std::string& inBase, const std::set<std::string>& inFiles);
// Throws the file-system error for a size that cannot be read.
std::uintmax_t totalFileSize(const std::set<std::string>& inFiles);
bool decompressArchive(const std::string& inData, const std::string& inTarget);

}  // namespace ty::namedUtils
